#include "console/terminal.h"

// Placeholder until the real terminal lands.
namespace velloran::console::terminal {
bool Start(std::string* error) {
  *error = "no terminal support built yet";
  return false;
}
void Restore() {}
}  // namespace velloran::console::terminal
