// The key decoder: turns the bytes a terminal sends for key presses into PC key codes
// (console/key_codes.h). It knows the C0 controls, the CSI and SS3 sequences of xterm, VTE,
// tmux/screen, rxvt and the Linux console with their modifier forms, xterm's modifyOtherKeys form,
// the kitty keyboard protocol's disambiguate mode, UTF-8 text (turned into CP437) and bracketed
// paste; the key sequences of the terminal's own description can be added to what it knows. A
// caller may rely on this: a sequence split across reads is still one key; a sequence it does not
// know, and terminal answers (cursor reports, device attributes, focus events), are swallowed
// whole, never seen as Esc followed by letters; the state it keeps stays small whatever the input.
// A paste comes as kPasteBegin, its text, kPasteEnd: within it a line end (CR, LF or CR LF) is
// Enter, the first character CP437 lacks is one kNoCharacter (the rest are dropped), and every
// other control, Esc and key sequence is dropped, so a paste can only ever type; every begin is
// followed by an end. Byte 10 outside a paste is kLineFeed, which fields and line inputs take as
// Enter. ⌂ (U+2302) is code 127, a raw byte 127 Backspace.
//
// Use, as with libtermkey: PushBytes whatever was read; when WaitTimeMs() is not negative and no
// byte has come for that long, FlushTimeout. An Esc is ambiguous until the next byte or that
// time-out; a paste whose end never comes ends after a longer silence.
#ifndef VELLORAN_CONSOLE_KEYS_H_
#define VELLORAN_CONSOLE_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "console/terminal_caps.h"

namespace velloran::console::keys {

inline constexpr int kEscTimeoutMs = 25;
// Silence inside a paste after which the paste counts as over although its end never came.
inline constexpr int kPasteTimeoutMs = 2000;

class KeyDecoder {
 public:
  // What the terminal layer acts on besides keys, gathered since it last took them.
  struct Reports {
    int dropped_characters = 0;  // typed characters CP437 has no glyph for (or invalid UTF-8)
    int kitty_flags = -1;        // the answer to the kitty query CSI ? u, -1 while none came
  };

  // The Linux console's shifted function keys: F13-F20 (CSI 25~ ... 34~) are Shift+F1 to F8
  // there, and Shift+F3 to F10 on rxvt.
  void SetLinuxConsole(bool on) { linux_console_ = on; }

  // Adds the terminal's own key sequences (from its terminfo entry) to the built-in table; they
  // take precedence over its meanings while the kitty keyboard protocol is off. Only sequences a
  // key can send are taken: ESC and one more byte, or ESC [ / ESC O and printable bytes.
  void AddSequences(const std::vector<KeySequence>& sequences);

  // The terminal now sends keys in the kitty keyboard protocol, whose meanings then win: the added
  // sequences are set aside (kitty sends F1 as ESC [ P, which st without keypad transmit mode
  // sends for Del).
  void SetKittyKeyboard(bool on) { kitty_keyboard_ = on; }

  // Decodes bytes, appending the keys they complete to out.
  void PushBytes(std::string_view bytes, std::vector<KeyCode>& out);

  // How long after the last byte the caller should call FlushTimeout: kEscTimeoutMs while an Esc
  // or a partial sequence or character waits, kPasteTimeoutMs inside a paste, -1 when nothing
  // waits.
  int WaitTimeMs() const;

  // No byte has followed for WaitTimeMs: a lone Esc is the Esc key, ESC O and ESC [ are Alt+O and
  // Alt+[, anything longer is dropped; inside a paste the paste ends.
  void FlushTimeout(std::vector<KeyCode>& out);

  // Hands over the reports gathered since the last call and clears them.
  Reports TakeReports();

  // Forgets whatever it is in the middle of, as at the start (settings and added sequences stay);
  // an open paste is ended, its kPasteEnd appended to out.
  void Reset(std::vector<KeyCode>& out);

  // The bytes of an unfinished sequence or character it holds: at most a few dozen.
  size_t PendingSize() const { return pending_.size(); }

 private:
  void FreshByte(unsigned char b, std::vector<KeyCode>& out);
  void EscByte(unsigned char b, std::vector<KeyCode>& out);
  void UtfByte(unsigned char b, std::vector<KeyCode>& out);
  void PastedControl(unsigned char b, std::vector<KeyCode>& out);
  void DeliverCharacter(char32_t cp, std::vector<KeyCode>& out);
  void EmitText(char32_t cp, int mods, std::vector<KeyCode>& out);
  void Untypeable(std::vector<KeyCode>& out);
  void DecodeCsi(std::string_view body, int extra_mods, std::vector<KeyCode>& out);
  void DecodeSs3(std::string_view body, int extra_mods, std::vector<KeyCode>& out);
  void KittyKey(int code, int mods, std::vector<KeyCode>& out);
  int TildeKey(int n, int* mods) const;
  bool AddedSequence(std::vector<KeyCode>& out);
  void BeginPaste(std::vector<KeyCode>& out);
  void EndPaste(std::vector<KeyCode>& out);

  bool linux_console_ = false;
  bool kitty_keyboard_ = false;
  std::vector<KeySequence>::const_iterator FirstNotLess(std::string_view bytes) const;
  // Whether bytes are the start of an added sequence, not the whole of one.
  bool BeginsAddedSequence(std::string_view bytes) const;

  // The terminal's own sequences, sorted by their bytes; none begins another.
  std::vector<KeySequence> added_;

  Reports reports_;

  std::string pending_;      // an unfinished sequence or UTF-8 character, at most a few bytes
  bool swallowing_ = false;  // inside an over-long sequence: skipping to its final byte
  bool in_paste_ = false;    // between CSI 200~ and CSI 201~
  size_t pasted_ = 0;        // characters delivered by the current paste
  bool paste_cr_ = false;    // the last pasted byte was CR, so an LF after it is the same line end
  bool paste_untypeable_ = false;  // the paste has had its kNoCharacter
};

}  // namespace velloran::console::keys

#endif  // VELLORAN_CONSOLE_KEYS_H_
