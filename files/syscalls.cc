#include "files/syscalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/run_time_error.h"

namespace velloran::files {
namespace {

// open(2) takes its mode through "...", which a function pointer cannot.
int LibcOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int LibcFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int LibcLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int LibcStat(const char* path, struct stat* st) { return ::stat(path, st); }

constexpr Syscalls kLibc = {
    .open = LibcOpen,
    .close = ::close,
    .read = ::read,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fstat = LibcFstat,
    .lstat = LibcLstat,
    .stat = LibcStat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .fchmod = ::fchmod,
    .fsync = ::fsync,
    .rename = ::rename,
    .unlink = ::unlink,
    .ftruncate = ::ftruncate,
    .flock = ::flock,
    .lseek = ::lseek,
    .kill = ::kill,
    .getpid = ::getpid,
    .geteuid = ::geteuid,
};

constexpr std::array<const char*, static_cast<size_t>(CallKind::kCount)> kNames = {
    "open",   "close",     "read",    "pread",    "pwrite", "fstat",  "lstat",
    "stat",   "opendir",   "readdir", "closedir", "fchmod", "fsync",  "rename",
    "unlink", "ftruncate", "flock",   "lseek",    "kill",   "getpid", "geteuid",
};

struct Seam {
  Syscalls table = kLibc;
  FaultPlan plan{};
  bool active = false;
  bool fail_next_write = false;
  std::array<int, static_cast<size_t>(CallKind::kCount)> counts{};
  void (*observer)(CallKind) = nullptr;
  std::chrono::milliseconds lock_wait = kDefaultLockWait;
};
Seam seam;

// True when this call is the one the plan makes fail; errno is then set.
bool Inject(CallKind kind) {
  int n = ++seam.counts[static_cast<size_t>(kind)];
  if (kind == CallKind::kPwrite && seam.fail_next_write) {
    seam.fail_next_write = false;
    errno = seam.plan.error;
    return true;
  }
  if (seam.active && seam.plan.call_kind == kind && seam.plan.nth == n) {
    if (kind == CallKind::kPwrite && seam.plan.short_write) return false;
    errno = seam.plan.error;
    return true;
  }
  return false;
}

bool ShortWriteNow() {
  return seam.active && seam.plan.short_write && seam.plan.call_kind == CallKind::kPwrite &&
         seam.plan.nth == seam.counts[static_cast<size_t>(CallKind::kPwrite)];
}

// Counts the call, fails it when the plan says so, else makes it (again while EINTR), and tells
// the observer. `failed` is the call's failure value.
template <typename Result, typename Call>
Result Make(CallKind kind, Result failed, bool retry, Call call) {
  Result result;
  if (Inject(kind)) {
    // close and closedir let go of what they close even when they fail.
    if (kind == CallKind::kClose || kind == CallKind::kClosedir) {
      int error = errno;
      call();
      errno = error;
    }
    result = failed;
  } else {
    do {
      result = call();
    } while (retry && result == failed && errno == EINTR);
  }
  if (seam.observer != nullptr) {
    int saved = errno;
    seam.observer(kind);
    errno = saved;
  }
  return result;
}

}  // namespace

const char* CallName(CallKind kind) { return kNames[static_cast<size_t>(kind)]; }

int SysOpen(const std::string& path, int flags, mode_t mode) {
  return Make(CallKind::kOpen, -1, true,
              [&] { return seam.table.open(path.c_str(), flags | O_CLOEXEC, mode); });
}

// close is never retried: on Linux the descriptor is gone even when it reports EINTR.
int SysClose(int fd) {
  return Make(CallKind::kClose, -1, false, [&] { return seam.table.close(fd); });
}

ssize_t SysRead(int fd, char* data, size_t size) {
  return Make(CallKind::kRead, ssize_t{-1}, true, [&] { return seam.table.read(fd, data, size); });
}

ssize_t SysPread(int fd, char* data, size_t size, off_t offset) {
  return Make(CallKind::kPread, ssize_t{-1}, true,
              [&] { return seam.table.pread(fd, data, size, offset); });
}

ssize_t SysPwrite(int fd, const char* data, size_t size, off_t offset) {
  return Make(CallKind::kPwrite, ssize_t{-1}, true, [&] {
    size_t now = size;
    if (ShortWriteNow()) {
      // A write of one byte cannot be cut short; it fails instead.
      if (size <= 1) {
        errno = seam.plan.error;
        return ssize_t{-1};
      }
      now = size / 2;
      seam.fail_next_write = true;
    }
    return seam.table.pwrite(fd, data, now, offset);
  });
}

int SysFstat(int fd, struct stat* st) {
  return Make(CallKind::kFstat, -1, false, [&] { return seam.table.fstat(fd, st); });
}

int SysLstat(const std::string& path, struct stat* st) {
  return Make(CallKind::kLstat, -1, false, [&] { return seam.table.lstat(path.c_str(), st); });
}

int SysStat(const std::string& path, struct stat* st) {
  return Make(CallKind::kStat, -1, false, [&] { return seam.table.stat(path.c_str(), st); });
}

DIR* SysOpendir(const std::string& path) {
  return Make(CallKind::kOpendir, static_cast<DIR*>(nullptr), true,
              [&] { return seam.table.opendir(path.c_str()); });
}

dirent* SysReaddir(DIR* dir) {
  errno = 0;
  return Make(CallKind::kReaddir, static_cast<dirent*>(nullptr), false,
              [&] { return seam.table.readdir(dir); });
}

int SysClosedir(DIR* dir) {
  return Make(CallKind::kClosedir, -1, false, [&] { return seam.table.closedir(dir); });
}

int SysFchmod(int fd, mode_t mode) {
  return Make(CallKind::kFchmod, -1, true, [&] { return seam.table.fchmod(fd, mode); });
}

int SysFsync(int fd) {
  return Make(CallKind::kFsync, -1, true, [&] { return seam.table.fsync(fd); });
}

int SysRename(const std::string& from, const std::string& to) {
  return Make(CallKind::kRename, -1, false,
              [&] { return seam.table.rename(from.c_str(), to.c_str()); });
}

int SysUnlink(const std::string& path) {
  return Make(CallKind::kUnlink, -1, false, [&] { return seam.table.unlink(path.c_str()); });
}

int SysFtruncate(int fd, off_t length) {
  return Make(CallKind::kFtruncate, -1, true, [&] { return seam.table.ftruncate(fd, length); });
}

int SysFlock(int fd, int operation) {
  return Make(CallKind::kFlock, -1, true, [&] { return seam.table.flock(fd, operation); });
}

off_t SysLseek(int fd, off_t offset, int whence) {
  return Make(CallKind::kLseek, off_t{-1}, false,
              [&] { return seam.table.lseek(fd, offset, whence); });
}

int SysKill(pid_t pid, int signal) {
  return Make(CallKind::kKill, -1, false, [&] { return seam.table.kill(pid, signal); });
}

// getpid and geteuid cannot fail, so the fault plan passes them by.
pid_t SysGetpid() {
  ++seam.counts[static_cast<size_t>(CallKind::kGetpid)];
  return seam.table.getpid();
}

uid_t SysGeteuid() {
  ++seam.counts[static_cast<size_t>(CallKind::kGeteuid)];
  return seam.table.geteuid();
}

int ErrorNumberForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EACCES:
    case EROFS:
    case EISDIR:
    case EPERM:
    case ETXTBSY:
      return kPathFileAccessError;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EWOULDBLOCK:
    case ENOLCK:
    case EBUSY:
      return kPermissionDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
      return kDiskNotReady;
    case EMEDIUMTYPE:
    case EBADMSG:
    case EUCLEAN:
      return kDiskMediaError;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return kBadFileName;
    default:
      return kDeviceIoError;
  }
}

void ThrowErrno(int error) { throw RunTimeError{ErrorNumberForErrno(error)}; }

Syscalls& SyscallsForTesting() { return seam.table; }

void ResetSyscallsForTesting() { seam.table = kLibc; }

void SetFaultPlanForTesting(const FaultPlan& plan) {
  seam.plan = plan;
  seam.active = true;
  seam.fail_next_write = false;
  seam.counts.fill(0);
}

void ClearFaultPlanForTesting() {
  seam.active = false;
  seam.fail_next_write = false;
  seam.counts.fill(0);
}

int CallCountForTesting(CallKind kind) { return seam.counts[static_cast<size_t>(kind)]; }

void SetCallObserverForTesting(void (*observer)(CallKind kind)) { seam.observer = observer; }

void SetLockWaitForTesting(std::chrono::milliseconds wait) { seam.lock_wait = wait; }

std::chrono::milliseconds LockWait() { return seam.lock_wait; }

}  // namespace velloran::files
