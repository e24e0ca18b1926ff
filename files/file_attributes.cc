// Attributes a replacement carries over: a new file given everything of the old one a user
// relies on (owner, group, mode, ACL and extended attributes) before it takes the old one's name.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "files/file_internals.h"
#include "files/file_primitives.h"
#include "files/syscalls.h"

namespace velloran::files {
namespace {

// The names of the extended attributes of an open file (ACLs are among them); false with errno
// set when they cannot be listed. A file system without them has none.
bool AttributeNames(int fd, std::vector<std::string>* names) {
  names->clear();
  for (;;) {
    ssize_t size = SysFlistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::string list(static_cast<size_t>(size), '\0');
    size = SysFlistxattr(fd, list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (size < 0) return false;
    list.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find('\0', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) names->push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return true;
  }
}

// The value of one extended attribute; false with errno set (ENODATA when it has none).
bool AttributeValue(int fd, const std::string& name, std::string* value) {
  for (;;) {
    ssize_t size = SysFgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value->assign(static_cast<size_t>(size), '\0');
    size = SysFgetxattr(fd, name.c_str(), value->data(), value->size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    return true;
  }
}

}  // namespace

namespace internal {

// An attribute already as it should be is not set again, so no privilege is asked for what need
// not change; an ACL the folder hands every new file is taken away.
bool CopyAttributes(int old_fd, const struct stat& old, int new_fd) {
  struct stat now;
  if (SysFstat(new_fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    uid_t owner = now.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    gid_t group = now.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if (SysFchown(new_fd, owner, group) != 0) return false;
  }
  if (SysFchmod(new_fd, old.st_mode & 07777) != 0) return false;
  std::vector<std::string> wanted, present;
  if (!AttributeNames(old_fd, &wanted) || !AttributeNames(new_fd, &present)) return false;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (SysFremovexattr(new_fd, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  std::string value, current;
  for (const std::string& name : wanted) {
    if (!AttributeValue(old_fd, name, &value)) return false;
    if (AttributeValue(new_fd, name, &current) && current == value) continue;
    if (SysFsetxattr(new_fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // Setting the ACL sets the mode's permission bits from it; what counts is what came out.
  if (SysFstat(new_fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid ||
      (now.st_mode & 07777) != (old.st_mode & 07777)) {
    errno = EPERM;
    return false;
  }
  return true;
}

}  // namespace internal

bool GiveAttributes(int old_fd, const struct stat& old, int new_fd) {
  return internal::CopyAttributes(old_fd, old, new_fd);
}

}  // namespace velloran::files
