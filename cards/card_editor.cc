#include "cards/card_editor.h"

namespace velloran::cards {

// Not built yet: the menu treats the key as one that selects nothing.
void CreateCard() {}

}  // namespace velloran::cards
