// Saving a card on Ctrl+S: checks the file name, asks before replacing a card file that holds data,
// writes the card file and appends its record to CARDS.IDX. A card opened by E is saved over its
// own file only after a question that says so when that file changed since it was opened.
#ifndef VELLORAN_CARDS_SCREENS_SAVE_CARD_H_
#define VELLORAN_CARDS_SCREENS_SAVE_CARD_H_

#include <string>
#include <string_view>

#include "cards/card_record.h"
#include "cards/opened_card.h"

namespace velloran::cards {

// kDeclined: nothing was written and the record is as it came, for the form to show again.
enum class SaveOutcome { kSaved, kDeclined };

// The question in place of "File ... found. Overwrite (y/N)? " when the file an edit was opened
// from is no longer what it read (other bytes, or no file).
std::string ChangedQuestion(std::string_view displayed_name);

// Trims the record's slots in place when it saves; a declined save leaves the record untouched.
// A record without a file name is declined before anything is asked or touched (the form never
// sends one: it beeps and goes to the file-name field).
// `opened`: the file an edit was opened from, as it was read then (nullptr for a new card). When
// the save goes to that file and its bytes differ now, or it is gone, ChangedQuestion is asked in
// place of the usual one; and under the card file's lock, once it is answered, the file is looked
// at again: changed meanwhile, the question comes again for what it holds now.
SaveOutcome SaveCard(CardRecord& record, const OpenedCard* opened = nullptr);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_SAVE_CARD_H_
