// What every card that an imported row gives must be, whichever table it came from: each slot no
// wider than its field and free of the bytes a card file cannot hold (CR, LF, NUL, byte 26), and
// a file name to save under that is not empty. Both table targets (csv_fuzz, json_rows_fuzz) put
// each row they read through CardFromRow, the rules import saves by, and hold its card to this.
#ifndef VELLORAN_FUZZ_CARD_ROWS_TESTING_H_
#define VELLORAN_FUZZ_CARD_ROWS_TESTING_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_table.h"
#include "exchange/import.h"
#include "fuzz/work_folder_testing.h"

namespace velloran::fuzz {

inline void CheckRowsAsCards(const std::vector<exchange::ImportRow>& rows) {
  for (const exchange::ImportRow& row : rows) {
    cards::CardRecord record = cards::NewCardRecord();
    std::string file_name;
    std::vector<exchange::RowProblem> problems;
    bool good = exchange::CardFromRow(row.values, &record, &file_name, &problems);
    if (good != problems.empty()) Fail("CardFromRow's answer and its problems disagree");
    if (!good) continue;
    if (file_name.empty()) Fail("a good row with no file name");
    for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
      const std::string& text = record.slot(slot);
      if (text.size() > static_cast<size_t>(cards::SlotWidth(slot))) Fail("a slot past its width");
      if (text.find_first_of(std::string_view("\r\n\0\x1a", 4)) != std::string::npos) {
        Fail("a slot holds a byte a card file cannot");
      }
    }
  }
}

}  // namespace velloran::fuzz

#endif  // VELLORAN_FUZZ_CARD_ROWS_TESTING_H_
