#include "files/output_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "base/run_time_error.h"
#include "files/syscalls.h"

namespace velloran::files {

void MakeOutputFolder(const std::string& path) {
  struct stat info;
  if (SysStat(path, &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw RunTimeError{kPathFileAccessError};
    return;
  }
  if (errno != ENOENT) ThrowErrno(errno);
  // A dangling link under the name is not a place to make a folder through.
  if (SysLstat(path, &info) == 0) throw RunTimeError{kPathFileAccessError};
  if (SysMkdir(path, 0777) != 0) ThrowErrno(errno);
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  FileIdentity identity;
  if (SysStat(path, &info) != 0) return identity;
  identity.exists = true;
  identity.folder = S_ISDIR(info.st_mode);
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  return identity;
}

void RemoveOwnFile(const std::string& path) {
  struct stat info;
  if (SysLstat(path, &info) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno);
  }
  if (!S_ISREG(info.st_mode)) throw RunTimeError{kPathFileAccessError};
  if (SysUnlink(path) != 0 && errno != ENOENT) ThrowErrno(errno);
}

std::string CurrentFolder() {
  char path[PATH_MAX];
  return SysGetcwd(path, sizeof path) == nullptr ? "" : std::string(path);
}

}  // namespace velloran::files
