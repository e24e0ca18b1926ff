// What the terminal on the other end can do, read from its terminfo entry (console/terminfo.h),
// with an xterm-like default when TERM names no entry we can use (none, an unknown name, a
// generic type such as "unknown", or a printer). The renderer and the terminal layer decide from
// it how to erase, whether to send colours, cursor shapes and cursor colours, and which key
// sequences join the decoder's built-in table. Every sequence here is finished bytes, ready to
// send. A caller may call ReadTerminalCaps for any number of terminal types in one process; it
// never prints and never ends the process.
#ifndef VELLORAN_CONSOLE_TERMINAL_CAPS_H_
#define VELLORAN_CONSOLE_TERMINAL_CAPS_H_

#include <string>
#include <vector>

#include "console/cursor_shapes.h"
#include "console/key_codes.h"

namespace velloran::console {

// One key capability of the entry: the bytes the terminal sends and the PC key code they mean.
struct KeySequence {
  std::string bytes;
  keys::KeyCode code = keys::kNoKey;
  bool operator==(const KeySequence&) const = default;
};

// How the cursor's shape is set: with the entry's Ss (DECSCUSR, CSI n SP q, in every entry seen)
// or with DECSCUSR where the terminal is known to take it although its entry has no Ss (GNU
// screen 4.9, rxvt-unicode, kitty, mlterm), with the Linux console's own CSI ? n c, or not at all.
enum class CursorShapeStyle { kNone, kDecscusr, kLinuxConsole };

// The member defaults are the built-in xterm-like default.
struct TerminalCaps {
  bool found = false;             // TERM named a usable entry of the database
  bool cursor_addressing = true;  // cup: without it the program cannot draw
  bool back_color_erase = true;   // bce: erased cells take the current background
  int colors = 8;                 // colors; below 8 means monochrome
  // smkx and rmkx, without the keypad's application mode (ESC =, ESC >) unless keypad_application.
  std::string keypad_on = "\x1b[?1h";
  std::string keypad_off = "\x1b[?1l";
  // The keypad is put in application mode, where its keys without Num Lock send ESC O p to y and
  // ESC O n (in keys as the keys they are); elsewhere it stays numeric.
  bool keypad_application = false;
  CursorShapeStyle cursor_shape = CursorShapeStyle::kDecscusr;
  std::string cursor_block{kDecscusrBlock};  // steady block; empty with kNone
  std::string cursor_underline{kDecscusrUnderline};
  std::string cursor_shape_reset{kDecscusrReset};  // the terminal's own shape again
  // Cs/Cr: cursor_colors[c] makes the cursor PC colour c (0-15) as on a PC; cursor_color_reset
  // gives the terminal its own cursor colour back. Both empty where the entry lacks either.
  std::vector<std::string> cursor_colors;
  std::string cursor_color_reset;
  // kf1-kf12, the shifted kf13-kf24 of entries that number them so, khome, kend, kich1, kdch1,
  // kpp, knp, kcbt, the arrows, kent, kbs, the Ctrl forms (kEND5 ...) and the keypad's ka1, ka3,
  // kb2, kc1, kc3 where the entry has them, and the keypad's application codes where it is put in
  // application mode.
  std::vector<KeySequence> keys;
};

// The capabilities of the terminal type term (the value of TERM). An empty or unknown type gives
// the built-in default with found == false.
TerminalCaps ReadTerminalCaps(const std::string& term);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_TERMINAL_CAPS_H_
