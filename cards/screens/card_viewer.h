// The card viewer behind "V)iew a Card": the card list, a search by full or partial name with one
// question per match, the chosen card on the form, browsing with the arrow keys, and E to edit the
// card shown in the card form (cards/screens/card_editor.h), back to the card as it was when the
// form is left without saving. Returns with the screen cleared and the cursor at 1,1, or after a
// save from E as the save leaves the screen.
#ifndef VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_
#define VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_

#include "cards/screens/card_editor.h"

namespace velloran::cards {

// report: how a failed save of E is reported (see CreateCard).
void ViewCard(const SaveFailureReport& report);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_
