#include "console/keys.h"

#include <algorithm>
#include <cstdint>

#include "base/cp437.h"
#include "base/utf8.h"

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
  static constexpr NamedCodes kGreyKeys[] = {
      {kUp, kUp, kCtrlUp, kAltUp},
      {kDown, kDown, kCtrlDown, kAltDown},
      {kLeft, kLeft, kCtrlLeft, kAltLeft},
      {kRight, kRight, kCtrlRight, kAltRight},
      {kHome, kHome, kCtrlHome, kAltHome},
      {kEnd, kEnd, kCtrlEnd, kAltEnd},
      {kPgUp, kPgUp, kCtrlPgUp, kAltPgUp},
      {kPgDn, kPgDn, kCtrlPgDn, kAltPgDn},
      {kIns, kIns, kCtrlIns, kAltIns},
      {kDel, kDel, kCtrlDel, kAltDel},
      {kCenter, kCenter, kCtrlCenter, kCenter},
  };
  if (key < kKeyF1) return kGreyKeys[key];
  int n = key - kKeyF1;  // 0 for F1
  if (n < 10) {
    auto nth = [n](KeyCode f1) { return static_cast<KeyCode>(f1 - n); };
    return {nth(kF1), nth(kShiftF1), nth(kCtrlF1), nth(kAltF1)};
  }
  if (n == 10) return {kF11, kShiftF11, kCtrlF11, kAltF11};
  return {kF12, kShiftF12, kCtrlF12, kAltF12};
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
  static constexpr int kRowStart[] = {kScanQ, kScanA, kScanZ};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      if (static_cast<char32_t>(kRows[r][i]) == ch) return kRowStart[r] + i;
    }
  }
  // Alt+1 to Alt+9, Alt+0, Alt+- and Alt+= follow one another; shifted symbols share their key.
  static constexpr std::string_view kDigitRow = "1234567890-=";
  static constexpr std::string_view kShiftedDigitRow = "!@#$%^&*()_+";
  static constexpr std::string_view kPunct = "[{]};:'\"`~\\|,<.>/?";
  static constexpr int kPunctScan[] = {26, 26, 27, 27, 39, 39, 40, 40, 41,
                                       41, 43, 43, 51, 51, 52, 52, 53, 53};
  if (ch >= 0x80) return 0;
  char c = static_cast<char>(ch);
  if (size_t i = kDigitRow.find(c); i != std::string_view::npos) {
    return kScanAlt1 + static_cast<int>(i);
  }
  if (size_t i = kShiftedDigitRow.find(c); i != std::string_view::npos) {
    return kScanAlt1 + static_cast<int>(i);
  }
  if (size_t i = kPunct.find(c); i != std::string_view::npos) return kPunctScan[i];
  return 0;
}

