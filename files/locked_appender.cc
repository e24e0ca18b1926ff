// Appending and rewriting: LockedAppender, the index's file held under its lock, appended to so
// that a crash shows readers the old lines or all the new ones, or rewritten whole in place
// through a rollback journal (replace_file.cc).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

using internal::JoinLines;
using internal::kAppendWindow;
using internal::kCtrlZ;
using internal::OpenLocked;
using internal::ReadAll;
using internal::ReplaceInPlace;
using internal::SignalsHeld;
using internal::StillNamed;
using internal::SyncFolder;
using internal::WriteAll;

// The unit a disk writes whole: 512 bytes, the smallest sector there is.
constexpr off_t kSector = 512;

}  // namespace

LockedAppender::LockedAppender(std::string_view name) : path_(ResolveName(name)) {
  struct stat st;
  fd_ = OpenLocked(path_, O_RDWR | O_CREAT, &st, &created_);
}

LockedAppender::~LockedAppender() {
  if (fd_ < 0) return;
  // A file made for an append that never came is taken away again, still under the lock.
  struct stat st;
  if (created_ && !appended_ && SysFstat(fd_, &st) == 0 && st.st_size == 0 &&
      StillNamed(fd_, path_)) {
    SysUnlink(path_);
  }
  SysClose(fd_);
}

void LockedAppender::Append(const std::vector<std::string>& lines) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  const off_t old_length = st.st_size;

  // The tail from the byte 26 on, which we overwrite, kept to put back if the append fails.
  off_t start = old_length;
  std::string tail;
  if (old_length > 0) {
    off_t window = std::min<off_t>(old_length, static_cast<off_t>(kAppendWindow));
    tail.resize(static_cast<size_t>(window));
    ssize_t n = SysPread(fd_, tail.data(), tail.size(), old_length - window);
    if (n < 0) ThrowErrno(errno);
    tail.resize(static_cast<size_t>(n));
    size_t ctrl_z = tail.find(kCtrlZ);
    if (ctrl_z == std::string::npos) {
      tail.clear();
    } else {
      start = old_length - window + static_cast<off_t>(ctrl_z);
      tail.erase(0, ctrl_z);
    }
  }

  std::string data = JoinLines(lines);
  // A file from another program whose last line has no line end would have the record's first
  // line joined onto it, shifting every later record by a line; its last line is ended first.
  if (start > 0) {
    char last[2] = {};
    off_t from = std::max<off_t>(0, start - 2);
    ssize_t n = SysPread(fd_, last, static_cast<size_t>(start - from), from);
    if (n < 0) ThrowErrno(errno);
    bool ended = (n >= 1 && last[n - 1] == '\r') || (n == 2 && last[0] == '\r' && last[1] == '\n');
    if (!ended) data.insert(0, "\r\n");
  }
  if (data.empty()) return;
  // A crash at any moment must show readers the old lines or all the new ones. A disk writes a
  // sector whole or not at all, so lines that land within one sector, with nothing after them to
  // cut, go in with one write. Otherwise in two steps: first the lines with a byte 26 for their
  // first byte (readers stop there, as they did at the old byte 26 or end), whatever followed the
  // old byte 26 cut off after them, and synced; then the first byte, synced. (The next append
  // starts at that byte 26 only when it lies within the last 128 bytes; a crash between the steps
  // of a longer append, such as an import's batch of records, leaves it further in, where the
  // index's one writer (index_file.h) finds it and rewrites the index whole.)
  const off_t end = start + static_cast<off_t>(data.size());
  const bool one_step = start / kSector == (end - 1) / kSector && end >= old_length;
  std::string first = data;
  if (!one_step) first[0] = kCtrlZ;
  SignalsHeld held;
  if (!WriteAll(fd_, first, start) || (end < old_length && SysFtruncate(fd_, end) != 0) ||
      SysFsync(fd_) != 0 ||
      (!one_step &&
       (!WriteAll(fd_, std::string_view(data).substr(0, 1), start) || SysFsync(fd_) != 0))) {
    int error = errno;
    if (!tail.empty()) WriteAll(fd_, tail, start);
    SysFtruncate(fd_, old_length);
    ThrowErrno(error);
  }
  appended_ = true;
  if (created_) {
    std::string folder, component;
    SplitPath(path_, &folder, &component);
    SyncFolder(folder);
  }
}

std::string LockedAppender::Contents(size_t limit) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  if (static_cast<uint64_t>(st.st_size) > limit) throw RunTimeError{kOverflow};
  std::string data;
  errno = 0;
  if (!ReadAll(fd_, st.st_size, 0, &data) && errno != 0) ThrowErrno(errno);
  return data;
}

void LockedAppender::Rewrite(std::string_view data) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  std::string folder, component;
  SplitPath(path_, &folder, &component);
  ReplaceInPlace(fd_, st, folder, component, data);
  appended_ = true;
}

}  // namespace velloran::files
