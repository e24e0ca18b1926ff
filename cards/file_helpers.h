// Two whole-file helpers. FileExists tells whether a file holds at least one byte (opening it for
// appending, so a missing file is left behind empty) and puts the error trap in force; CountLines
// counts the lines of a text file by the program's text-file rules.
#ifndef VELLORAN_CARDS_FILE_HELPERS_H_
#define VELLORAN_CARDS_FILE_HELPERS_H_

#include <cstdint>
#include <string_view>

namespace velloran::cards {

bool FileExists(std::string_view name);

// Error 53 for a missing file, 6 past 32,767 lines.
int16_t CountLines(std::string_view name);

// The number of records of an index of `lines` lines: half of it, a half going to the even
// neighbour.
int16_t RecordCount(int16_t lines);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_FILE_HELPERS_H_
