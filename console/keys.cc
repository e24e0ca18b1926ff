#include "console/keys.h"

#include <algorithm>
#include <cstdint>

#include "console/cp437.h"

namespace velloran::console::keys {
namespace {

constexpr char kEscByte = '\x1b';
// Longer sequences are not keys; the rest of one is skipped without being kept.
constexpr size_t kMaxSequence = 40;
// A paste longer than this is cut: the rest would only fill the key queue.
constexpr size_t kPasteLimit = 65536;

enum Mods { kShift = 1, kAlt = 2, kCtrl = 4 };

// The keys without a character.
enum Named {
  kKeyUp,
  kKeyDown,
  kKeyLeft,
  kKeyRight,
  kKeyHome,
  kKeyEnd,
  kKeyPgUp,
  kKeyPgDn,
  kKeyIns,
  kKeyDel,
  kKeyCenter,
  kKeyF1,  // F1 to F12 follow in order
  kNamedCount = kKeyF1 + 12,
};

// PC codes of each named key: plain, Shift, Ctrl, Alt. Shift leaves the grey keys as they are.
struct NamedCodes {
  KeyCode plain, shift, ctrl, alt;
};

NamedCodes CodesOf(int key) {
  static constexpr NamedCodes kMoves[] = {
      {-72, -72, -141, -152},  // Up
      {-80, -80, -145, -160},  // Down
      {-75, -75, -115, -155},  // Left
      {-77, -77, -116, -157},  // Right
      {-71, -71, -119, -151},  // Home
      {-79, -79, -117, -159},  // End
      {-73, -73, -132, -153},  // PgUp
      {-81, -81, -118, -161},  // PgDn
      {-82, -82, -146, -162},  // Ins
      {-83, -83, -147, -163},  // Del
      {-76, -76, -143, -76},   // the keypad's centre key
  };
  if (key < kKeyF1) return kMoves[key];
  int n = key - kKeyF1 + 1;
  if (n <= 10) {
    return {static_cast<KeyCode>(-(58 + n)), static_cast<KeyCode>(-(83 + n)),
            static_cast<KeyCode>(-(93 + n)), static_cast<KeyCode>(-(103 + n))};
  }
  int k = n - 11;  // F11 or F12
  return {static_cast<KeyCode>(-(133 + k)), static_cast<KeyCode>(-(135 + k)),
          static_cast<KeyCode>(-(137 + k)), static_cast<KeyCode>(-(139 + k))};
}

// The PC BIOS gives Alt the first say, then Ctrl, then Shift.
KeyCode NamedKey(int key, int mods) {
  NamedCodes c = CodesOf(key);
  if (mods & kAlt) return c.alt;
  if (mods & kCtrl) return c.ctrl;
  if (mods & kShift) return c.shift;
  return c.plain;
}

// The PC scan code of the key that types ch on a US keyboard, for Alt+key; 0 when none.
int ScanCodeOf(char32_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kRowStart[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      if (static_cast<char32_t>(kRows[r][i]) == ch) return kRowStart[r] + i;
    }
  }
  // Alt+1 to Alt+9, Alt+0, Alt+- and Alt+= are 120 to 131; shifted symbols share their key.
  static constexpr std::string_view kDigitRow = "1234567890-=";
  static constexpr std::string_view kShiftedDigitRow = "!@#$%^&*()_+";
  static constexpr std::string_view kPunct = "[{]};:'\"`~\\|,<.>/?";
  static constexpr int kPunctScan[] = {26, 26, 27, 27, 39, 39, 40, 40, 41,
                                       41, 43, 43, 51, 51, 52, 52, 53, 53};
  if (ch >= 0x80) return 0;
  char c = static_cast<char>(ch);
  if (size_t i = kDigitRow.find(c); i != std::string_view::npos) return 120 + static_cast<int>(i);
  if (size_t i = kShiftedDigitRow.find(c); i != std::string_view::npos)
    return 120 + static_cast<int>(i);
  if (size_t i = kPunct.find(c); i != std::string_view::npos) return kPunctScan[i];
  return 0;
}

// A key that has a character (a code point, or a C0 control) with modifiers. kNoKey means the
// combination gives nothing; *unmapped is set when the character itself has no CP437 glyph.
KeyCode TextKey(char32_t cp, int mods, bool* unmapped) {
  bool alt = mods & kAlt, ctrl = mods & kCtrl, shift = mods & kShift;
  switch (cp) {
    case 13:
      return alt ? -28 : ctrl ? 10 : kEnter;
    case 9:
      return alt ? -165 : ctrl ? -148 : shift ? kShiftTab : kTab;
    case 8:
    case 127:
      return alt ? -14 : ctrl ? 127 : kBackspace;
    case 27:
      return alt ? -1 : kEsc;
    case ' ':
      return ' ';
    default:
      break;
  }
  if (alt) {
    // ESC followed by Ctrl+letter is Alt+Ctrl+letter: the BIOS reports the Alt key.
    char32_t base = cp >= 1 && cp <= 26 ? cp + 'a' - 1 : cp;
    if (int scan = ScanCodeOf(base)) return static_cast<KeyCode>(-scan);
    if (cp < 0x80) return kNoKey;
  } else if (ctrl) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return static_cast<KeyCode>(cp & 31);
    switch (cp) {
      case '[':
        return 27;
      case '\\':
        return 28;
      case ']':
        return 29;
      case '^':
      case '6':
        return 30;
      case '_':
      case '-':
        return 31;
      case '?':
        return 127;
      default:
        return kNoKey;
    }
  }
  if (cp < 0x20) return static_cast<KeyCode>(cp);
  if (shift && cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
  int byte = cp437::FromUnicode(cp);
  // A glyph that stands for a control byte would act as a control key; it is not typeable.
  if (byte < 0x20 || byte == 0x7F) {
    *unmapped = true;
    return kNoKey;
  }
  return static_cast<KeyCode>(byte);
}

// The modifier parameter of xterm and kitty: 1 + Shift 1, Alt 2, Ctrl 4, Super/Meta 8, Meta 32;
// the lock bits (64, 128) mean nothing here. Meta and Super count as Alt.
int ModsOf(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  int mods = 0;
  if (bits & 1) mods |= kShift;
  if (bits & (2 | 8 | 32)) mods |= kAlt;
  if (bits & 4) mods |= kCtrl;
  return mods;
}

struct Params {
  int value[4] = {};
  int count = 0;  // given parameters, an empty one counting as 0
  bool overflow = false;
  int at(int i, int fallback) const { return i < count && value[i] > 0 ? value[i] : fallback; }
};

// Reads "1;5" or "57399;3:1": the first sub-parameter of each parameter counts.
Params ParseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  p.count = 1;
  bool sub = false;
  for (char c : text) {
    if (c == ';') {
      if (p.count == 4) {
        p.overflow = true;
        return p;
      }
      ++p.count;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (sub) continue;
      int& v = p.value[p.count - 1];
      v = std::min(v * 10 + (c - '0'), 1 << 22);
    } else {
      p.overflow = true;
    }
  }
  return p;
}

