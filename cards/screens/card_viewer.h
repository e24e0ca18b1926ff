// The card viewer behind "V)iew a Card": the card list, a search by full or partial name with one
// question per match, the chosen card on the form, and browsing with the arrow keys. Returns with
// the screen cleared and the cursor at 1,1.
#ifndef VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_
#define VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_

namespace velloran::cards {

void ViewCard();

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_VIEWER_H_
