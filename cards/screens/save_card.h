// Saving a card on Ctrl+S: checks the file name, asks before replacing a card file that holds data,
// writes the card file and appends its record to CARDS.IDX.
#ifndef VELLORAN_CARDS_SCREENS_SAVE_CARD_H_
#define VELLORAN_CARDS_SCREENS_SAVE_CARD_H_

#include "cards/card_record.h"

namespace velloran::cards {

enum class SaveOutcome { kSaved, kAbandoned, kDeclined };

// Trims the record's slots in place when it saves; a declined save leaves the record untouched.
SaveOutcome SaveCard(CardRecord& record);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_SAVE_CARD_H_
