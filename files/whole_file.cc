#include "files/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

FileStatus Failed(int number) { return FileStatus{.number = number}; }
// Error 75 for what is not a regular file (a folder, a device, a dangling link ...).
FileStatus NotRegular() {
  FileStatus status = Failed(kPathFileAccessError);
  status.refused = FileStatus::Refused::kNotRegular;
  return status;
}
FileStatus FromErrno(int error) {
  return Failed(error == ENOENT ? kFileNotFound : ErrorNumberForErrno(error));
}

std::string MegabytesText(uint64_t bytes) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  if (bytes >= kMegabyte && bytes % kMegabyte == 0)
    return std::to_string(bytes / kMegabyte) + " MB";
  if (bytes >= kMegabyte) return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
  return std::to_string(bytes) + " bytes";
}

// Gives the temporary its name unless the name is taken: a rename that never replaces where the
// file system has one, else a hard link and the temporary's removal. errno EEXIST when taken.
bool NameWithoutReplacing(const std::string& from, const std::string& to) {
  if (SysRenameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (SysLink(from, to) != 0) return false;
  // The temporary's name goes; a failing unlink is tried once more (a name left would only be
  // taken by the next sweep).
  if (SysUnlink(from) != 0) SysUnlink(from);
  return true;
}

}  // namespace

std::string StatusText(const FileStatus& status) {
  if (status.too_large != 0) {
    return "larger than " + MegabytesText(status.bound) + " (" + MegabytesText(status.too_large) +
           ")";
  }
  if (status.number == 0) return "";
  if (status.refused == FileStatus::Refused::kNotRegular) return "refused: not a regular file";
  if (status.refused == FileStatus::Refused::kReadOnly) return "refused: read-only";
  if (status.number == kPathFileAccessError) return "refused: no permission";
  return ErrorText(status.number);
}

std::string ProblemText(int number, std::string_view name) {
  if (number != kPathFileAccessError) return ErrorText(number);
  // Which refusal it was, from what is under the name now.
  try {
    struct stat st;
    const std::string path = ResolveName(name);
    if (SysStat(path, &st) != 0 || !S_ISREG(st.st_mode)) return "refused: not a regular file";
    return "refused: no permission";
  } catch (const RunTimeError&) {
    return ErrorText(number);
  }
}

FileStatus ReadWholeFile(const std::string& path, size_t bound, std::string* bytes) {
  bytes->clear();
  struct stat st;
  int fd;
  try {
    fd = internal::OpenForReading(path, &st);
  } catch (const RunTimeError& e) {
    FileStatus status = Failed(e.number == kPathNotFound ? kFileNotFound : e.number);
    // Not a regular file, or no permission to read one.
    struct stat named;
    if (e.number == kPathFileAccessError &&
        (SysStat(path, &named) != 0 || !S_ISREG(named.st_mode))) {
      status.refused = FileStatus::Refused::kNotRegular;
    }
    return status;
  }
  Fd file(fd);
  if (static_cast<uint64_t>(st.st_size) > bound) {
    return FileStatus{.too_large = static_cast<uint64_t>(st.st_size), .bound = bound};
  }
  // Read to the end, in case the file grew since: never past the bound.
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) {
      if (done >= bound + 1) break;
      bytes->resize(std::min(bound + 1, done + 65536));
    }
    ssize_t n = SysRead(file.fd, bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      int error = errno;
      bytes->clear();
      return FromErrno(error);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  if (done > bound) {
    bytes->clear();
    return FileStatus{.too_large = done, .bound = bound};
  }
  return {};
}

