// The error trap: reports a run-time error that abandoned a command ("ERROR #" + number +
// " encountered. Aborting command." at the cursor), waits for a key and clears the screen, so that
// the menu can be drawn again. A failed save reports through it too, with a line of its own under
// the message, before the card form comes back.
#ifndef VELLORAN_APP_ERROR_TRAP_H_
#define VELLORAN_APP_ERROR_TRAP_H_

#include <string>
#include <string_view>

namespace velloran::app {

std::string ErrorMessage(int number);
// more: a line printed under the message, none when empty.
void ErrorTrap(int number, std::string_view more = {});

}  // namespace velloran::app

#endif  // VELLORAN_APP_ERROR_TRAP_H_
