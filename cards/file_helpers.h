// Two whole-file helpers. FileExists tells whether a file holds at least one byte; it looks by the
// reading rules (a link to a regular file is followed, a FIFO,
// device or folder is error 75), needs no right to the file and never creates one, so looking at a
// read-only card set, or for a card that is gone, leaves everything as it was. Whether a file may
// be written is found out when it is written. CountLines counts the lines of a text file by the
// program's text-file rules.
#ifndef VELLORAN_CARDS_FILE_HELPERS_H_
#define VELLORAN_CARDS_FILE_HELPERS_H_

#include <cstdint>
#include <string_view>

namespace velloran::cards {

bool FileExists(std::string_view name);

// The existence check of a save: as FileExists, but by the writing rules, so that a name the save
// could not write (a link, a FIFO, a folder, a read-only file: error 75) is refused before the
// user is asked anything. Creates nothing either.
bool FileExistsForWriting(std::string_view name);

// Error 53 for a missing file, 6 past 32,767 lines.
int16_t CountLines(std::string_view name);

// The number of records of an index of `lines` lines: half of it, a half going to the even
// neighbour.
int16_t RecordCount(int16_t lines);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_FILE_HELPERS_H_