void Emit(KeyCode key, std::vector<KeyCode>& out) {
  if (key != kNoKey) out.push_back(key);
}

void EmitText(KeyDecoder& d, char32_t cp, int mods, std::vector<KeyCode>& out) {
  bool unmapped = false;
  KeyCode key = TextKey(cp, mods, &unmapped);
  if (unmapped) ++d.dropped_characters;
  Emit(key, out);
}

// The CSI n ~ keys of VT220, xterm, VTE, tmux, screen, rxvt, kitty and the Linux console.
int TildeKey(const KeyDecoder& d, int n, int* mods) {
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyIns;
    case 3:
      return kKeyDel;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPgUp;
    case 6:
      return kKeyPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kKeyF1 + n - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kKeyF1 + 5 + n - 17;
    case 23:
      return kKeyF1 + 10;
    case 24:
      return kKeyF1 + 11;
    default:
      break;
  }
  // F13-F20: shifted function keys.
  static constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kShifted[i] == n) {
      *mods |= kShift;
      return kKeyF1 + i + (d.linux_console ? 0 : 2);
    }
  }
  return -1;
}

// Kitty's own numbers for the keypad keys (57399 KP_0 to 57427 KP_BEGIN).
void KittyKeypad(KeyDecoder& d, int code, int mods, std::vector<KeyCode>& out) {
  static constexpr std::string_view kText = "0123456789./*-+\r=,";
  static constexpr int kMoves[] = {kKeyLeft, kKeyRight, kKeyUp,  kKeyDown, kKeyPgUp,  kKeyPgDn,
                                   kKeyHome, kKeyEnd,   kKeyIns, kKeyDel,  kKeyCenter};
  size_t i = code - 57399;
  if (i < kText.size()) {
    EmitText(d, static_cast<unsigned char>(kText[i]), mods, out);
  } else if (i - kText.size() < std::size(kMoves)) {
    Emit(NamedKey(kMoves[i - kText.size()], mods), out);
  }
}

