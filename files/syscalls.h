// The file layer's one door to the operating system. Every system call that the file layer makes
// (every module of files/) goes through the table below, so that a test can make any call fail at
// its n-th use, or put a file system of its own behind the whole layer (SQLite's os_unix.c
// aSyscall[] is the model). The wrappers count each call, apply the fault plan, retry EINTR and
// open everything close-on-exec. errno is turned into the number the user sees here, in one table.
// The wrappers may be called from several threads at once (the counts are atomic); a test sets
// the table, the fault plan and the observer only while no call is being made.
// Nothing outside the file layer and its tests needs this header.
#ifndef VELLORAN_FILES_SYSCALLS_H_
#define VELLORAN_FILES_SYSCALLS_H_

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velloran::files {

// A path as the wrappers take it: a std::string or a C string, handed on as a C string.
struct SysPath {
  const char* text;
  SysPath(const std::string& s) : text(s.c_str()) {}  // NOLINT: converts on purpose
  SysPath(const char* s) : text(s) {}                 // NOLINT
  operator const char*() const { return text; }       // NOLINT
};

// The one list of the file layer's system calls, in the order of the table. Each entry:
// the CallKind, the C library's name, the result, the parameters (a SysPath for a path), the
// arguments, the failure value, and how the wrapper makes the call:
// kRetried again while EINTR; kOnce never retried (close: on Linux the descriptor is gone even
// on EINTR; a stat, a rename); kCannotFail counted but never failed by a fault plan;
// kOwnWrapper written out in syscalls.cc (open adds O_CLOEXEC, pwrite can be cut short, readdir
// clears errno).
#define VELLORAN_FILE_SYSCALLS(X)                                                                  \
  X(Open, open, int, (SysPath path, int flags, mode_t mode), (path, flags, mode), -1, kOwnWrapper) \
  X(Close, close, int, (int fd), (fd), -1, kOnce)                                                  \
  X(Read, read, ssize_t, (int fd, void* data, size_t size), (fd, data, size), -1, kRetried)        \
  X(Pread, pread, ssize_t, (int fd, void* data, size_t size, off_t offset),                        \
    (fd, data, size, offset), -1, kRetried)                                                        \
  X(Pwrite, pwrite, ssize_t, (int fd, const void* data, size_t size, off_t offset),                \
    (fd, data, size, offset), -1, kOwnWrapper)                                                     \
  X(Fstat, fstat, int, (int fd, struct stat* st), (fd, st), -1, kOnce)                             \
  X(Lstat, lstat, int, (SysPath path, struct stat * st), (path, st), -1, kOnce)                    \
  X(Stat, stat, int, (SysPath path, struct stat * st), (path, st), -1, kOnce)                      \
  X(Opendir, opendir, DIR*, (SysPath path), (path), nullptr, kRetried)                             \
  X(Readdir, readdir, dirent*, (DIR * dir), (dir), nullptr, kOwnWrapper)                           \
  X(Closedir, closedir, int, (DIR * dir), (dir), -1, kOnce)                                        \
  X(Fchmod, fchmod, int, (int fd, mode_t mode), (fd, mode), -1, kRetried)                          \
  X(Fsync, fsync, int, (int fd), (fd), -1, kRetried)                                               \
  X(Fdatasync, fdatasync, int, (int fd), (fd), -1, kRetried)                                       \
  X(Syncfs, syncfs, int, (int fd), (fd), -1, kRetried)                                             \
  X(Rename, rename, int, (SysPath from, SysPath to), (from, to), -1, kOnce)                        \
  X(Renameat2, renameat2, int,                                                                     \
    (int from_dir, SysPath from, int to_dir, SysPath to, unsigned flags),                          \
    (from_dir, from, to_dir, to, flags), -1, kOnce)                                                \
  X(Link, link, int, (SysPath from, SysPath to), (from, to), -1, kOnce)                            \
  X(Unlink, unlink, int, (SysPath path), (path), -1, kOnce)                                        \
  X(Ftruncate, ftruncate, int, (int fd, off_t length), (fd, length), -1, kRetried)                 \
  X(Flock, flock, int, (int fd, int operation), (fd, operation), -1, kRetried)                     \
  X(Lseek, lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence), -1, kOnce)      \
  X(Fchown, fchown, int, (int fd, uid_t owner, gid_t group), (fd, owner, group), -1, kRetried)     \
  X(Flistxattr, flistxattr, ssize_t, (int fd, char* list, size_t size), (fd, list, size), -1,      \
    kOnce)                                                                                         \
  X(Fgetxattr, fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t size),           \
    (fd, name, value, size), -1, kOnce)                                                            \
  X(Fsetxattr, fsetxattr, int,                                                                     \
    (int fd, const char* name, const void* value, size_t size, int flags),                         \
    (fd, name, value, size, flags), -1, kOnce)                                                     \
  X(Fremovexattr, fremovexattr, int, (int fd, const char* name), (fd, name), -1, kOnce)            \
  X(Mkdir, mkdir, int, (SysPath path, mode_t mode), (path, mode), -1, kOnce)                       \
  X(Statfs, statfs, int, (SysPath path, struct statfs * st), (path, st), -1, kOnce)                \
  X(Faccessat, faccessat, int, (int dir, SysPath path, int mode, int flags),                       \
    (dir, path, mode, flags), -1, kOnce)                                                           \
  X(Getcwd, getcwd, char*, (char* buffer, size_t size), (buffer, size), nullptr, kOnce)            \
  X(Getpid, getpid, pid_t, (), (), -1, kCannotFail)                                                \
  X(Geteuid, geteuid, uid_t, (), (), -1, kCannotFail)

