// The names of one folder as a command that resolves many of them sees it (an import of thousands
// of cards): the folder is read once, instead of once for each name whose upper-case spelling is
// not there. Each name is still looked at on the disk itself, so a file made or removed meanwhile
// is seen; only a spelling other than upper case made by another program after the listing is not.
#ifndef VELLORAN_FILES_FOLDER_NAMES_H_
#define VELLORAN_FILES_FOLDER_NAMES_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/dos_names.h"

namespace velloran::files {

class FolderNames {
 public:
  // Reads the current folder's names (none when it cannot be listed: each name is then taken as
  // it is, as ResolveName does).
  FolderNames();

  // ResolveName of a name without a folder part, with what was seen of the file.
  std::string Resolve(std::string_view name, SeenFile* seen) const;

 private:
  // Every spelling on disk, sorted, by its upper-case form.
  std::unordered_map<std::string, std::vector<std::string>> spellings_;
};

}  // namespace velloran::files

#endif  // VELLORAN_FILES_FOLDER_NAMES_H_