// A key that has a character (a code point, or a C0 control) with modifiers. kNoKey means the
// combination gives nothing; *unmapped is set when the character itself has no CP437 glyph.
KeyCode TextKey(char32_t cp, int mods, bool* unmapped) {
  bool alt = mods & kAlt, ctrl = mods & kCtrl, shift = mods & kShift;
  switch (cp) {
    case kEnter:
      return alt ? kAltEnter : ctrl ? kLineFeed : kEnter;
    case kTab:
      return alt ? kAltTab : ctrl ? kCtrlTab : shift ? kShiftTab : kTab;
    case kBackspace:
    case kCtrlBackspace:
      return alt ? kAltBackspace : ctrl ? kCtrlBackspace : kBackspace;
    case kEsc:
      return alt ? kAltEsc : kEsc;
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
    // The symbols whose Ctrl form is a C0 control, as on the PC (Ctrl+6 and Ctrl+- for ^ and _).
    switch (cp) {
      case '[':
      case '\\':
      case ']':
      case '^':
      case '_':
        return static_cast<KeyCode>(cp & 0x1F);
      case '6':
        return '^' & 0x1F;
      case '-':
        return '_' & 0x1F;
      case '?':
        return kCtrlBackspace;
      default:
        return kNoKey;
    }
  }
  if (cp < 0x20) return static_cast<KeyCode>(cp);
  if (shift && cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
  int byte = cp437::FromUnicode(cp);
  // A glyph that stands for a control byte would act as a control key; it is not typeable. ⌂
  // is: its code 127 is typed, as on the PC (a raw byte 127 from the terminal is Backspace).
  if (byte < 0x20) {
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

// Whether an entry's key string is one this decoder can find in a byte stream: ESC and one more
// byte (the Linux console's ESC Tab), or ESC [ or ESC O, printable bytes and a final byte.
bool UsableSequence(std::string_view b) {
  if (b.size() < 2 || b.size() > kMaxSequence || b[0] != kEscByte) return false;
  if (b.find(kEscByte, 1) != std::string_view::npos) return false;
  bool introducer = b[1] == '[' || b[1] == 'O';
  if (b.size() == 2) return !introducer && static_cast<unsigned char>(b[1]) < 0x80;
  if (!introducer) return false;
  for (char c : b.substr(2)) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  char last = b.back();
  return (last >= 0x40 && last <= 0x7E) || last == '$';
}

}  // namespace

void KeyDecoder::AddSequences(const std::vector<KeySequence>& sequences) {
  for (const KeySequence& s : sequences) {
    if (s.code != kNoKey && UsableSequence(s.bytes)) added_.push_back(s);
  }
  // Sorted once, so that a look-up is a binary search; the first of equal sequences counts.
  std::stable_sort(added_.begin(), added_.end(),
                   [](const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; });
  auto same =
      std::unique(added_.begin(), added_.end(),
                  [](const KeySequence& a, const KeySequence& b) { return a.bytes == b.bytes; });
  added_.erase(same, added_.end());
  // A sequence that begins another could not be told from it in time: the shorter is left out.
  // In sorted order whatever begins with a sequence follows it at once.
  std::vector<KeySequence> kept;
  for (size_t i = 0; i < added_.size(); ++i) {
    if (i + 1 < added_.size() && added_[i + 1].bytes.starts_with(added_[i].bytes)) continue;
    kept.push_back(std::move(added_[i]));
  }
  added_ = std::move(kept);
}

// The first added sequence not less than bytes.
std::vector<KeySequence>::const_iterator KeyDecoder::FirstNotLess(std::string_view bytes) const {
  return std::lower_bound(added_.begin(), added_.end(), bytes,
                          [](const KeySequence& a, std::string_view b) { return a.bytes < b; });
}

bool KeyDecoder::BeginsAddedSequence(std::string_view bytes) const {
  auto at = FirstNotLess(bytes);
  return at != added_.end() && at->bytes.size() > bytes.size() && at->bytes.starts_with(bytes);
}

KeyDecoder::Reports KeyDecoder::TakeReports() {
  Reports taken = reports_;
  reports_ = Reports{};
  return taken;
}

void KeyDecoder::BeginPaste(std::vector<KeyCode>& out) {
  if (in_paste_) return;
  in_paste_ = true;
  pasted_ = 0;
  paste_cr_ = false;
  paste_untypeable_ = false;
  out.push_back(kPasteBegin);
}

void KeyDecoder::EndPaste(std::vector<KeyCode>& out) {
  if (!in_paste_) return;
  in_paste_ = false;
  out.push_back(kPasteEnd);
}

// A character nothing can type: reported for a bell, or inside a paste one kNoCharacter for the
// whole paste, so that the program beeps once however much of it there is.
void KeyDecoder::Untypeable(std::vector<KeyCode>& out) {
  if (!in_paste_) {
    ++reports_.dropped_characters;
  } else if (!paste_untypeable_) {
    paste_untypeable_ = true;
    out.push_back(kNoCharacter);
  }
}

void KeyDecoder::EmitText(char32_t cp, int mods, std::vector<KeyCode>& out) {
  bool unmapped = false;
  KeyCode key = TextKey(cp, mods, &unmapped);
  if (unmapped) Untypeable(out);
  Emit(key, out);
}

// The CSI n ~ keys of VT220, xterm, VTE, tmux, screen, rxvt, kitty and the Linux console.
int KeyDecoder::TildeKey(int n, int* mods) const {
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
      return kKeyF1 + i + (linux_console_ ? 0 : 2);
    }
  }
  return -1;
}

// Kitty's own numbers: the keypad keys (57399 KP_0 to 57427 KP_BEGIN), then any code point.
void KeyDecoder::KittyKey(int code, int mods, std::vector<KeyCode>& out) {
  static constexpr int kKeypadFirst = 57399;
  static constexpr std::string_view kKeypadText = "0123456789./*-+\r=,";
  static constexpr int kKeypadMoves[] = {kKeyLeft, kKeyRight, kKeyUp,    kKeyDown,
                                         kKeyPgUp, kKeyPgDn,  kKeyHome,  kKeyEnd,
                                         kKeyIns,  kKeyDel,   kKeyCenter};
  if (code >= kKeypadFirst && code <= 57427) {
    size_t i = static_cast<size_t>(code - kKeypadFirst);
    if (i < kKeypadText.size()) {
      EmitText(static_cast<unsigned char>(kKeypadText[i]), mods, out);
    } else if (i - kKeypadText.size() < std::size(kKeypadMoves)) {
      Emit(NamedKey(kKeypadMoves[i - kKeypadText.size()], mods), out);
    }
  } else if (code > 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF) &&
             !(code >= 0xE000 && code <= 0xF8FF)) {
    // Kitty's private-use numbers are lock and modifier keys and the like: nothing to report.
    EmitText(static_cast<char32_t>(code), mods, out);
  }
}

