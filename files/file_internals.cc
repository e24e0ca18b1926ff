// The file layer's shared steps (file_internals.h): opening by the reading and writing rules,
// locking within the lock wait, whether a name still leads to an open file, live temporaries and
// journals and their names, whole writes and reads, folder syncs and held signals.
#include "files/file_internals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

constexpr std::chrono::milliseconds kLockPoll{2};

// Makes temporary and journal names unique within the process.
int leftover_counter = 0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace internal {

void ThrowNotRegular() { throw RunTimeError{kPathFileAccessError}; }

int OpenForWriting(const std::string& path, int flags, struct stat* st, bool* created) {
  bool exists = SysLstat(path, st) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(errno);
  if (exists && !S_ISREG(st->st_mode)) ThrowNotRegular();
  Fd file(SysOpen(path, flags | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (file.fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) ThrowNotRegular();
    if (errno == ENOENT) throw RunTimeError{exists ? kPathNotFound : kFileNotFound};
    ThrowErrno(errno);
  }
  if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  if (created != nullptr) *created = !exists;
  int fd = file.fd;
  file.fd = -1;
  return fd;
}

bool StatForReading(const std::string& path, struct stat* st) {
  if (SysStat(path, st) != 0) {
    int error = errno;
    if (error == ENOENT && SysLstat(path, st) != 0) return false;
    if (error == ENOENT || error == ELOOP) ThrowNotRegular();  // a link that leads nowhere
    ThrowErrno(error);
  }
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  return true;
}

int OpenForReading(const std::string& path, const SeenFile* seen, struct stat* st) {
  bool seen_regular = seen != nullptr && seen->found && S_ISREG(seen->st.st_mode);
  if (!seen_regular && !StatForReading(path, st)) throw RunTimeError{kFileNotFound};
  Fd file(SysOpen(path, O_RDONLY | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    ThrowErrno(errno);
  }
  if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  int fd = file.fd;
  file.fd = -1;
  return fd;
}

bool WriteAll(int fd, std::string_view data, off_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        SysPwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, off_t size, off_t offset, std::string* data) {
  data->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < data->size()) {
    ssize_t n =
        SysPread(fd, data->data() + done, data->size() - done, offset + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data->resize(done);
  return done == static_cast<size_t>(size);
}

std::string JoinLines(std::span<const std::string> lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string data;
  data.reserve(size);
  for (const std::string& line : lines) {
    data += line;
    data += "\r\n";
  }
  return data;
}

Named NamedAs(int fd, const std::string& path) {
  struct stat open_file, named;
  if (SysFstat(fd, &open_file) != 0) return Named::kUnknown;
  if (SysLstat(path, &named) != 0) return errno == ENOENT ? Named::kNo : Named::kUnknown;
  return SameFile(open_file, named) ? Named::kYes : Named::kNo;
}

bool StillNamed(int fd, const std::string& path) { return NamedAs(fd, path) == Named::kYes; }

bool LockWithinWait(int fd, int operation, bool* no_locks) {
  auto give_up = std::chrono::steady_clock::now() + LockWait();
  struct stat st;
  off_t seen_length = -1;
  bool waited = false;
  while (SysFlock(fd, operation | LOCK_NB) != 0) {
    if (no_locks != nullptr && (errno == ENOLCK || errno == ENOTSUP || errno == EINVAL)) {
      *no_locks = true;
      return waited;
    }
    if (errno != EWOULDBLOCK) ThrowErrno(errno);
    waited = true;
    auto now = std::chrono::steady_clock::now();
    if (SysFstat(fd, &st) == 0 && st.st_size != seen_length) {
      seen_length = st.st_size;
      give_up = now + LockWait();
    } else if (now >= give_up) {
      throw RunTimeError{kFileLocked};
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return waited;
}

int OpenLocked(const std::string& path, int flags, struct stat* st, bool* created) {
  for (;;) {
    Fd file(OpenForWriting(path, flags, st, created));
    LockWithinWait(file.fd);
    Named named = NamedAs(file.fd, path);
    if (named == Named::kUnknown) ThrowErrno(errno);
    if (named == Named::kYes) {
      if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
      int fd = file.fd;
      file.fd = -1;
      return fd;
    }
  }
}

Leftover LeftoverKind(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return Leftover::kNone;
  Leftover kind;
  if (name.ends_with(kTemporarySuffix)) {
    kind = Leftover::kTemporary;
  } else if (name.ends_with(kJournalSuffix)) {
    kind = Leftover::kJournal;
  } else {
    return Leftover::kNone;
  }
  std::string_view middle = name.substr(
      kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) {
    return Leftover::kNone;
  }
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1))) {
    return Leftover::kNone;
  }
  return kind;
}

int CreateLive(const std::string& folder, std::string_view suffix, mode_t mode, std::string* path) {
  for (;;) {
    *path = folder + LeftoverName(SysGetpid(), ++leftover_counter, suffix);
    Fd file(SysOpen(*path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode));
    if (file.fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // (A file system that has no locks at all cannot tell a sweep of another copy; the file is
    // used unlocked there.) A sweep that holds the file, or has removed it, takes care of it.
    if (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    switch (NamedAs(file.fd, *path)) {
      case Named::kYes: {
        int fd = file.fd;
        file.fd = -1;
        return fd;
      }
      case Named::kNo:
        continue;
      case Named::kUnknown: {
        int error = errno;
        SysUnlink(*path);
        errno = error;
        return -1;
      }
    }
  }
}

void SyncFolder(const std::string& folder) {
  Fd dir(SysOpen(FolderOrDot(folder), O_RDONLY | O_DIRECTORY));
  // Some file systems cannot sync a folder; the file itself is already safe.
  if (dir.fd >= 0) SysFsync(dir.fd);
}

std::string WithSlash(std::string_view folder) {
  std::string out(folder.empty() ? "." : folder);
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::vector<std::pair<std::string, Leftover>> LeftoversIn(const std::string& folder) {
  std::vector<std::pair<std::string, Leftover>> found;
  DIR* dir = SysOpendir(folder);
  if (dir == nullptr) return found;
  while (dirent* entry = SysReaddir(dir)) {
    Leftover kind = LeftoverKind(entry->d_name);
    if (kind != Leftover::kNone) found.emplace_back(entry->d_name, kind);
  }
  SysClosedir(dir);
  return found;
}

std::string LeftoverName(long writer, long n, std::string_view suffix) {
  return std::string(kTemporaryPrefix) + std::to_string(writer) + "-" + std::to_string(n) +
         std::string(suffix);
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&all, signal);
  }
  sigprocmask(SIG_BLOCK, &all, &old_);
}
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace internal

std::string TemporaryName(int writer, int n) {
  return internal::LeftoverName(writer, n, kTemporarySuffix);
}

}  // namespace velloran::files
