#include "cards/screens/card_list.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "console/console.h"
#include "files/text_file.h"

namespace velloran::cards {
namespace {

// "Card Type" starts in column 25, where the type summary starts for names shorter than 20.
constexpr std::string_view kHeading = "Card Name               Card Type";

void PrintRule() { console::PrintText(std::string(79, '-'), true); }

}  // namespace

void ListCards() {
  PutErrorTrapInForce();
  console::ClearScreen();
  console::PrintText(kHeading, true);
  PrintRule();
  // Looking for the index leaves nothing behind: no index is made where there was none.
  if (!FileExists(kIndexFileName)) {
    console::PrintText("No cards created!", true);
  } else {
    int16_t records = RecordCount(CountLines(kIndexFileName));
    // Only one record is held at a time; an odd index runs out on its last summary (error 62)
    // after the complete records have been printed.
    files::TextReader index(kIndexFileName);
    for (int16_t i = 0; i < records; ++i) {
      index.ReadLine();
      console::PrintText(index.ReadLine(), true);
    }
  }
  PrintRule();
}

}  // namespace velloran::cards