void KittyKey(KeyDecoder& d, int code, int mods, std::vector<KeyCode>& out) {
  if (code >= 57399 && code <= 57427) {
    KittyKeypad(d, code, mods, out);
  } else if (code > 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF) &&
             !(code >= 0xE000 && code <= 0xF8FF)) {
    // Kitty's private-use numbers are lock and modifier keys and the like: nothing to report.
    EmitText(d, static_cast<char32_t>(code), mods, out);
  }
}

// A complete CSI sequence: body holds what follows ESC [ (parameters, intermediates, final).
void DecodeCsi(KeyDecoder& d, std::string_view body, int extra_mods, std::vector<KeyCode>& out) {
  char final_byte = body.back();
  std::string_view inner = body.substr(0, body.size() - 1);
  if (!inner.empty() && inner[0] >= '<' && inner[0] <= '?') {
    // Private answers: the kitty flags (CSI ? flags u) and DA1 (CSI ? ... c). Others swallowed.
    if (inner[0] == '?' && final_byte == 'u') {
      d.kitty_flags = ParseParams(inner.substr(1)).at(0, 0);
    } else if (inner[0] == '?' && final_byte == 'c') {
      d.device_attributes_seen = true;
    }
    return;
  }
  Params p = ParseParams(inner);
  if (p.overflow) return;
  int mods = extra_mods;
  switch (final_byte) {
    case '~': {
      int n = p.at(0, 0);
      if (n == 200) {
        d.in_paste = true;
        d.pasted = 0;
        d.paste_cr = false;
        return;
      }
      if (n == 27 && p.count == 3) {  // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
        KittyKey(d, p.at(2, 0), mods | ModsOf(p.at(1, 1)), out);
        return;
      }
      mods |= ModsOf(p.at(1, 1));
      int key = TildeKey(d, n, &mods);
      if (key >= 0) Emit(NamedKey(key, mods), out);
      return;
    }
    case '^':
    case '$':
    case '@': {  // rxvt: Ctrl, Shift, Ctrl+Shift
      if (p.count != 1) return;
      mods |= final_byte == '^' ? kCtrl : final_byte == '$' ? kShift : kCtrl | kShift;
      int key = TildeKey(d, p.at(0, 0), &mods);
      if (key >= 0) Emit(NamedKey(key, mods), out);
      return;
    }
    case 'u':
      KittyKey(d, p.at(0, 0), mods | ModsOf(p.at(1, 1)), out);
      return;
    case 'Z':
      Emit(mods & kAlt ? static_cast<KeyCode>(-165) : kShiftTab, out);
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift+arrows
      if (p.count != 0) return;
      Emit(NamedKey(final_byte == 'a'   ? kKeyUp
                    : final_byte == 'b' ? kKeyDown
                    : final_byte == 'c' ? kKeyRight
                                        : kKeyLeft,
                    mods | kShift),
           out);
      return;
    default:
      break;
  }
  static constexpr std::string_view kLetters = "ABCDEFGHPQRS";
  static constexpr int kLetterKeys[] = {kKeyUp,     kKeyDown,   kKeyRight,  kKeyLeft,
                                        kKeyCenter, kKeyEnd,    kKeyCenter, kKeyHome,
                                        kKeyF1,     kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3};
  size_t letter = kLetters.find(final_byte);
  if (letter == std::string_view::npos) return;  // focus events, unknown finals
  // CSI 1 ; mods X, or CSI mods X of older terminals. Two parameters not led by 1 are a cursor
  // position report (CSI row ; column R) or nothing a keyboard sends.
  if (p.count == 2) {
    if (p.at(0, 1) != 1) return;
    mods |= ModsOf(p.at(1, 1));
  } else if (p.count == 1) {
    mods |= ModsOf(p.at(0, 1));
  } else if (p.count > 2) {
    return;
  }
  Emit(NamedKey(kLetterKeys[letter], mods), out);
}

