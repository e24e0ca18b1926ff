/*
 * Holds the process's one Screen, built on the first call.
 */
#include "console/screen.h"

namespace velloran::console {

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

}  // namespace velloran::console
