// File names by DOS rules. A name is normalised before use: blanks at the end dropped, the last
// component upper-cased and cut to 8.3, refused characters refused; '/' and '\' both separate
// folders, and absolute paths and ".." are allowed. Letter case never matters: every component of
// a path, folders included, is found whatever its case on disk, and every spelling of a name leads
// to the same file (where several spellings exist on disk, the same one is always taken). A new
// file goes under its upper-case name in the folder as found. Failures throw RunTimeError.
#ifndef VELLORAN_FILES_DOS_NAMES_H_
#define VELLORAN_FILES_DOS_NAMES_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace velloran::files {

// The printable characters no name may hold (control characters and DEL are refused too).
inline constexpr std::string_view kRefusedNameCharacters = "*?\"+,:;<=>[]|";

// The name as DOS would use it, without looking at the disk: blanks at the end dropped, the last
// component upper-cased and cut to 8.3, the folder part kept as typed with '\' turned into '/'.
// Error 52 for an empty name, 64 for a bad one (refused characters, a second dot, no base name).
std::string NormaliseName(std::string_view name);

// The path to use for a name as typed: NormaliseName, then every folder of it and the file itself
// spelled as they are on disk, whatever the case typed. Error 76 when a folder does not exist.
std::string ResolveName(std::string_view name);

// What ResolveName saw of the file itself while it looked for its spelling: whether something is
// there under the name, and then its lstat (a link is not followed). A reader may take it for the
// look before it opens the file, instead of looking again.
struct SeenFile {
  bool found = false;
  struct stat st {};
};
std::string ResolveName(std::string_view name, SeenFile* seen);

// Whether two names lead to the same file, existing or still to be created.
bool NamesSameFile(std::string_view a, std::string_view b);

// Splits a path into its folder part (ending in '/', or empty) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* component);

// A folder part of SplitPath as a path to open: "." for the current folder.
std::string FolderOrDot(const std::string& folder);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_DOS_NAMES_H_
