#include "cards/file_helpers.h"

#include <cassert>
#include <cstdint>

#include "base/run_time_error.h"
#include "files/text_file.h"

namespace velloran::cards {

bool FileExists(std::string_view name) { return files::FileLength(name) > 0; }

bool FileExistsForWriting(std::string_view name) { return files::WritableLength(name) > 0; }

int16_t CountLines(std::string_view name) {
  files::TextReader reader(name);
  int16_t count = 0;
  while (!reader.AtEnd()) {
    reader.ReadLine();
    // Tested before the increment, so 32,767 lines still count and the next one throws.
    if (count == INT16_MAX) throw RunTimeError{kOverflow};
    ++count;
  }
  return count;
}

int16_t RecordCount(int16_t lines) {
  assert(lines >= 0);
  // 3 lines give 1, raised to 2; 5 give 2, kept.
  int16_t half = lines / 2;
  // Half a record goes to the even neighbour.
  if (lines % 2 == 1 && half % 2 == 1) ++half;
  return half;
}

}  // namespace velloran::cards
