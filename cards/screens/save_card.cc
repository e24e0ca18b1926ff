#include "cards/screens/save_card.h"

#include <string>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "console/console.h"
#include "files/dos_names.h"

namespace velloran::cards {

SaveOutcome SaveCard(CardRecord& record) {
  const std::string& typed = record.slot(kFileNameSlot);
  // The name as the question shows it keeps its blanks, so a short name stands in 12 cells.
  std::string displayed_name = UpperCase(typed);
  std::string file_name = UpperCase(Trim(typed));
  if (file_name.empty()) {
    console::ClearScreen();
    return SaveOutcome::kAbandoned;
  }
  // Saving over the index would replace every record with one card: refused before anything is
  // asked or touched (WriteCardFile refuses it too, for any other caller). The name is checked
  // here ahead of FileExistsForWriting, so the trap that it would put in force is put in force now.
  PutErrorTrapInForce();
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  if (FileExistsForWriting(file_name)) {
    console::PrintText("File " + displayed_name + " found. Overwrite (y/N)? ", false);
    if (UpperCase(console::InputLine("")) != "Y") return SaveOutcome::kDeclined;
  }
  StoreCard(record, file_name);
  return SaveOutcome::kSaved;
}

}  // namespace velloran::cards
