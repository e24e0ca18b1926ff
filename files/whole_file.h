// Whole files, for everything the programs read or write that is not a card file or the index
// line by line: a table to import, a deck list, an image, the help text, an export, a PDF or PNG,
// the recovery file of a card kept from a lost terminal. Paths are as the system names them (no DOS
// name rules: these names are the user's to choose, or the program's own). Every call goes through
// the system-call table (syscalls.h), so the tests' fault plans and crash states cover them.
//
// Nothing here throws: each call gives a FileStatus, whose number is the one the user sees (53 a
// missing file, 75 a refused one: not a regular file, or no permission; 70 a file locked by another
// program; 61 a full disk, ...), and StatusText gives the same words for it in every program.
#ifndef VELLORAN_FILES_WHOLE_FILE_H_
#define VELLORAN_FILES_WHOLE_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::files {

struct FileStatus {
  int number = 0;          // 0 when it went well
  uint64_t too_large = 0;  // for a read refused by its bound: the file's size
  uint64_t bound = 0;      // and the bound it passed
  // What a 75 refused: a FIFO, device, socket, folder or dangling link; or a file that may not be
  // written (no write bit for anyone, or none for this user).
  enum class Refused { kNone, kNotRegular, kReadOnly } refused = Refused::kNone;
  bool ok() const { return number == 0 && too_large == 0; }
};

// What went wrong, in a few words for a message that names the file first, the same words in
// every card-set command and in print: "not found" (a missing file, or a missing folder of its
// path), "refused: not a regular file", "refused: read-only", "refused: no permission", "locked by
// another program", "larger than 64 MB (70 MB)", or the words of the number (base's ErrorText).
// "" for a status that is ok.
std::string StatusText(const FileStatus& status);

// The same words for a numbered error of the file layer (RunTimeError) about a file of that DOS
// name (a card file that could not be read): a refusal says which, from what is under the name.
std::string ProblemText(int number, std::string_view name);

// Reads the whole regular file at path (a link to one is followed) into *bytes. Never blocks and
// never opens anything but a regular file: a FIFO, device, socket or folder is refused (75) before
// it is opened. The file's size is checked against bound before a byte is allocated: a larger file
// is refused (too_large set). A file that shrinks while it is read gives what it held at the end.
FileStatus ReadWholeFile(const std::string& path, size_t bound, std::string* bytes);

// Reads an open descriptor (standard input) to its end, at most bound bytes: more is refused as
// too large, and reading stops there.
FileStatus ReadWholeStream(int fd, size_t bound, std::string* bytes);

// Replaces the file at path with exactly these bytes, atomically, with every guarantee of
// ReplaceFileBytes (text_file.h): a locked temporary beside it given the old file's owner, mode and
// attributes, synced, renamed over it, the folder synced, the signals that would end the program
// held meanwhile; a file with other links rewritten in place through a rollback journal. A link,
// FIFO, device or folder under the name is refused (75) and left as it was.
FileStatus ReplaceWholeFile(const std::string& path, std::string_view bytes);

// Whether the file at path may be replaced by ReplaceWholeFile: ok when there is none, or when it
// is a regular file this user may write (a file nobody may write counts as read-only for root too,
// who passes every access check). Creates and changes nothing.
FileStatus CheckReplaceable(const std::string& path);

// Makes a folder for outputs when there is none (mode 0777 less the umask); ok when the path is a
// folder already (a link to one followed). A dangling link under the name is refused (error 75),
// not made a folder through.
FileStatus MakeFolder(const std::string& path);

// Removes a regular file a command wrote itself (never a link, a folder or anything else: those
// are error 75 and stay); ok when it is missing.
FileStatus RemoveOwnFile(const std::string& path);

// The current folder's path; "" when it cannot be told.
std::string CurrentFolder();

// The identity of the file a path leads to (a link followed), for telling whether two names are
// one file. False when there is nothing there.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
bool IdentityOf(const std::string& path, FileId* id);
// Whether the path names a folder (a link to one followed).
bool IsFolder(const std::string& path);
// The names in a folder (ending in '/', or empty for the current one), "." and ".." left out;
// nothing when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// A file this copy writes new and keeps locked: created under a name that no other file has, and
// held (an exclusive lock on it) until Release or the object goes. Whoever holds such a file is
// its only writer; another copy may take it only once it can lock it.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Lets the lock go (the file stays).
  void Release();
  // Gives the descriptor (and with it the lock) to the caller, who closes it; -1 when none.
  int Detach();
  // Removes the file, still under the lock (so no one takes it meanwhile), and lets go.
  FileStatus Remove();

  // Takes a file that exists: opened for reading without following a link or blocking, a regular
  // file of this user of at most bound bytes, locked without waiting, and still under its name once
  // locked. The file's bytes in *bytes. 70 when another copy holds it, 75 when it is not such a
  // file, 53 when missing.
  static FileStatus Take(const std::string& path, size_t bound, std::string* bytes, HeldFile* held);

 private:
  friend FileStatus WriteNewFile(const std::string& folder,
                                 const std::function<std::string(int)>& name, int most,
                                 std::string_view bytes, mode_t mode, HeldFile* held);
  friend FileStatus ReplaceHeldFile(HeldFile* held, std::string_view bytes);
  std::string path_;
  int fd_ = -1;
};

// Writes bytes to a new file in folder (ending in '/', or empty for the current folder) that never
// replaces another: a live temporary of the file layer's (locked, so a sweep of another copy cannot
// take it; when one did take it in the moment before the lock, another is made), written and
// synced, then named name(1), or name(2) when that is taken, ... up to name(most), without
// replacing, and the folder synced. The file is held by *held on success. 17 (EEXIST's number)
// when every name is taken; nothing is left behind on any failure.
FileStatus WriteNewFile(const std::string& folder, const std::function<std::string(int)>& name,
                        int most, std::string_view bytes, mode_t mode, HeldFile* held);

// Replaces the file that *held holds with these bytes, atomically (a live temporary beside it,
// synced, renamed over it, the folder synced), only while the name still leads to the held file:
// a file another copy holds is never replaced. *held then holds the new file. 70 when the name no
// longer leads to the held file.
FileStatus ReplaceHeldFile(HeldFile* held, std::string_view bytes);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_WHOLE_FILE_H_
