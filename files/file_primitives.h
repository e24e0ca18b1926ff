// The primitives of replace_file.cc's replacement that a batch of replacements (batch_replace.h)
// shares with it, so that both make their temporaries, take their locks and copy attributes the
// same way. Nothing outside the file layer includes this header.
#ifndef VELLORAN_FILES_FILE_PRIMITIVES_H_
#define VELLORAN_FILES_FILE_PRIMITIVES_H_

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace velloran::files {

// A fresh temporary in the folder (ending in '/' or empty), open and locked for as long as it is
// open, so that no sweep takes it; -1 with errno set when the folder takes no new file.
int CreateLiveTemporary(const std::string& folder, std::string* path);

// The regular file under the path (never through a link, never blocking), opened for writing and
// locked as every writer locks it; *st is the open file's. Throws RunTimeError.
int OpenLockedForWriting(const std::string& path, struct stat* st);

// Writes all of data from the file's start; false with errno set when a write fails (ENOSPC for a
// write that writes nothing).
bool WriteWhole(int fd, std::string_view data);

// Gives the new file the old one's owner, group, mode, ACL and extended attributes; false (errno
// set) when anything cannot be given.
bool GiveAttributes(int old_fd, const struct stat& old, int new_fd);

// Runs work with the signals that would end the program held, as a rewrite holds them.
void WithSignalsHeld(const std::function<void()>& work);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_FILE_PRIMITIVES_H_
