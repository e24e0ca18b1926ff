#include "cards/card_list.h"

namespace velloran::cards {

// Not built yet: the menu treats the key as one that selects nothing.
void ListCards() {}

}  // namespace velloran::cards
