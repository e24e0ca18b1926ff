// PC key codes as the whole program uses them: a key that produces a character is its CP437 code
// 1-255; a key that produces none is minus its PC scan code. 0 means "no key". Every code the
// program names is named here, and nowhere else; the few codes outside -255..255 are not PC keys
// but what a terminal adds (a character that cannot be typed, the two marks around a paste).
#ifndef VELLORAN_CONSOLE_KEY_CODES_H_
#define VELLORAN_CONSOLE_KEY_CODES_H_

#include <cstdint>

namespace velloran::console::keys {

using KeyCode = int16_t;

inline constexpr KeyCode kNoKey = 0;

// Keys with a character.
inline constexpr KeyCode kBackspace = 8;
inline constexpr KeyCode kTab = 9;
// Byte 10, LF: Ctrl+J, Ctrl+Enter, and keypad Enter in some terminals (alacritty; tmux's KPEnter),
// which no terminal lets a user tell apart. A field and a line input take it as Enter.
inline constexpr KeyCode kLineFeed = 10;
inline constexpr KeyCode kEnter = 13;
inline constexpr KeyCode kCtrlS = 19;
inline constexpr KeyCode kEsc = 27;
inline constexpr KeyCode kCtrlBackspace = 127;  // also ⌂, CP437's glyph for 127
inline constexpr KeyCode kAlpha = 224;          // α: never typed into a field (see kNoCharacter)

// Whether a key ends a field or a line input as Enter does.
constexpr bool IsEnter(KeyCode key) { return key == kEnter || key == kLineFeed; }

// Keys without a character, unmodified.
inline constexpr KeyCode kAltEsc = -1;
inline constexpr KeyCode kAltBackspace = -14;
inline constexpr KeyCode kShiftTab = -15;
inline constexpr KeyCode kAltEnter = -28;
inline constexpr KeyCode kF1 = -59;  // F1 to F10 are -59 to -68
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
inline constexpr KeyCode kCenter = -76;  // the keypad's 5 without Num Lock
inline constexpr KeyCode kRight = -77;
inline constexpr KeyCode kEnd = -79;
inline constexpr KeyCode kDown = -80;
inline constexpr KeyCode kPgDn = -81;
inline constexpr KeyCode kIns = -82;
inline constexpr KeyCode kDel = -83;
inline constexpr KeyCode kF11 = -133;
inline constexpr KeyCode kF12 = -134;

// Function keys with Shift, Ctrl and Alt: F1 to F10 count down from the F1 code of each row.
inline constexpr KeyCode kShiftF1 = -84;
inline constexpr KeyCode kCtrlF1 = -94;
inline constexpr KeyCode kAltF1 = -104;
inline constexpr KeyCode kShiftF11 = -135;
inline constexpr KeyCode kShiftF12 = -136;
inline constexpr KeyCode kCtrlF11 = -137;
inline constexpr KeyCode kCtrlF12 = -138;
inline constexpr KeyCode kAltF11 = -139;
inline constexpr KeyCode kAltF12 = -140;

// The grey keys with Ctrl and Alt (Shift leaves them as they are).
inline constexpr KeyCode kCtrlLeft = -115;
inline constexpr KeyCode kCtrlRight = -116;
inline constexpr KeyCode kCtrlEnd = -117;
inline constexpr KeyCode kCtrlPgDn = -118;
inline constexpr KeyCode kCtrlHome = -119;
inline constexpr KeyCode kCtrlPgUp = -132;
inline constexpr KeyCode kCtrlUp = -141;
inline constexpr KeyCode kCtrlCenter = -143;
inline constexpr KeyCode kCtrlDown = -145;
inline constexpr KeyCode kCtrlIns = -146;
inline constexpr KeyCode kCtrlDel = -147;
inline constexpr KeyCode kCtrlTab = -148;
inline constexpr KeyCode kAltHome = -151;
inline constexpr KeyCode kAltUp = -152;
inline constexpr KeyCode kAltPgUp = -153;
inline constexpr KeyCode kAltLeft = -155;
inline constexpr KeyCode kAltRight = -157;
inline constexpr KeyCode kAltEnd = -159;
inline constexpr KeyCode kAltDown = -160;
inline constexpr KeyCode kAltPgDn = -161;
inline constexpr KeyCode kAltIns = -162;
inline constexpr KeyCode kAltDel = -163;
inline constexpr KeyCode kAltTab = -165;

// Alt with a letter, digit or symbol is minus the scan code of its key: the letter rows start at
// these scan codes (q, a and z), the digit row 1 to 0, -, = gives 120 to 131.
inline constexpr int kScanQ = 16;
inline constexpr int kScanA = 30;
inline constexpr int kScanZ = 44;
inline constexpr int kScanAlt1 = 120;

// Not PC keys. kNoCharacter: a key that brings no character the program may take (α, whose CP437
// code E0h the PC keyboard reserves for its extended keys, or a pasted character CP437 lacks); it
// means nothing anywhere. kPasteBegin and kPasteEnd enclose the keys of a paste, which are text
// only: a layer that drops keys must pass these two on.
inline constexpr KeyCode kNoCharacter = -256;
inline constexpr KeyCode kPasteBegin = -257;
inline constexpr KeyCode kPasteEnd = -258;

}  // namespace velloran::console::keys

#endif  // VELLORAN_CONSOLE_KEY_CODES_H_
