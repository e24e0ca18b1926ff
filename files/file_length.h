// How long a file is, looked at without opening or creating anything: for a caller that must know
// whether a card file holds data before it decides to write (an import's dry run, a tidy of the
// index), where opening the file for appending, as FileExists does, would leave a missing file
// behind. The name goes through ResolveName; failures throw RunTimeError.
#ifndef VELLORAN_FILES_FILE_LENGTH_H_
#define VELLORAN_FILES_FILE_LENGTH_H_

#include <string_view>

namespace velloran::files {

// The length in bytes of the file the name leads to (through a link to a regular file, as a
// reader would), or -1 when there is none. Error 75 for a name that holds anything but a regular
// file, 76 for a missing folder, 52 and 64 for a name that is refused.
long long FileLength(std::string_view name);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_FILE_LENGTH_H_
