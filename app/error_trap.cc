/*
 * Shows the error at the cursor and holds it until a key; clearing before the wait would wipe the
 * message unread.
 */
#include "app/error_trap.h"

#include "console/console.h"

namespace velloran::app {

std::string ErrorMessage(int number) {
  return "ERROR #" + std::to_string(number) + " encountered. Aborting command.";
}

void ErrorTrap(int number, std::string_view more) {
  console::PrintText(ErrorMessage(number), true);
  if (!more.empty()) console::PrintText(more, true);
  console::PollUntilKey();
  console::ClearScreen();
}

}  // namespace velloran::app
