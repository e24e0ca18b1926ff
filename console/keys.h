// The key decoder: turns the bytes a terminal sends for key presses into PC key codes
// (console/key_codes.h). It knows the C0 controls, the CSI and SS3 sequences of xterm, VTE,
// tmux/screen, rxvt and the Linux console with their modifier forms, xterm's modifyOtherKeys form,
// the kitty keyboard protocol's disambiguate mode, UTF-8 text (turned into CP437) and bracketed
// paste. A caller may rely on this: a sequence split across reads is still one key; a sequence it
// does not know, and terminal answers (cursor reports, device attributes, focus events), are
// swallowed whole, never seen as Esc followed by letters; the state it keeps stays small whatever
// the input. An Esc is ambiguous until the next byte: the caller calls FlushTimeout when no byte
// has followed for kEscTimeoutMs while EscPending says something is waiting.
#ifndef VELLORAN_CONSOLE_KEYS_H_
#define VELLORAN_CONSOLE_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace velloran::console::keys {

inline constexpr int kEscTimeoutMs = 25;

struct KeyDecoder {
  // The Linux console's shifted function keys: F13-F20 (CSI 25~ ... 34~) are Shift+F1 to F8
  // there, and Shift+F3 to F10 on rxvt.
  bool linux_console = false;

  // Reports for the terminal since it last looked; it clears them itself.
  int dropped_characters = 0;  // typed characters CP437 has no glyph for (or invalid UTF-8)
  int kitty_flags = -1;        // the answer to the kitty query CSI ? u, -1 while none came
  bool device_attributes_seen = false;  // the answer to the DA1 query CSI c

  // What the decoder is in the middle of.
  std::string pending;      // an unfinished sequence or UTF-8 character, at most a few bytes
  bool swallowing = false;  // inside an over-long sequence: skipping to its final byte
  bool in_paste = false;    // between CSI 200~ and CSI 201~
  size_t pasted = 0;        // characters delivered by the current paste
  bool paste_cr = false;    // the last pasted byte was CR, so an LF after it is the same line end
};

// Decodes bytes, appending the keys they complete to out.
void FeedBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyCode>& out);

// Whether bytes are waiting for what follows them (an Esc, a partial sequence or character).
bool EscPending(const KeyDecoder& decoder);

// No byte has followed for kEscTimeoutMs: a lone Esc is the Esc key, ESC O and ESC [ are Alt+O
// and Alt+[, anything longer is dropped.
void FlushTimeout(KeyDecoder& decoder, std::vector<KeyCode>& out);

}  // namespace velloran::console::keys

#endif  // VELLORAN_CONSOLE_KEYS_H_
