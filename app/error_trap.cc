#include "app/error_trap.h"

#include "console/console.h"

namespace velloran::app {

std::string ErrorMessage(int number) {
  return "ERROR #" + std::to_string(number) + " encountered. Aborting command.";
}

void ErrorTrap(int number) {
  console::PrintText(ErrorMessage(number), true);
  console::PollUntilKey();
  console::ClearScreen();
}

}  // namespace velloran::app
