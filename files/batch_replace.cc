#include "files/batch_replace.h"

#include <fcntl.h>

#include <cerrno>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_primitives.h"
#include "files/syscalls.h"

namespace velloran::files {
namespace {

void CloseEntry(int* fd) {
  if (*fd >= 0) SysClose(*fd);
  *fd = -1;
}

}  // namespace

BatchReplace::~BatchReplace() {
  for (Entry& entry : entries_) {
    if (entry.fd >= 0) SysUnlink(entry.temporary);
    CloseEntry(&entry.fd);
    CloseEntry(&entry.old_fd);
  }
}

bool BatchReplace::Add(const std::string& path, std::string_view data) {
  std::string folder, component;
  SplitPath(path, &folder, &component);
  Entry entry{path, "", -1, -1};
  struct stat st;
  bool exists = SysLstat(path, &st) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(errno);
  Fd old(-1);
  if (exists) {
    try {
      old.fd = OpenLockedForWriting(path, &st);
    } catch (const RunTimeError& e) {
      if (e.number != kFileNotFound && e.number != kPathNotFound) throw;
      exists = false;  // removed meanwhile: made anew
    }
    if (exists && st.st_nlink != 1) return false;
  }
  Fd file(CreateLiveTemporary(folder, &entry.temporary));
  if (file.fd < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) return false;
    ThrowErrno(errno);
  }
  if ((exists && !GiveAttributes(old.fd, st, file.fd))) {
    file.Close();
    SysUnlink(entry.temporary);
    return false;
  }
  if (!WriteWhole(file.fd, data)) {
    int error = errno;
    file.Close();
    SysUnlink(entry.temporary);
    ThrowErrno(error);
  }
  entry.fd = file.fd;
  entry.old_fd = old.fd;
  file.fd = old.fd = -1;
  entries_.push_back(std::move(entry));
  return true;
}

std::vector<int> BatchReplace::Commit() {
  std::vector<int> errors(entries_.size(), 0);
  WithSignalsHeld([&] {
    // Each temporary's data on the disk: the whole file system synced at once, then each file's
    // own sync, which finds little left to write and reports that file's own write error (a
    // syncfs alone does not, on older kernels); then the names.
    if (!entries_.empty()) SysSyncfs(entries_.front().fd);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (SysFdatasync(entries_[i].fd) != 0) errors[i] = ErrorNumberForErrno(errno);
    }
    bool renamed = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (errors[i] == 0 && SysRename(entry.temporary, entry.path) != 0) {
        errors[i] = ErrorNumberForErrno(errno);
      }
      if (errors[i] != 0) SysUnlink(entry.temporary);
      renamed = renamed || errors[i] == 0;
      CloseEntry(&entry.fd);
    }
    if (renamed) {
      std::string folder, component;
      SplitPath(entries_.front().path, &folder, &component);
      Fd dir(SysOpen(FolderOrDot(folder), O_RDONLY | O_DIRECTORY));
      // Some file systems cannot sync a folder; the files themselves are already safe.
      if (dir.fd >= 0) SysFsync(dir.fd);
    }
    for (Entry& entry : entries_) CloseEntry(&entry.old_fd);
  });
  entries_.clear();
  return errors;
}

}  // namespace velloran::files
