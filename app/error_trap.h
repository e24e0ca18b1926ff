// The error trap: reports a run-time error that abandoned a command ("ERROR #" + number +
// " encountered. Aborting command." at the cursor), waits for a key and clears the screen, so that
// the menu can be drawn again.
#ifndef VELLORAN_APP_ERROR_TRAP_H_
#define VELLORAN_APP_ERROR_TRAP_H_

#include <string>

namespace velloran::app {

std::string ErrorMessage(int number);
void ErrorTrap(int number);

}  // namespace velloran::app

#endif  // VELLORAN_APP_ERROR_TRAP_H_
