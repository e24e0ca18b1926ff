// The card form behind "C)reate a Card" and the viewer's E: the form, the field loop over the
// twenty fields with the type rules kept up, Esc to leave and Ctrl+S to save. A typed card is not
// lost by one key or one failure: Esc asks before it throws away a changed card; Ctrl+S without a
// file name beeps and goes to the file-name field; a save that fails is reported and the form comes
// back as typed, in the file-name field; and while the form is open, a lost terminal (or SIGTERM)
// leaves the card in a recovery file (cards/recovery.h) that the next C or E offers to restore; a
// card kept from an edit keeps the card file as the edit read it, and is restored as that edit.
#ifndef VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_
#define VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_

#include <functional>
#include <string_view>

#include "cards/card_record.h"
#include "cards/opened_card.h"

namespace velloran::cards {

// Reports a save that failed with run-time error `number`: the error trap's report, then the line
// `more`; returns after a key, with the screen cleared. Empty: the error abandons the command.
using SaveFailureReport = std::function<void(int number, std::string_view more)>;

// The question before a changed form is thrown away, on row 25.
inline constexpr std::string_view kDiscardQuestion = "Discard this card (y/N)? ";
// The question before the form, when a card was kept from a lost terminal.
inline constexpr std::string_view kRestoreQuestion = "Restore the card you were typing (y/N)? ";
// On row 25 of the form that opens after an n at the restore question, which removed the kept
// card. Any answer but y or n keeps it for the next C or E.
inline constexpr std::string_view kRecoveryDiscarded = "The kept card was discarded.";

// The empty form. Returns with the screen cleared and the cursor at 1,1, except after a confirmed
// overwrite, when the question and its answer stay on row 1 and the cursor is at the start of
// row 2.
void CreateCard(const SaveFailureReport& report);

enum class EditEnd { kLeft, kSaved };

// The form titled "Edit Card", filled with a saved card as its file's bytes were read when E was
// pressed (file.state; slot 20 the name its index record gives), edited and saved as in
// CreateCard, except that a save over that file which finds it changed since asks so (SaveCard).
// kLeft when the user left without saving, the screen cleared; kSaved as CreateCard returns after
// a save.
EditEnd EditCard(const OpenedCard& file, const SaveFailureReport& report);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_
