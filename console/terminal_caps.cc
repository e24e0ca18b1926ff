#include "console/terminal_caps.h"

namespace velloran::console {

TerminalCaps ReadTerminalCaps(const std::string& term) {
  TerminalCaps caps;
  (void)term;
  return caps;
}

}  // namespace velloran::console
