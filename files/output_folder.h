// What a command needs to fill a folder of outputs of its own (the gallery's page and pictures)
// beyond replacing files: making the folder, telling which file a name leads to, and removing a
// file the command wrote there itself. Paths are as the system names them (no DOS name rules), as
// for ReplacePathBytes. Every call goes through the system-call table. Failures throw
// RunTimeError with the number of the failed call's errno.
#ifndef VELLORAN_FILES_OUTPUT_FOLDER_H_
#define VELLORAN_FILES_OUTPUT_FOLDER_H_

#include <sys/types.h>

#include <string>

namespace velloran::files {

// Makes the folder when there is nothing under its name (its parent must exist); a folder, or a
// link to one, already there is used as it is. Anything else under the name is error 75.
void MakeOutputFolder(const std::string& path);

// The file a path leads to (links followed), to compare with another; exists is false when the
// path leads nowhere.
struct FileIdentity {
  bool exists = false;
  bool folder = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};
FileIdentity IdentityOf(const std::string& path);

// Removes a regular file (never a link, a folder or anything else: those are error 75 and stay);
// nothing to do when it is missing.
void RemoveOwnFile(const std::string& path);

// The current folder's path; "" when it cannot be told.
std::string CurrentFolder();

}  // namespace velloran::files

#endif  // VELLORAN_FILES_OUTPUT_FOLDER_H_
