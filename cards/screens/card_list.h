// The card list behind "L)ist Cards Created": heading, rule, the summary line of every index record
// in file order, closing rule. Waits for no key; returns with the cursor below the closing rule.
// Like the other commands of the menu, it puts the error trap in force before anything else.
#ifndef VELLORAN_CARDS_SCREENS_CARD_LIST_H_
#define VELLORAN_CARDS_SCREENS_CARD_LIST_H_

namespace velloran::cards {

void ListCards();

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_LIST_H_