// A complete SS3 sequence (ESC O, optional modifier digits, final).
void DecodeSs3(KeyDecoder& d, std::string_view body, int extra_mods, std::vector<KeyCode>& out) {
  char final_byte = body.back();
  Params p = ParseParams(body.substr(0, body.size() - 1));
  if (p.overflow) return;
  int mods = extra_mods | (p.count > 0 ? ModsOf(p.at(p.count - 1, 1)) : 0);
  static constexpr std::string_view kLetters = "ABCDEFHPQRS";
  static constexpr int kLetterKeys[] = {kKeyUp,     kKeyDown,   kKeyRight, kKeyLeft,
                                        kKeyCenter, kKeyEnd,    kKeyHome,  kKeyF1,
                                        kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3};
  if (size_t i = kLetters.find(final_byte); i != std::string_view::npos) {
    Emit(NamedKey(kLetterKeys[i], mods), out);
    return;
  }
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt: Ctrl+arrows
    static constexpr int kArrows[] = {kKeyUp, kKeyDown, kKeyRight, kKeyLeft};
    Emit(NamedKey(kArrows[final_byte - 'a'], mods | kCtrl), out);
    return;
  }
  // The keypad in application mode.
  static constexpr std::string_view kKeypad = "pqrstuvwxyjklmnoXM";
  static constexpr std::string_view kKeypadText = "0123456789*+,-./=\r";
  if (size_t i = kKeypad.find(final_byte); i != std::string_view::npos) {
    EmitText(d, static_cast<unsigned char>(kKeypadText[i]), mods, out);
  }
}

void FreshByte(KeyDecoder& d, unsigned char b, std::vector<KeyCode>& out);

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot lead.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool ValidSecond(unsigned char lead, unsigned char b) {
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xED) return b >= 0x80 && b <= 0x9F;  // no surrogates
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return b >= 0x80 && b <= 0xBF;
}

void DeliverCharacter(KeyDecoder& d, char32_t cp, std::vector<KeyCode>& out) {
  if (d.in_paste && d.pasted++ >= kPasteLimit) return;
  EmitText(d, cp, 0, out);
}

void UtfByte(KeyDecoder& d, unsigned char b, std::vector<KeyCode>& out) {
  auto lead = static_cast<unsigned char>(d.pending[0]);
  bool fits = d.pending.size() == 1 ? ValidSecond(lead, b) : (b & 0xC0) == 0x80;
  if (!fits) {
    ++d.dropped_characters;
    d.pending.clear();
    FreshByte(d, b, out);
    return;
  }
  d.pending += static_cast<char>(b);
  if (d.pending.size() < Utf8Length(lead)) return;
  char32_t cp = lead & (0x7F >> d.pending.size());
  for (size_t i = 1; i < d.pending.size(); ++i) cp = (cp << 6) | (d.pending[i] & 0x3F);
  d.pending.clear();
  DeliverCharacter(d, cp, out);
}

// A pasted control: line ends become Enter (CR LF counting once), Tab stays, others are dropped
// so that a paste cannot press Esc, Ctrl+S or the like.
void PastedControl(KeyDecoder& d, unsigned char b, std::vector<KeyCode>& out) {
  bool after_cr = d.paste_cr;
  d.paste_cr = b == '\r';
  if (d.pasted >= kPasteLimit) return;
  if (b == '\r' || (b == '\n' && !after_cr)) {
    ++d.pasted;
    out.push_back(kEnter);
  } else if (b == '\t') {
    ++d.pasted;
    out.push_back(kTab);
  }
}

void FreshByte(KeyDecoder& d, unsigned char b, std::vector<KeyCode>& out) {
  if (b == kEscByte) {
    d.pending.assign(1, kEscByte);
    return;
  }
  if (d.in_paste && (b < 0x20 || b == 0x7F)) {
    PastedControl(d, b, out);
    return;
  }
  d.paste_cr = false;
  if (b == '\n') {
    out.push_back(kEnter);
  } else if (b == 0x7F) {
    out.push_back(kBackspace);
  } else if (b < 0x80) {
    if (b != 0) DeliverCharacter(d, b, out);  // NUL (Ctrl+Space, Ctrl+@) gives no key
  } else if (Utf8Length(b) != 0) {
    d.pending.assign(1, static_cast<char>(b));
  } else {
    ++d.dropped_characters;
  }
}