FileStatus ReadWholeStream(int fd, size_t bound, std::string* bytes) {
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = SysRead(fd, buffer, sizeof buffer);
    if (n < 0) {
      int error = errno;
      bytes->clear();
      return FromErrno(error);
    }
    if (n == 0) return {};
    if (bytes->size() + static_cast<size_t>(n) > bound) {
      uint64_t seen = bytes->size() + static_cast<size_t>(n);
      bytes->clear();
      return FileStatus{.too_large = seen, .bound = bound};
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

FileStatus ReplaceWholeFile(const std::string& path, std::string_view bytes) {
  try {
    ReplacePathBytes(path, bytes);
  } catch (const RunTimeError& e) {
    return Failed(e.number == kPathNotFound ? kFileNotFound : e.number);
  }
  return {};
}

FileStatus CheckReplaceable(const std::string& path) {
  struct stat st;
  if (SysLstat(path, &st) != 0) return errno == ENOENT ? FileStatus{} : FromErrno(errno);
  FileStatus refused = Failed(kPathFileAccessError);
  if (!S_ISREG(st.st_mode)) {
    refused.refused = FileStatus::Refused::kNotRegular;
    return refused;
  }
  if ((st.st_mode & 0222) == 0) {
    refused.refused = FileStatus::Refused::kReadOnly;
    return refused;
  }
  if (SysFaccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
    if (errno != EACCES && errno != EPERM && errno != EROFS) return FromErrno(errno);
    refused.refused = FileStatus::Refused::kReadOnly;
    return refused;
  }
  return {};
}

FileStatus MakeFolder(const std::string& path) {
  struct stat st;
  if (SysStat(path, &st) == 0) return S_ISDIR(st.st_mode) ? FileStatus{} : FromErrno(ENOTDIR);
  if (errno != ENOENT) return FromErrno(errno);
  // A dangling link under the name is not a place to make a folder through.
  if (SysLstat(path, &st) == 0) return NotRegular();
  if (SysMkdir(path, 0777) != 0) return FromErrno(errno);
  return {};
}

FileStatus RemoveOwnFile(const std::string& path) {
  struct stat st;
  if (SysLstat(path, &st) != 0) return errno == ENOENT ? FileStatus{} : FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular();
  if (SysUnlink(path) != 0 && errno != ENOENT) return FromErrno(errno);
  return {};
}

std::string CurrentFolder() {
  char path[PATH_MAX];
  return SysGetcwd(path, sizeof path) == nullptr ? "" : std::string(path);
}

bool IdentityOf(const std::string& path, FileId* id) {
  struct stat st;
  if (SysStat(path, &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return SysStat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = SysOpendir(FolderOrDot(folder));
  if (dir == nullptr) return names;
  while (dirent* entry = SysReaddir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  SysClosedir(dir);
  return names;
}

// --- Held files ---------------------------------------------------------------------------------

HeldFile::~HeldFile() { Release(); }

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void HeldFile::Release() {
  if (fd_ >= 0) SysClose(fd_);
  fd_ = -1;
}

int HeldFile::Detach() { return std::exchange(fd_, -1); }

FileStatus HeldFile::Remove() {
  if (fd_ < 0) return {};
  FileStatus status;
  if (internal::StillNamed(fd_, path_) && SysUnlink(path_) != 0) status = FromErrno(errno);
  Release();
  return status;
}

FileStatus HeldFile::Take(const std::string& path, size_t bound, std::string* bytes,
                          HeldFile* held) {
  bytes->clear();
  Fd file(SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (file.fd < 0) return errno == ELOOP ? Failed(kPathFileAccessError) : FromErrno(errno);
  struct stat st;
  if (SysFstat(file.fd, &st) != 0) return FromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != SysGeteuid()) return Failed(kPathFileAccessError);
  if (static_cast<uint64_t>(st.st_size) > bound) {
    return FileStatus{.too_large = static_cast<uint64_t>(st.st_size), .bound = bound};
  }
  if (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? Failed(kFileLocked) : FromErrno(errno);
  }
  // Locked: but the name may have been removed, or given to another file, before the lock came.
  if (!internal::StillNamed(file.fd, path)) return Failed(kFileNotFound);
  errno = 0;
  if (!internal::ReadAll(file.fd, st.st_size, bytes) && errno != 0) {  // short: as it is
    int error = errno;
    bytes->clear();
    return FromErrno(error);
  }
  held->Release();
  held->path_ = path;
  held->fd_ = file.fd;
  file.fd = -1;
  return {};
}

FileStatus WriteNewFile(const std::string& folder, const std::function<std::string(int)>& name,
                        int most, std::string_view bytes, mode_t mode, HeldFile* held) {
  std::string temporary;
  // CreateLive makes another temporary when a sweep took one before its lock was on it.
  Fd file(internal::CreateLive(folder, kTemporarySuffix, mode, &temporary));
  if (file.fd < 0) return FromErrno(errno);
  internal::SignalsHeld signals;
  int error = 0;
  if (SysFchmod(file.fd, mode) != 0 || !internal::WriteAll(file.fd, bytes, 0) ||
      SysFsync(file.fd) != 0) {
    error = errno;
  }
  std::string target;
  for (int n = 1; error == 0 && n <= most; ++n) {
    target = folder + name(n);
    if (NameWithoutReplacing(temporary, target)) break;
    if (errno != EEXIST) {
      error = errno;
    } else if (n == most) {
      error = EEXIST;
    }
  }
  if (error != 0) {
    SysUnlink(temporary);
    return error == EEXIST ? Failed(17) : FromErrno(error);
  }
  internal::SyncFolder(folder);
  held->Release();
  held->path_ = target;
  held->fd_ = file.fd;
  file.fd = -1;
  return {};
}

FileStatus ReplaceHeldFile(HeldFile* held, std::string_view bytes) {
  if (!held->held()) return Failed(kFileLocked);
  std::string folder, component;
  SplitPath(held->path_, &folder, &component);
  struct stat st;
  if (SysFstat(held->fd_, &st) != 0) return FromErrno(errno);
  std::string temporary;
  Fd file(internal::CreateLive(folder, kTemporarySuffix, st.st_mode & 07777, &temporary));
  if (file.fd < 0) return FromErrno(errno);
  internal::SignalsHeld signals;
  int error = 0;
  if (SysFchmod(file.fd, st.st_mode & 07777) != 0 || !internal::WriteAll(file.fd, bytes, 0) ||
      SysFsync(file.fd) != 0) {
    error = errno;
  }
  // Only while the name still leads to the file this copy holds: then no one else can have put
  // another there (whoever would must hold the file first).
  if (error == 0) {
    const internal::Named named = internal::NamedAs(held->fd_, held->path_);
    if (named != internal::Named::kYes) {
      error = errno;
      SysUnlink(temporary);
      return named == internal::Named::kNo ? Failed(kFileLocked) : FromErrno(error);
    }
  }
  if (error == 0 && SysRename(temporary, held->path_) != 0) error = errno;
  if (error != 0) {
    SysUnlink(temporary);
    return FromErrno(error);
  }
  internal::SyncFolder(folder);
  SysClose(held->fd_);
  held->fd_ = file.fd;
  file.fd = -1;
  return {};
}

}  // namespace velloran::files