// A complete CSI sequence: body holds what follows ESC [ (parameters, intermediates, final).
void KeyDecoder::DecodeCsi(std::string_view body, int extra_mods, std::vector<KeyCode>& out) {
  char final_byte = body.back();
  std::string_view inner = body.substr(0, body.size() - 1);
  if (!inner.empty() && inner[0] >= '<' && inner[0] <= '?') {
    // Private answers: the kitty flags (CSI ? flags u) are reported; the rest (DA1 and the like)
    // swallowed.
    if (inner[0] == '?' && final_byte == 'u') {
      reports_.kitty_flags = ParseParams(inner.substr(1)).at(0, 0);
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
        BeginPaste(out);
        return;
      }
      if (n == 27 && p.count == 3) {  // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
        KittyKey(p.at(2, 0), mods | ModsOf(p.at(1, 1)), out);
        return;
      }
      mods |= ModsOf(p.at(1, 1));
      int key = TildeKey(n, &mods);
      if (key >= 0) Emit(NamedKey(key, mods), out);
      return;
    }
    case '^':
    case '$':
    case '@': {  // rxvt: Ctrl, Shift, Ctrl+Shift
      if (p.count != 1) return;
      mods |= final_byte == '^' ? kCtrl : final_byte == '$' ? kShift : kCtrl | kShift;
      int key = TildeKey(p.at(0, 0), &mods);
      if (key >= 0) Emit(NamedKey(key, mods), out);
      return;
    }
    case 'u':
      KittyKey(p.at(0, 0), mods | ModsOf(p.at(1, 1)), out);
      return;
    case 'Z':
      Emit(mods & kAlt ? kAltTab : kShiftTab, out);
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
void KeyDecoder::DecodeSs3(std::string_view body, int extra_mods, std::vector<KeyCode>& out) {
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
  // The keypad in application mode; its Enter (ESC O M, the kent of most entries) is Enter.
  static constexpr std::string_view kKeypad = "pqrstuvwxyjklmnoXM";
  static constexpr std::string_view kKeypadText = "0123456789*+,-./=\r";
  if (size_t i = kKeypad.find(final_byte); i != std::string_view::npos) {
    EmitText(static_cast<unsigned char>(kKeypadText[i]), mods, out);
  }
}

void KeyDecoder::DeliverCharacter(char32_t cp, std::vector<KeyCode>& out) {
  if (in_paste_ && pasted_++ >= kPasteLimit) return;
  EmitText(cp, 0, out);
}

void KeyDecoder::UtfByte(unsigned char b, std::vector<KeyCode>& out) {
  auto lead = static_cast<unsigned char>(pending_[0]);
  bool fits = pending_.size() == 1 ? utf8::Utf8ValidSecond(lead, b) : (b & 0xC0) == 0x80;
  if (!fits) {
    Untypeable(out);
    pending_.clear();
    FreshByte(b, out);
    return;
  }
  pending_ += static_cast<char>(b);
  if (pending_.size() < utf8::Utf8Length(lead)) return;
  char32_t cp = utf8::CodePointOf(pending_);
  pending_.clear();
  DeliverCharacter(cp, out);
}

// A pasted control: a line end is Enter (CR LF counting once); every other control is dropped, so
// that a paste cannot press Esc, Ctrl+S, Tab or the like.
void KeyDecoder::PastedControl(unsigned char b, std::vector<KeyCode>& out) {
  bool after_cr = paste_cr_;
  paste_cr_ = b == '\r';
  if (pasted_ >= kPasteLimit) return;
  if (b == '\r' || (b == '\n' && !after_cr)) {
    ++pasted_;
    out.push_back(kEnter);
  }
}

void KeyDecoder::FreshByte(unsigned char b, std::vector<KeyCode>& out) {
  if (b == kEscByte) {
    pending_.assign(1, kEscByte);
    return;
  }
  if (in_paste_ && (b < 0x20 || b == 0x7F)) {
    PastedControl(b, out);
    return;
  }
  paste_cr_ = false;
  if (b == 0x7F) {
    out.push_back(kBackspace);
  } else if (b < 0x80) {
    if (b != 0) DeliverCharacter(b, out);  // NUL (Ctrl+Space, Ctrl+@) gives no key
  } else if (utf8::Utf8Length(b) != 0) {
    pending_.assign(1, static_cast<char>(b));
  } else {
    Untypeable(out);
  }
}

// The pending bytes are one of the terminal's own sequences: its key is given. Never inside a
// paste, nor while the kitty protocol speaks for the keyboard.
bool KeyDecoder::AddedSequence(std::vector<KeyCode>& out) {
  if (in_paste_ || kitty_keyboard_) return false;
  auto found = FirstNotLess(pending_);
  if (found == added_.end() || found->bytes != pending_) return false;
  pending_.clear();
  out.push_back(found->code);
  return true;
}

// A byte after ESC, ESC ESC, or a part of a CSI or SS3 sequence.
void KeyDecoder::EscByte(unsigned char b, std::vector<KeyCode>& out) {
  std::string& p = pending_;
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
      if (!in_paste_) out.push_back(kEsc);
      p.assign(1, kEscByte);
      EscByte(b, out);
      return;
    }
    if (b == kEscByte) {
      p += kEscByte;
      return;
    }
    p += static_cast<char>(b);
    if (AddedSequence(out)) return;
    p.clear();
    // An Esc inside pasted text is not a key; Alt with a non-ASCII character is the character.
    if (in_paste_ || b >= 0x80) {
      FreshByte(b, out);
    } else {
      EmitText(b == '\n' ? U'\r' : static_cast<char32_t>(b), kAlt, out);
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
      FreshByte(b, out);
    }
    return;
  }
  p += static_cast<char>(b);
  if (!doubled && AddedSequence(out)) return;
  bool csi = p[start + 1] == '[';
  std::string_view rest = std::string_view(p).substr(start + 2);
  bool complete = b >= 0x40 && b <= 0x7E;
  if (csi && rest.size() == 1 && b == '[') complete = false;  // Linux console: ESC [ [ A
  if (csi && b == '$' && rest.size() > 1 &&
      rest.substr(0, rest.size() - 1).find_first_not_of("0123456789") == std::string_view::npos) {
    complete = true;  // rxvt's Shift form, CSI n $
  }
  // The start of one of the terminal's own sequences waits for the rest of it.
  if (!doubled && !in_paste_ && !kitty_keyboard_ && BeginsAddedSequence(p)) {
    complete = false;
  }
  if (!complete) {
    if (p.size() > kMaxSequence) {
      p.clear();
      swallowing_ = true;
    }
    return;
  }
  std::string body(rest);
  p.clear();
  if (in_paste_) {
    // Inside a paste only its end means anything; every other sequence is pasted text dropped.
    if (csi && body == "201~") EndPaste(out);
  } else if (!csi) {
    DecodeSs3(body, alt, out);
  } else if (body.size() == 2 && body[0] == '[') {
    if (b >= 'A' && b <= 'E') out.push_back(NamedKey(kKeyF1 + (b - 'A'), alt));
  } else if (body != "201~") {
    DecodeCsi(body, alt, out);
  }
}

