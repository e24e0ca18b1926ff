// Reading a whole input file that the user names (a deck list, an art image, a card back) through
// the file layer's bounded read (files::ReadWholeFile): only a regular file, or a link to one, is
// read; the open never blocks (a FIFO or device under the name is refused, not waited on), and a
// file larger than the caller's limit is refused before anything is allocated for it. Problems come
// back as a few words for a message, the file layer's words for every program.
#ifndef VELLORAN_PRINT_INPUT_FILE_H_
#define VELLORAN_PRINT_INPUT_FILE_H_

#include <cstddef>
#include <string>

namespace velloran::print {

// Reads path into *bytes. "" on success, else what went wrong ("not found", "not a regular file",
// "larger than 64 MB (70 MB)", ...: files::StatusText).
std::string ReadInputFile(const std::string& path, size_t max_bytes, std::string* bytes);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_INPUT_FILE_H_
