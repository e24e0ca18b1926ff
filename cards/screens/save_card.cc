#include "cards/screens/save_card.h"

#include <string>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "console/console.h"
#include "files/dos_names.h"

namespace velloran::cards {
namespace {

// Thrown under the card file's lock when the file is no longer what the user agreed to replace.
struct ChangedMeanwhile {};

bool AnsweredYes(const std::string& question) {
  console::PrintText(question, false);
  return UpperCase(console::InputLine("")) == "Y";
}

// Whether the save goes to the file the edit was opened from. A name of another program's index
// that the name rules refuse leads to no file a save could write.
bool IsOpenedFile(const std::string& file_name, const OpenedCard* opened) {
  if (opened == nullptr) return false;
  try {
    return files::NamesSameFile(file_name, opened->file_name);
  } catch (const RunTimeError&) {
    return false;
  }
}

}  // namespace

std::string ChangedQuestion(std::string_view displayed_name) {
  return "File " + std::string(displayed_name) + " changed since you opened it. Overwrite (y/N)? ";
}

SaveOutcome SaveCard(CardRecord& record, const OpenedCard* opened) {
  const std::string& typed = record.slot(kFileNameSlot);
  // The name as the question shows it keeps its blanks, so a short name stands in 12 cells.
  std::string displayed_name = UpperCase(typed);
  std::string file_name = UpperCase(Trim(typed));
  if (file_name.empty()) return SaveOutcome::kDeclined;
  // Saving over the index would replace every record with one card: refused before anything is
  // asked or touched (WriteCardFile refuses it too, for any other caller).
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  const bool holds_data = FileExistsForWriting(file_name);
  const std::string usual_question = "File " + displayed_name + " found. Overwrite (y/N)? ";
  if (!IsOpenedFile(file_name, opened)) {
    if (holds_data && !AnsweredYes(usual_question)) return SaveOutcome::kDeclined;
    StoreCard(record, file_name);
    return SaveOutcome::kSaved;
  }
  // The card's own file: what the user agrees to replace is what it holds when asked.
  CardFileState agreed = opened->state;
  CardFileState now = ReadCardFileState(file_name);
  for (bool first = true;; first = false) {
    if (now != agreed) {
      if (!AnsweredYes(ChangedQuestion(displayed_name))) return SaveOutcome::kDeclined;
      agreed = now;
    } else if (first && holds_data && !AnsweredYes(usual_question)) {
      return SaveOutcome::kDeclined;
    }
    try {
      StoreCard(record, file_name, [&] {
        now = ReadCardFileState(file_name);
        if (now != agreed) throw ChangedMeanwhile{};
      });
      return SaveOutcome::kSaved;
    } catch (const ChangedMeanwhile&) {
      // Asked again below, for what the file holds now.
    }
  }
}

}  // namespace velloran::cards
