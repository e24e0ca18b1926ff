#include "cards/card_viewer.h"

namespace velloran::cards {

// Not built yet: the menu treats the key as one that selects nothing.
void ViewCard() {}

}  // namespace velloran::cards
