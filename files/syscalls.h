// The file layer's one door to the operating system. Every system call that the file layer makes
// (dos_names, text_file) goes through the table below, so that a test can make any call fail at
// its n-th use, or put a file system of its own behind the whole layer (SQLite's os_unix.c
// aSyscall[] is the model). The wrappers count each call, apply the fault plan, retry EINTR and
// open everything close-on-exec. errno is turned into the number the user sees here, in one table.
// Nothing outside the file layer and its tests needs this header.
#ifndef VELLORAN_FILES_SYSCALLS_H_
#define VELLORAN_FILES_SYSCALLS_H_

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velloran::files {

// One entry per system call of the file layer, in the order of the table.
enum class CallKind {
  kOpen,
  kClose,
  kRead,
  kPread,
  kPwrite,
  kFstat,
  kLstat,
  kStat,
  kOpendir,
  kReaddir,
  kClosedir,
  kFchmod,
  kFsync,
  kRename,
  kUnlink,
  kFtruncate,
  kFlock,
  kLseek,
  kKill,
  kGetpid,   // cannot fail
  kGeteuid,  // cannot fail
  kCount
};

// The calls themselves. The default table holds the C library's functions.
struct Syscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* data, size_t size);
  ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  int (*fstat)(int fd, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*kill)(pid_t pid, int signal);
  pid_t (*getpid)();
  uid_t (*geteuid)();
};

// The name of an entry, for messages.
const char* CallName(CallKind kind);

// The wrappers every file-layer call goes through: -1 (or nullptr) with errno set on failure.
int SysOpen(const std::string& path, int flags, mode_t mode = 0666);
int SysClose(int fd);
ssize_t SysRead(int fd, char* data, size_t size);
ssize_t SysPread(int fd, char* data, size_t size, off_t offset);
ssize_t SysPwrite(int fd, const char* data, size_t size, off_t offset);
int SysFstat(int fd, struct stat* st);
int SysLstat(const std::string& path, struct stat* st);
int SysStat(const std::string& path, struct stat* st);
DIR* SysOpendir(const std::string& path);
// nullptr at the end of the folder with errno 0, or on failure with errno set.
dirent* SysReaddir(DIR* dir);
int SysClosedir(DIR* dir);
int SysFchmod(int fd, mode_t mode);
int SysFsync(int fd);
int SysRename(const std::string& from, const std::string& to);
int SysUnlink(const std::string& path);
int SysFtruncate(int fd, off_t length);
int SysFlock(int fd, int operation);
off_t SysLseek(int fd, off_t offset, int whence);
int SysKill(pid_t pid, int signal);
pid_t SysGetpid();
uid_t SysGeteuid();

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
// Calls of an entry made since the last Set or Clear.
int CallCountForTesting(CallKind kind);
// Called after every call of the table, with its entry (a crash test takes its snapshots here).
void SetCallObserverForTesting(void (*observer)(CallKind kind));
// How long AppendTextLines waits on a lock whose file stands still before error 70: normally
// kDefaultLockWait.
inline constexpr std::chrono::milliseconds kDefaultLockWait{2000};
void SetLockWaitForTesting(std::chrono::milliseconds wait);
std::chrono::milliseconds LockWait();

}  // namespace velloran::files

#endif  // VELLORAN_FILES_SYSCALLS_H_
