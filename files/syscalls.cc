#include "files/syscalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "base/run_time_error.h"

namespace velloran::files {
namespace {

// The C library's functions; a lambda each, since open(2) takes its mode through "..." and the
// stat family may be macros, which a plain function pointer cannot take.
namespace libc {
using SysPath = const char*;
constexpr Syscalls kTable = {
// params and args are parenthesised lists already.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELLORAN_LIBC(kind, name, result, params, args, failed, how) \
  .name = [] params -> result { return ::name args; },
    // NOLINTEND(bugprone-macro-parentheses)
    VELLORAN_FILE_SYSCALLS(VELLORAN_LIBC)
#undef VELLORAN_LIBC
};
}  // namespace libc
constexpr const Syscalls& kLibc = libc::kTable;

constexpr std::array<const char*, static_cast<size_t>(CallKind::kCount)> kNames = {
#define VELLORAN_NAME(kind, name, result, params, args, failed, how) #name,
    VELLORAN_FILE_SYSCALLS(VELLORAN_NAME)
#undef VELLORAN_NAME
};

struct Seam {
  Syscalls table = kLibc;
  FaultPlan plan{};
  bool active = false;
  bool fail_next_write = false;
  // Calls are counted once a test has set or cleared a fault plan; a program that has never
  // done so spends nothing on it. Atomic: readers may make their calls from several threads at
  // once (the card set commands read card files in parallel), and threads that all count in one
  // place would queue on it. The rest is set by a test while no call is being made.
  bool counting = false;
  std::array<std::atomic<int>, static_cast<size_t>(CallKind::kCount)> counts{};
  void (*observer)(CallKind) = nullptr;
  std::chrono::milliseconds lock_wait = kDefaultLockWait;
};
Seam seam;

// True when this call is the one the plan makes fail; errno is then set.
bool Inject(CallKind kind) {
  if (!seam.counting) return false;
  int n = seam.counts[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed) + 1;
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
         seam.plan.nth == seam.counts[static_cast<size_t>(CallKind::kPwrite)].load();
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

// The wrappers of the list that need nothing of their own: each entry's How picks its form.
#define VELLORAN_WRAPPER_kRetried(kind, name, result, params, args, failed) \
  result Sys##kind params {                                                 \
    return Make(CallKind::k##kind, static_cast<result>(failed), true,       \
                [&] { return seam.table.name args; });                      \
  }
#define VELLORAN_WRAPPER_kOnce(kind, name, result, params, args, failed) \
  result Sys##kind params {                                              \
    return Make(CallKind::k##kind, static_cast<result>(failed), false,   \
                [&] { return seam.table.name args; });                   \
  }
// getpid and geteuid cannot fail, so the fault plan passes them by.
#define VELLORAN_WRAPPER_kCannotFail(kind, name, result, params, args, failed)           \
  result Sys##kind params {                                                              \
    if (seam.counting) seam.counts[static_cast<size_t>(CallKind::k##kind)].fetch_add(1); \
    return seam.table.name args;                                                         \
  }
#define VELLORAN_WRAPPER_kOwnWrapper(...)
#define VELLORAN_WRAPPER(kind, name, result, params, args, failed, how) \
  VELLORAN_WRAPPER_##how(kind, name, result, params, args, failed)
VELLORAN_FILE_SYSCALLS(VELLORAN_WRAPPER)
#undef VELLORAN_WRAPPER
#undef VELLORAN_WRAPPER_kRetried
#undef VELLORAN_WRAPPER_kOnce
#undef VELLORAN_WRAPPER_kCannotFail
#undef VELLORAN_WRAPPER_kOwnWrapper

int SysOpen(SysPath path, int flags, mode_t mode) {
  return Make(CallKind::kOpen, -1, true,
              [&] { return seam.table.open(path, flags | O_CLOEXEC, mode); });
}

ssize_t SysPwrite(int fd, const void* data, size_t size, off_t offset) {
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

dirent* SysReaddir(DIR* dir) {
  errno = 0;
  return Make(CallKind::kReaddir, static_cast<dirent*>(nullptr), false,
              [&] { return seam.table.readdir(dir); });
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
      return kFileLocked;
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
  seam.counting = true;
  seam.fail_next_write = false;
  for (std::atomic<int>& count : seam.counts) count = 0;
}

void ClearFaultPlanForTesting() {
  seam.active = false;
  seam.counting = true;
  seam.fail_next_write = false;
  for (std::atomic<int>& count : seam.counts) count = 0;
}

int CallCountForTesting(CallKind kind) { return seam.counts[static_cast<size_t>(kind)].load(); }

void SetCallObserverForTesting(void (*observer)(CallKind kind)) { seam.observer = observer; }

void SetLockWaitForTesting(std::chrono::milliseconds wait) { seam.lock_wait = wait; }

std::chrono::milliseconds LockWait() { return seam.lock_wait; }

}  // namespace velloran::files
