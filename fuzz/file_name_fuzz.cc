// Any typed file name through NormaliseName and ResolveName. The result must be the folder part as
// typed (with '\' read as '/'; resolving may change only the case of its letters, to a folder that
// exists) and an 8.3 upper-case last component without refused characters,
// or error 52 (an empty name) or 64 (a bad one); resolving may also give 76, and only for a folder
// part that does not exist. Nothing may reach outside what was typed: no new folder, no "..".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "fuzz/work_folder_testing.h"

using namespace velloran;

namespace {

using velloran::fuzz::Fail;

// A folder of this process's own to resolve names in, with files and a sub-folder in mixed case.
// (No chdir into it: libFuzzer reads its corpus folders after the first run, by relative paths.)
struct NameFolder {
  velloran::fuzz::WorkFolder folder{"file_name_fuzz"};
  std::string& path = folder.path;
  NameFolder() {
    std::filesystem::create_directory(path + "/Deck");
    for (const char* file : {"fire.crd", "CARDS.IDX", "Mixed.Txt", "Deck/cards.idx", "Deck/A"}) {
      std::ofstream(path + "/" + file) << "x\r\n";
    }
  }
};

std::string TrimRightBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string LastPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool Refused(unsigned char c) {
  return c < 32 || c == 127 || std::strchr("*?\"+,:;<=>[]|/\\", c) != nullptr;
}

// An 8.3 DOS name: a base of 1-8 characters, optionally a dot and 1-3 more, upper case, nothing
// refused.
void CheckComponent(const std::string& c) {
  size_t dot = c.find('.');
  std::string base = c.substr(0, dot);
  if (base.empty() || base.size() > 8) Fail("base name not 1-8 characters");
  if (dot != std::string::npos) {
    std::string extension = c.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) Fail("extension not 1-3 characters");
    if (extension.find('.') != std::string::npos) Fail("a second dot");
  }
  for (char ch : c) {
    if (ch >= 'a' && ch <= 'z') Fail("a lower-case letter in the last component");
    if (Refused(static_cast<unsigned char>(ch))) Fail("a refused character in the name");
  }
}

// What was typed as a path: blanks at the end dropped, '\' read as '/'.
std::string TypedPath(const std::string& typed) {
  std::string name = TrimRightBlanks(typed);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// The folder part of what was typed, as it must come back.
std::string TypedFolder(const std::string& typed) { return FolderPart(TypedPath(typed)); }

bool IsFolder(const std::string& folder) {
  struct stat st;
  return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder part that is certainly not there (not merely too long to look at).
bool FolderMissing(const std::string& folder) {
  struct stat st;
  if (folder.empty()) return false;
  return ::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void CheckName(const std::string& typed) {
  const bool blank = TrimRightBlanks(typed).empty();

  std::string normal;
  int normal_error = 0;
  try {
    normal = files::NormaliseName(typed);
  } catch (const RunTimeError& e) {
    normal_error = e.number;
  }
  if (blank != (normal_error == kBadFileNameEmpty)) Fail("error 52 is not exactly the empty name");
  if (normal_error != 0 && normal_error != kBadFileNameEmpty && normal_error != kBadFileName) {
    Fail("NormaliseName gave an error other than 52 or 64");
  }

  if (normal_error == 0) {
    if (FolderPart(normal) != TypedFolder(typed)) Fail("the folder part changed");
    const std::string component = LastPart(normal);
    CheckComponent(component);
    // The base is where the typed name starts: nothing is made up.
    const std::string typed_last = Upper(LastPart(TypedPath(typed)));
    const std::string base = component.substr(0, component.find('.'));
    if (typed_last.compare(0, base.size(), base) != 0) Fail("the base is not the typed start");
    try {
      if (files::NormaliseName(normal) != normal) Fail("normalising twice changes the name");
    } catch (const RunTimeError&) {
      Fail("a normalised name is refused");
    }
  }

  std::string resolved;
  int resolve_error = 0;
  try {
    resolved = files::ResolveName(typed);
  } catch (const RunTimeError& e) {
    resolve_error = e.number;
  }
  if (normal_error != 0) {
    if (resolve_error != normal_error) Fail("ResolveName and NormaliseName disagree on a bad name");
    return;
  }
  const std::string typed_folder = TypedFolder(typed);
  if (resolve_error == kPathNotFound) {
    if (IsFolder(typed_folder)) Fail("error 76 for a folder that exists");
    return;
  }
  if (resolve_error != 0) Fail("ResolveName gave an error other than 76");
  if (FolderMissing(FolderPart(resolved))) Fail("resolved into a folder that does not exist");
  if (Upper(FolderPart(resolved)) != Upper(typed_folder)) {
    Fail("resolving changed more of the folder part than its case");
  }
  if (Upper(LastPart(resolved)) != LastPart(normal)) Fail("resolving changed the name itself");
  if (LastPart(resolved) != LastPart(normal) && ::access(resolved.c_str(), F_OK) != 0) {
    Fail("resolved to another spelling that does not exist");
  }
  // Over-long paths cannot be looked at at all; opening them fails later, with error 64.
  if (!IsFolder(FolderPart(resolved))) return;
  try {
    if (!files::NamesSameFile(typed, typed)) Fail("a name is not the same file as itself");
  } catch (const RunTimeError&) {
    Fail("NamesSameFile failed on a name that resolves");
  }
}

}  // namespace

// The name as typed (in the current folder) and the same below a folder with known contents.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NameFolder folder;
  const std::string typed(reinterpret_cast<const char*>(data), size);
  CheckName(typed);
  CheckName(folder.path + "/" + typed);
  return 0;
}
