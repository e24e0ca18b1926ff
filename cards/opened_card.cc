#include "cards/opened_card.h"

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::cards {

CardFileState ReadCardFileState(std::string_view file_name) {
  CardFileState state;
  try {
    state.bytes =
        files::ReadFileHead(files::ResolveName(file_name), kMaxComparedBytes, &state.longer);
    state.present = true;
  } catch (const RunTimeError& e) {
    if (e.number != kFileNotFound && e.number != kPathNotFound) throw;
  }
  return state;
}

}  // namespace velloran::cards
