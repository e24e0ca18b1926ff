#include "files/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "files/syscalls.h"

namespace velloran::files {
namespace {

bool IsRefused(unsigned char c) {
  return c < 32 || c == 127 ||
         kRefusedNameCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

enum class Look { kFound, kMissing, kCannotLook };

// Whether `path` is there (a folder, when want_folder), with what was seen of it in *st. A name
// that cannot be looked at (too long, a loop of links) is left for the open that follows to report.
Look LookAt(const std::string& path, bool want_folder, struct stat* st) {
  int r = want_folder ? SysStat(path, st) : SysLstat(path, st);
  if (r == 0) return !want_folder || S_ISDIR(st->st_mode) ? Look::kFound : Look::kMissing;
  if (errno == ENOENT || errno == ENOTDIR) return Look::kMissing;
  if (errno == ENAMETOOLONG || errno == ELOOP) return Look::kCannotLook;
  ThrowErrno(errno);
}

// The spelling on disk of `component` within `folder` (empty, or ending in '/'), whatever its
// case. Of several spellings the least in byte order is taken, the same whichever was typed; so
// the upper-case one, which is the least, is tried first and saves reading the folder. Gives the
// component as typed when the folder cannot be looked at; kMissing when nothing matches. *st is
// what was seen of the spelling found (stat for a folder, lstat for a file).
Look FindOnDisk(const std::string& folder, const std::string& component, bool want_folder,
                std::string* found, struct stat* st) {
  const std::string upper = UpperCase(component);
  *found = component;
  Look look = LookAt(folder + upper, want_folder, st);
  if (look == Look::kFound) *found = upper;
  if (look != Look::kMissing) return look;
  DIR* dir = SysOpendir(FolderOrDot(folder));
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) throw RunTimeError{kPathNotFound};
    // A folder we may not list can still hold a file we may open: use the name as it is.
    if (errno == EACCES) return Look::kCannotLook;
    ThrowErrno(errno);
  }
  std::vector<std::string> spellings;
  dirent* entry;
  while ((entry = SysReaddir(dir)) != nullptr) {
    std::string_view on_disk = entry->d_name;
    if (on_disk.size() == upper.size() && UpperCase(on_disk) == upper) {
      spellings.emplace_back(on_disk);
    }
  }
  int error = errno;
  SysClosedir(dir);
  if (error != 0) ThrowErrno(error);
  std::sort(spellings.begin(), spellings.end());
  for (const std::string& spelling : spellings) {
    look = LookAt(folder + spelling, want_folder, st);
    if (look == Look::kFound) *found = spelling;
    if (look != Look::kMissing) return look;
  }
  return Look::kMissing;
}

}  // namespace

void SplitPath(const std::string& path, std::string* folder, std::string* component) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *component = path;
  } else {
    *folder = path.substr(0, slash + 1);
    *component = path.substr(slash + 1);
  }
}

std::string FolderOrDot(const std::string& folder) { return folder.empty() ? "." : folder; }

namespace {

// Whether NormaliseName would give the name back as it is: an 8.3 name in upper case of printable
// ASCII other than the refused characters, without a folder or blanks. Most names it is given are
// (those from the index), and these need none of its work.
bool IsNormalForm(std::string_view name) {
  size_t dot = name.find('.');
  size_t stem = dot == std::string_view::npos ? name.size() : dot;
  if (stem == 0 || stem > 8) return false;
  if (dot != std::string_view::npos && (name.size() - dot - 1 < 1 || name.size() - dot - 1 > 3)) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c <= ' ' || c >= 127 || (c >= 'a' && c <= 'z') || c == '/' || c == '\\' || IsRefused(c) ||
        (c == '.' && i != dot)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string NormaliseName(std::string_view typed) {
  if (IsNormalForm(typed)) return std::string(typed);
  std::string name = TrimRight(typed);
  if (name.empty()) throw RunTimeError{kBadFileNameEmpty};
  for (char c : name) {
    if (IsRefused(static_cast<unsigned char>(c))) throw RunTimeError{kBadFileName};
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string folder, component;
  SplitPath(name, &folder, &component);
  component = UpperCase(component);
  size_t dot = component.find('.');
  if (component.size() > 8 && (dot == std::string::npos || dot > 8)) {
    component = component.substr(0, 8) + "." + component.substr(8);
  }
  dot = component.find('.');
  if (dot != std::string::npos) {
    if (component.find('.', dot + 1) != std::string::npos) throw RunTimeError{kBadFileName};
    // Cutting can leave blanks at the end of the name, and those are never part of it.
    std::string extension = TrimRight(component.substr(dot + 1, 3));
    component.resize(dot);
    // "NAME." is DOS for NAME without an extension.
    if (extension.empty()) {
      component = TrimRight(component);
    } else {
      component += "." + extension;
    }
  }
  if (component.empty() || component[0] == '.') throw RunTimeError{kBadFileName};
  return folder + component;
}

std::string ResolveName(std::string_view typed, SeenFile* seen) {
  std::string normal = NormaliseName(typed);
  std::string folder, component;
  SplitPath(normal, &folder, &component);
  std::string path;
  for (size_t start = 0; start < folder.size();) {
    size_t slash = folder.find('/', start);
    std::string part = folder.substr(start, slash - start);
    start = slash + 1;
    // The root, ".", ".." and the empty part between two slashes are taken as they are.
    if (part.empty() || part == "." || part == "..") {
      path += part + "/";
      continue;
    }
    std::string found;
    struct stat st;
    if (FindOnDisk(path, part, true, &found, &st) == Look::kMissing) {
      throw RunTimeError{kPathNotFound};
    }
    path += found + "/";
  }
  std::string found;
  struct stat st;
  bool there = FindOnDisk(path, component, false, &found, &st) == Look::kFound;
  if (seen != nullptr) {
    seen->found = there;
    if (there) seen->st = st;
  }
  return path + found;
}

std::string ResolveName(std::string_view typed) { return ResolveName(typed, nullptr); }

bool NamesSameFile(std::string_view a, std::string_view b) {
  std::string path_a = ResolveName(a);
  std::string path_b = ResolveName(b);
  struct stat st_a, st_b;
  bool has_a = SysStat(path_a, &st_a) == 0;
  bool has_b = SysStat(path_b, &st_b) == 0;
  if (has_a && has_b) return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
  if (has_a || has_b) return false;
  std::string folder_a, component_a, folder_b, component_b;
  SplitPath(path_a, &folder_a, &component_a);
  SplitPath(path_b, &folder_b, &component_b);
  if (component_a != component_b) return false;
  if (SysStat(FolderOrDot(folder_a), &st_a) != 0) return false;
  if (SysStat(FolderOrDot(folder_b), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

}  // namespace velloran::files