// A byte after ESC, ESC ESC, or a part of a CSI or SS3 sequence.
void EscByte(KeyDecoder& d, unsigned char b, std::vector<KeyCode>& out) {
  std::string& p = d.pending;
  bool doubled = p.size() >= 2 && p[1] == kEscByte;  // ESC ESC [ ...: rxvt's Alt prefix
  int alt = doubled ? kAlt : 0;
  size_t start = doubled ? 1 : 0;     // where the sequence's own ESC is
  bool bare = p.size() == start + 1;  // nothing after that ESC yet
  if (bare) {
    if (b == '[' || b == 'O') {
      p += static_cast<char>(b);
      return;
    }
    if (doubled) {  // ESC ESC x: an Esc, then the rest as if it came alone
      out.push_back(kEsc);
      p.assign(1, kEscByte);
      EscByte(d, b, out);
      return;
    }
    if (b == kEscByte) {
      p += kEscByte;
      return;
    }
    p.clear();
    // An Esc inside pasted text is not a key; Alt with a non-ASCII character is the character.
    if (d.in_paste || b >= 0x80) {
      FreshByte(d, b, out);
    } else {
      EmitText(d, b == '\n' ? U'\r' : static_cast<char32_t>(b), kAlt, out);
    }
    return;
  }
  // Inside a sequence. A control or a non-ASCII byte breaks it off: the part is dropped and the
  // byte counts on its own, so broken input costs one key at most.
  if (b < 0x20 || b >= 0x7F) {
    p.clear();
    if (b == kEscByte) {
      p.assign(1, kEscByte);
    } else {
      FreshByte(d, b, out);
    }
    return;
  }
  p += static_cast<char>(b);
  bool csi = p[start + 1] == '[';
  std::string_view rest = std::string_view(p).substr(start + 2);
  bool complete = b >= 0x40 && b <= 0x7E;
  if (csi && rest.size() == 1 && b == '[') complete = false;  // Linux console: ESC [ [ A
  if (csi && b == '$' && rest.size() > 1 &&
      rest.substr(0, rest.size() - 1).find_first_not_of("0123456789") == std::string_view::npos) {
    complete = true;  // rxvt's Shift form, CSI n $
  }
  if (!complete) {
    if (p.size() > kMaxSequence) {
      p.clear();
      d.swallowing = true;
    }
    return;
  }
  std::string body_copy(rest);
  p.clear();
  if (d.in_paste && !(csi && body_copy == "201~")) d.in_paste = false;
  if (!csi) {
    DecodeSs3(d, body_copy, alt, out);
  } else if (body_copy.size() == 2 && body_copy[0] == '[') {
    if (b >= 'A' && b <= 'E') out.push_back(NamedKey(kKeyF1 + (b - 'A'), alt));
  } else if (body_copy == "201~") {
    d.in_paste = false;
  } else {
    DecodeCsi(d, body_copy, alt, out);
  }
}

}  // namespace

void FeedBytes(KeyDecoder& d, std::string_view bytes, std::vector<KeyCode>& out) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (d.swallowing) {
      if (b >= 0x20 && b < 0x7F) {
        if (b >= 0x40) d.swallowing = false;
        continue;
      }
      d.swallowing = false;
    }
    if (d.pending.empty()) {
      FreshByte(d, b, out);
    } else if (d.pending[0] == kEscByte) {
      EscByte(d, b, out);
    } else {
      UtfByte(d, b, out);
    }
  }
}

bool EscPending(const KeyDecoder& d) { return !d.pending.empty() || d.swallowing; }

void FlushTimeout(KeyDecoder& d, std::vector<KeyCode>& out) {
  d.swallowing = false;
  std::string p;
  p.swap(d.pending);
  if (p.empty()) return;
  if (p[0] != kEscByte) {
    ++d.dropped_characters;  // a character cut short
    return;
  }
  d.in_paste = false;
  bool doubled = p.size() >= 2 && p[1] == kEscByte;
  std::string_view body = std::string_view(p).substr(doubled ? 1 : 0);
  if (doubled) out.push_back(kEsc);
  if (body.size() == 1) {
    out.push_back(kEsc);
  } else if (body.size() == 2) {
    EmitText(d, static_cast<unsigned char>(body[1]), kAlt, out);  // Alt+[ or Alt+O
  }
}

}  // namespace velloran::console::keys