// One entry per system call of the file layer, in the order of the table.
enum class CallKind {
#define VELLORAN_KIND(kind, name, result, params, args, failed, how) k##kind,
  VELLORAN_FILE_SYSCALLS(VELLORAN_KIND)
#undef VELLORAN_KIND
      kCount
};

// The calls themselves. The default table holds the C library's functions.
struct Syscalls {
  using SysPath = const char*;
// A parameter list and an argument list cannot be put in parentheses: they are the parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VELLORAN_ENTRY(kind, name, result, params, args, failed, how) result(*name) params;
  VELLORAN_FILE_SYSCALLS(VELLORAN_ENTRY)
#undef VELLORAN_ENTRY
};

// The name of an entry, for messages.
const char* CallName(CallKind kind);

// The wrappers every file-layer call goes through (SysOpen, SysClose, ...): -1 (or nullptr) with
// errno set on failure. SysReaddir gives nullptr at the end of the folder with errno 0.
#define VELLORAN_WRAPPER(kind, name, result, params, args, failed, how) result Sys##kind params;
VELLORAN_FILE_SYSCALLS(VELLORAN_WRAPPER)
#undef VELLORAN_WRAPPER
inline int SysOpen(SysPath path, int flags) { return SysOpen(path, flags, 0666); }

// The number the user sees for a failed system call's errno (ENOSPC 61, EACCES 75, EIO 57...).
int ErrorNumberForErrno(int error);
[[noreturn]] void ThrowErrno(int error);

// An open descriptor, closed (through the table) when the command unwinds.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd >= 0) SysClose(fd);
    fd = -1;
  }
};

// --- For tests --------------------------------------------------------------------------------

// The table in use, to put other functions into; ResetSyscallsForTesting puts the C library's back.
Syscalls& SyscallsForTesting();
void ResetSyscallsForTesting();

// The n-th call (counted from the last Set or Clear) of one entry fails with the given errno.
// With short_write, that pwrite writes half its bytes for real and returns, and the next pwrite
// fails instead, as a disk filling up mid-write does.
struct FaultPlan {
  CallKind call_kind;
  int nth;
  int error;
  bool short_write = false;
};
void SetFaultPlanForTesting(const FaultPlan& plan);
void ClearFaultPlanForTesting();
// Calls of an entry made since the last Set or Clear (calls are counted from the first of them).
int CallCountForTesting(CallKind kind);
// Called after every call of the table, with its entry (a crash test takes its snapshots here).
void SetCallObserverForTesting(void (*observer)(CallKind kind));
// How long a writer (or a card's reader) waits for a file's lock while its holder lets the file
// stand still, before error 70: normally kDefaultLockWait.
inline constexpr std::chrono::milliseconds kDefaultLockWait{2000};
void SetLockWaitForTesting(std::chrono::milliseconds wait);
std::chrono::milliseconds LockWait();

}  // namespace velloran::files

#endif  // VELLORAN_FILES_SYSCALLS_H_
