// PC key codes as the whole program uses them: a key that produces a character is its CP437 code
// 1-255; a key that produces none is minus its PC scan code. 0 means "no key".
#ifndef VELLORAN_CONSOLE_KEY_CODES_H_
#define VELLORAN_CONSOLE_KEY_CODES_H_

#include <cstdint>

namespace velloran::console::keys {

using KeyCode = int16_t;

inline constexpr KeyCode kNoKey = 0;
inline constexpr KeyCode kBackspace = 8;
inline constexpr KeyCode kTab = 9;
inline constexpr KeyCode kEnter = 13;
inline constexpr KeyCode kCtrlS = 19;
inline constexpr KeyCode kEsc = 27;

inline constexpr KeyCode kShiftTab = -15;
inline constexpr KeyCode kF1 = -59;
inline constexpr KeyCode kF2 = -60;
inline constexpr KeyCode kF3 = -61;
inline constexpr KeyCode kF4 = -62;
inline constexpr KeyCode kF5 = -63;
inline constexpr KeyCode kF6 = -64;
inline constexpr KeyCode kF7 = -65;
inline constexpr KeyCode kF8 = -66;
inline constexpr KeyCode kF9 = -67;
inline constexpr KeyCode kF10 = -68;
inline constexpr KeyCode kHome = -71;
inline constexpr KeyCode kUp = -72;
inline constexpr KeyCode kPgUp = -73;
inline constexpr KeyCode kLeft = -75;
inline constexpr KeyCode kRight = -77;
inline constexpr KeyCode kEnd = -79;
inline constexpr KeyCode kDown = -80;
inline constexpr KeyCode kPgDn = -81;
inline constexpr KeyCode kIns = -82;
inline constexpr KeyCode kDel = -83;
inline constexpr KeyCode kCtrlLeft = -115;
inline constexpr KeyCode kCtrlRight = -116;
inline constexpr KeyCode kCtrlEnd = -117;
inline constexpr KeyCode kCtrlPgDn = -118;
inline constexpr KeyCode kCtrlHome = -119;
inline constexpr KeyCode kF11 = -133;
inline constexpr KeyCode kF12 = -134;

// Modified keys, by their PC scan codes. Shift+F1 to F10 are -84 to -93, Ctrl+F1 to F10 -94 to
// -103, Alt+F1 to F10 -104 to -113; Alt+letters are minus the scan code of the letter.
inline constexpr KeyCode kShiftF1 = -84;
inline constexpr KeyCode kCtrlF1 = -94;
inline constexpr KeyCode kAltF1 = -104;
inline constexpr KeyCode kCtrlPgUp = -132;
inline constexpr KeyCode kCtrlUp = -141;
inline constexpr KeyCode kCtrlDown = -145;
inline constexpr KeyCode kAltUp = -152;
inline constexpr KeyCode kAltLeft = -155;
inline constexpr KeyCode kAltRight = -157;
inline constexpr KeyCode kAltDown = -160;

}  // namespace velloran::console::keys

#endif  // VELLORAN_CONSOLE_KEY_CODES_H_
