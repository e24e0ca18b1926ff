/*
 * Keeps one Screen for all callers, built on first use.
 */
#include "console/cells.h"

namespace velloran::console {

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

}  // namespace velloran::console
