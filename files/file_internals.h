// The file layer's own steps, shared by its modules (text_reader.cc, replace_file.cc,
// locked_appender.cc, sweep.cc, whole_file.cc, ...) and by nothing else: opening by the reading
// and writing rules, locking within the lock wait, knowing whether a name still leads to an open
// file, live temporaries and journals and their names, whole writes and reads, folder syncs,
// attributes copied to a new file, a rewrite in place, and held signals. Their code is in
// file_internals.cc, save CopyAttributes (file_attributes.cc) and ReplaceInPlace (replace_file.cc).
// Not for use outside files/.
#ifndef VELLORAN_FILES_FILE_INTERNALS_H_
#define VELLORAN_FILES_FILE_INTERNALS_H_

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_names.h"

namespace velloran::files::internal {

// Byte 26 ends a text file; an append starts at one found within this many bytes of the end.
inline constexpr char kCtrlZ = 26;
inline constexpr size_t kAppendWindow = 128;

[[noreturn]] void ThrowNotRegular();

// Opens a regular file for writing, never through a link, never blocking (a FIFO with no reader
// would block open, a device might do anything): the name is looked at first and anything but a
// regular file refused; O_NOFOLLOW, O_NONBLOCK and fstat catch what may have come in meanwhile.
// *st is the open file's; *created (when asked for) tells whether O_CREAT made it.
int OpenForWriting(const std::string& path, int flags, struct stat* st, bool* created);
// Looks at a name by the reading rules: false when there is nothing under it; a link is followed
// to a regular file, anything else (a dangling link, a FIFO, a device, a folder) is error 75.
bool StatForReading(const std::string& path, struct stat* st);
// Opens a regular file (or a link to one) for reading, never blocking and never anything else: a
// FIFO, device or socket is refused before it is opened; O_NONBLOCK and fstat catch what may have
// come in meanwhile. A name the look-up has just seen as a regular file (seen, see ResolveName) is
// not looked at again. Throws RunTimeError (53 missing, 75 not a regular file). *st is the open
// file's.
int OpenForReading(const std::string& path, const SeenFile* seen, struct stat* st);
inline int OpenForReading(const std::string& path, struct stat* st) {
  return OpenForReading(path, nullptr, st);
}

// All of data at offset; false with errno set (ENOSPC for a write that writes nothing).
bool WriteAll(int fd, std::string_view data, off_t offset);
// Exactly size bytes at offset (pread) into *data; false when the file is shorter or a read fails
// (errno set then).
bool ReadAll(int fd, off_t size, off_t offset, std::string* data);
inline bool ReadAll(int fd, off_t size, std::string* data) { return ReadAll(fd, size, 0, data); }
// The lines with CR LF after each.
std::string JoinLines(std::span<const std::string> lines);

// Whether the path still names the open file (nothing renamed over it, nothing removed); errno
// is set when that cannot be told (a failing stat).
enum class Named { kYes, kNo, kUnknown };
Named NamedAs(int fd, const std::string& path);
bool StillNamed(int fd, const std::string& path);

// Takes the exclusive lock on the open file. Another copy that keeps changing the file is making
// progress and is waited for; a holder that lets it stand still for the whole wait (LockWait) is
// taken to be stuck: error 70. A shared lock (operation LOCK_SH) is waited for the same way. True
// when it had to wait. Where the file system has no locks, *no_locks is set (when asked for) and
// the file is used unlocked; otherwise that is an error as any other.
bool LockWithinWait(int fd, int operation = LOCK_EX, bool* no_locks = nullptr);
// Opens the file for writing (OpenForWriting) and locks it; when the name has come to lead to
// another file by the time the lock is held (replaced by a rename, removed), that one is opened.
int OpenLocked(const std::string& path, int flags, struct stat* st, bool* created);

// Whether a name is one of the layer's temporaries or journals: prefix, digits, '-', digits,
// suffix (text_file.h names them).
enum class Leftover { kNone, kTemporary, kJournal };
Leftover LeftoverKind(std::string_view name);
// The temporaries and journals in a folder (ending in '/'), each with its kind; none when the
// folder cannot be read.
std::vector<std::pair<std::string, Leftover>> LeftoversIn(const std::string& folder);
// The name of the n-th temporary or journal (suffix) of the writer with that process id.
std::string LeftoverName(long writer, long n, std::string_view suffix);
// A fresh live temporary or journal (suffix) in folder (ending in '/' or empty), created with mode
// and locked for as long as it is open: the lock is what tells a sweep that its writer is alive.
// -1 with errno set when the folder takes no new file.
int CreateLive(const std::string& folder, std::string_view suffix, mode_t mode, std::string* path);

// Rewrites the open, locked file in place through a rollback journal (ReplaceFileBytes tells how);
// `folder` is the file's folder, ending in '/' or empty, `component` its name there
// (replace_file.cc).
void ReplaceInPlace(int fd, const struct stat& old_st, const std::string& folder,
                    const std::string& component, std::string_view data);

// Makes the folder's entries durable: a rename or a new file survives a crash only after this.
void SyncFolder(const std::string& folder);
// The folder ("" for the current one) ending in '/'.
std::string WithSlash(std::string_view folder);

// Gives the new file everything of the old one a user relies on: owner, group, mode, ACL and
// extended attributes, and no attribute the old file lacks. False (errno set) when anything
// cannot be given (file_attributes.cc).
bool CopyAttributes(int old_fd, const struct stat& old, int new_fd);

// Signals that would end the program wait while a file is written (as every write of the file
// layer holds them), and act as soon as they are let through again, when the object goes. The
// faults a program makes itself (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT) are never held: holding
// them would not stop them.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace velloran::files::internal

#endif  // VELLORAN_FILES_FILE_INTERNALS_H_
