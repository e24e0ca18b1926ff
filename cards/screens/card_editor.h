// The card editor behind "C)reate a Card": the empty card form, the field loop over the twenty
// fields with the type rules kept up, Esc to discard and Ctrl+S to save.
#ifndef VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_
#define VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_

namespace velloran::cards {

// Returns with the screen cleared and the cursor at 1,1, except after a confirmed overwrite, when
// the question and its answer stay on row 1 and the cursor is at the start of row 2.
void CreateCard();

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_EDITOR_H_
