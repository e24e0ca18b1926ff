#include "files/folder_names.h"

#include <algorithm>
#include <cerrno>

#include "base/run_time_error.h"
#include "base/text.h"
#include "files/syscalls.h"

namespace velloran::files {

FolderNames::FolderNames() {
  DIR* dir = SysOpendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = SysReaddir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string upper = UpperCase(name);
    if (upper == name) continue;  // found by its own look, first
    spellings_[upper].emplace_back(name);
  }
  SysClosedir(dir);
  for (auto& [upper, names] : spellings_) std::sort(names.begin(), names.end());
}

std::string FolderNames::Resolve(std::string_view name, SeenFile* seen) const {
  std::string normal = NormaliseName(name);
  // The order of ResolveName: the upper-case spelling, then the others, least first.
  auto look = [&](const std::string& spelling) {
    struct stat st;
    if (SysLstat(spelling, &st) == 0) {
      seen->found = true;
      seen->st = st;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG && errno != ELOOP) {
      ThrowErrno(errno);
    }
    return false;
  };
  seen->found = false;
  if (look(normal)) return normal;
  if (auto it = spellings_.find(normal); it != spellings_.end()) {
    for (const std::string& spelling : it->second) {
      if (look(spelling)) return spelling;
    }
  }
  return normal;
}

}  // namespace velloran::files
