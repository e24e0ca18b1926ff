// What the terminal on the other end can do, read from its terminfo entry through the system's
// terminfo library (libtinfo), with an xterm-like default when TERM names no entry. The renderer
// and the terminal layer decide from it how to erase, whether to send colours and cursor shapes,
// and which key sequences join the decoder's built-in table.
#ifndef VELLORAN_CONSOLE_TERMINAL_CAPS_H_
#define VELLORAN_CONSOLE_TERMINAL_CAPS_H_

#include <string>
#include <vector>

#include "console/key_codes.h"

namespace velloran::console {

// One key capability of the entry: the bytes the terminal sends and the PC key code they mean.
struct KeySequence {
  std::string bytes;
  keys::KeyCode code = keys::kNoKey;
};

struct TerminalCaps {
  bool found = false;               // TERM named an entry of the database
  bool cursor_addressing = true;    // cup: without it the program cannot draw
  bool back_color_erase = true;     // bce (or a multiplexer known to fill with the background)
  int colors = 8;                   // colors; below 8 means monochrome
  std::string keypad_on;            // smkx
  std::string keypad_off;           // rmkx
  std::vector<KeySequence> keys;    // kf1-kf12, khome, kend, kich1, kdch1, kpp, knp, kcbt, ...
};

// The capabilities of the terminal type term (the value of TERM; empty or unknown gives the
// built-in xterm-like default with found == false).
TerminalCaps ReadTerminalCaps(const std::string& term);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_TERMINAL_CAPS_H_
