#include "files/index_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>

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

// Opens the existing regular file at path for reading, never through a link, never blocking.
int OpenExisting(const std::string& path, struct stat* st) {
  if (SysLstat(path, st) != 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    ThrowErrno(errno);
  }
  if (!S_ISREG(st->st_mode)) throw RunTimeError{kPathFileAccessError};
  Fd file(SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    if (errno == ELOOP || errno == ENXIO) throw RunTimeError{kPathFileAccessError};
    ThrowErrno(errno);
  }
  if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st->st_mode)) throw RunTimeError{kPathFileAccessError};
  int fd = file.fd;
  file.fd = -1;
  return fd;
}

// Waits for the exclusive lock as AppendTextLines does: a holder that keeps the file growing is
// waited for, one that lets it stand still for the whole wait is taken to be stuck.
void Lock(int fd) {
  auto give_up = std::chrono::steady_clock::now() + LockWait();
  off_t seen_length = -1;
  while (SysFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) ThrowErrno(errno);
    auto now = std::chrono::steady_clock::now();
    struct stat st;
    if (SysFstat(fd, &st) == 0 && st.st_size != seen_length) {
      seen_length = st.st_size;
      give_up = now + LockWait();
    } else if (now >= give_up) {
      throw RunTimeError{kPermissionDenied};
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

std::string ReadWhole(int fd, off_t size) {
  std::string data(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = SysPread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0) ThrowErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = SysPwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Puts data under target by way of a fresh temporary in folder: written with the mode, synced,
// renamed. Nothing is left behind on failure.
void PlaceByRename(const std::string& folder, const std::string& target, std::string_view data,
                   mode_t mode) {
  static int counter = 0;
  std::string temporary;
  int fd;
  for (;;) {
    temporary = folder + TemporaryName(SysGetpid(), ++counter);
    fd = SysOpen(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) ThrowErrno(errno);
  Fd file(fd);
  int error = 0;
  if (SysFchmod(file.fd, mode) != 0 || !WriteAll(file.fd, data) || SysFsync(file.fd) != 0) {
    error = errno;
  }
  file.Close();
  if (error == 0 && SysRename(temporary, target) != 0) error = errno;
  if (error != 0) {
    SysUnlink(temporary);
    ThrowErrno(error);
  }
}

void SyncFolder(const std::string& folder) {
  Fd dir(SysOpen(FolderOrDot(folder), O_RDONLY | O_DIRECTORY));
  if (dir.fd >= 0) SysFsync(dir.fd);
}

}  // namespace

bool RewriteUnderLock(std::string_view name, std::string_view backup_suffix,
                      const std::function<std::optional<std::vector<std::string>>()>& produce) {
  for (;;) {
    const std::string path = ResolveName(name);
    struct stat st;
    Fd file(OpenExisting(path, &st));
    Lock(file.fd);
    // Another rewrite may have put a new file under the name while this one waited: that one is
    // the index now, and its lock is the one to hold.
    struct stat now;
    if (SysLstat(path, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
    if (SysFstat(file.fd, &st) != 0) ThrowErrno(errno);
    if (st.st_nlink != 1 || st.st_uid != SysGeteuid()) throw RunTimeError{kPathFileAccessError};

    std::optional<std::vector<std::string>> lines = produce();
    if (!lines) return false;
    std::string data;
    for (const std::string& line : *lines) {
      data += line;
      data += "\r\n";
    }
    std::string folder, component;
    SplitPath(path, &folder, &component);
    RemoveStaleTemporaries(FolderOrDot(folder));
    const mode_t mode = st.st_mode & 07777;
    PlaceByRename(folder, path + std::string(backup_suffix), ReadWhole(file.fd, st.st_size), mode);
    PlaceByRename(folder, path, data, mode);
    SyncFolder(folder);
    return true;  // the lock goes with the old file's descriptor
  }
}

}  // namespace velloran::files