void KeyDecoder::PushBytes(std::string_view bytes, std::vector<KeyCode>& out) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (swallowing_) {
      if (b >= 0x20 && b < 0x7F) {
        if (b >= 0x40) swallowing_ = false;
        continue;
      }
      swallowing_ = false;
    }
    if (pending_.empty()) {
      FreshByte(b, out);
    } else if (pending_[0] == kEscByte) {
      EscByte(b, out);
    } else {
      UtfByte(b, out);
    }
  }
}

int KeyDecoder::WaitTimeMs() const {
  // Inside a paste an Esc means nothing, so a pause there may last: a split end mark comes whole.
  if (in_paste_) return kPasteTimeoutMs;
  if (!pending_.empty() || swallowing_) return kEscTimeoutMs;
  return -1;
}

void KeyDecoder::FlushTimeout(std::vector<KeyCode>& out) {
  swallowing_ = false;
  if (in_paste_) {  // what it holds is pasted text cut short
    pending_.clear();
    EndPaste(out);
    return;
  }
  if (pending_.empty()) return;
  if (pending_[0] != kEscByte) {
    pending_.clear();
    Untypeable(out);  // a character cut short
    return;
  }
  bool doubled = pending_.size() >= 2 && pending_[1] == kEscByte;
  size_t body_size = pending_.size() - (doubled ? 1 : 0);
  auto last = static_cast<unsigned char>(pending_.back());
  pending_.clear();
  if (doubled) out.push_back(kEsc);
  if (body_size == 1) {
    out.push_back(kEsc);
  } else if (body_size == 2) {
    EmitText(last, kAlt, out);  // Alt+[ or Alt+O
  }
}

void KeyDecoder::Reset(std::vector<KeyCode>& out) {
  pending_.clear();
  swallowing_ = false;
  EndPaste(out);
  reports_ = Reports{};
}

}  // namespace velloran::console::keys
