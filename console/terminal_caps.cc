#include "console/terminal_caps.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminfo.h"

namespace velloran::console {
namespace {

// The key capabilities the program's screens use, with the PC key codes they mean.
struct KeyCapability {
  const char* name;
  keys::KeyCode code;
};

constexpr KeyCapability kKeyCapabilities[] = {
    {"kf1", keys::kF1},
    {"kf2", keys::kF2},
    {"kf3", keys::kF3},
    {"kf4", keys::kF4},
    {"kf5", keys::kF5},
    {"kf6", keys::kF6},
    {"kf7", keys::kF7},
    {"kf8", keys::kF8},
    {"kf9", keys::kF9},
    {"kf10", keys::kF10},
    {"kf11", keys::kF11},
    {"kf12", keys::kF12},
    {"khome", keys::kHome},
    {"kend", keys::kEnd},
    {"kich1", keys::kIns},
    {"kdch1", keys::kDel},
    {"kpp", keys::kPgUp},
    {"knp", keys::kPgDn},
    {"kcbt", keys::kShiftTab},
    {"kcuu1", keys::kUp},
    {"kcud1", keys::kDown},
    {"kcub1", keys::kLeft},
    {"kcuf1", keys::kRight},
    {"kent", keys::kEnter},
    {"kbs", keys::kBackspace},
    // ncurses' names for the Ctrl forms (modifier 5), where the entry has them.
    {"kEND5", keys::kCtrlEnd},
    {"kHOM5", keys::kCtrlHome},
    {"kLFT5", keys::kCtrlLeft},
    {"kRIT5", keys::kCtrlRight},
    {"kPRV5", keys::kCtrlPgUp},
    {"kNXT5", keys::kCtrlPgDn},
    {"kUP5", keys::kCtrlUp},
    {"kDN5", keys::kCtrlDown},
};

// Entries that number their function keys in groups of twelve, as xterm does, have kf13-kf24 as
// Shift+F1 to F12. The VT220 numbering (rxvt, PuTTY, the Linux console, vt220 itself) stops at
// kf20 and gives F13-F20 a different meaning on each terminal; those are left to the decoder's
// own table.
constexpr keys::KeyCode kShiftedF[12] = {keys::kShiftF1,     keys::kShiftF1 - 1, keys::kShiftF1 - 2,
                                         keys::kShiftF1 - 3, keys::kShiftF1 - 4, keys::kShiftF1 - 5,
                                         keys::kShiftF1 - 6, keys::kShiftF1 - 7, keys::kShiftF1 - 8,
                                         keys::kShiftF1 - 9, keys::kShiftF11,    keys::kShiftF12};

// Terminals measured to take DECSCUSR although their entries have no Ss: GNU screen 4.9 passes it
// on to the terminal it runs in, rxvt-unicode, kitty and mlterm set the shape themselves.
constexpr std::string_view kTakesDecscusr[] = {"screen", "rxvt-unicode", "xterm-kitty", "mlterm"};

// The keypad. In its numeric mode every terminal measured sends digits with Num Lock on and the
// codes of the grey keys with it off, and none of the key capabilities read here needs its
// application mode: so the program leaves it numeric and sends only the cursor-key part of the
// entry's smkx. Two terminals need application mode for a key: st sends ESC [ P and ESC [ 4 h for
// Delete and Insert without it, and mlterm's keypad Delete sends nothing without it. Both send
// plain digits with Num Lock on in application mode, and for the keys without Num Lock the VT100
// application codes ESC O p to ESC O y and ESC O n, which then mean those keys (the keypad's
// layout: 7 Home, 8 Up, 9 PgUp, 4 Left, 5 the centre, 6 Right, 1 End, 2 Down, 3 PgDn, 0 Ins,
// . Del). Anywhere else those codes are what the VT100 made them, the keypad's digits: a terminal
// that sends them whatever the mode cannot be told apart, and there the digit wins.
constexpr std::string_view kKeypadApplication[] = {"st", "mlterm"};
constexpr std::string_view kKeypadOn = "\x1b=";   // DECKPAM
constexpr std::string_view kKeypadOff = "\x1b>";  // DECKPNM
struct KeypadCode {
  const char* bytes;
  keys::KeyCode code;
};
constexpr KeypadCode kKeypadNavigation[] = {
    {"\x1bOp", keys::kIns},   {"\x1bOq", keys::kEnd},  {"\x1bOr", keys::kDown},
    {"\x1bOs", keys::kPgDn},  {"\x1bOt", keys::kLeft}, {"\x1bOu", keys::kCenter},
    {"\x1bOv", keys::kRight}, {"\x1bOw", keys::kHome}, {"\x1bOx", keys::kUp},
    {"\x1bOy", keys::kPgUp},  {"\x1bOn", keys::kDel},
};
// The entry's names for the keypad's corners and centre, read where they are not VT100
// application codes (those follow the rule above: mlterm's entry names them in a layout its keypad
// does not have).
constexpr KeyCapability kKeypadCapabilities[] = {
    {"ka1", keys::kHome}, {"ka3", keys::kPgUp}, {"kb2", keys::kCenter},
    {"kc1", keys::kEnd},  {"kc3", keys::kPgDn},
};

// Whether term is the terminal type name or one of its variants (st, st-256color).
bool IsType(std::string_view term, std::string_view name) {
  return term == name ||
         (term.starts_with(name) && term.size() > name.size() && term[name.size()] == '-');
}

// ESC O and a final byte of the VT100 application keypad's digits and its point.
bool IsKeypadCode(std::string_view bytes) {
  return bytes.size() == 3 && bytes.starts_with("\x1bO") &&
         ((bytes[2] >= 'p' && bytes[2] <= 'y') || bytes[2] == 'n');
}

// text without the first occurrence of part.
std::string Without(std::string text, std::string_view part) {
  if (size_t at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  return text;
}

// Ss as nearly every entry has it; the defaults of TerminalCaps are its sequences.
constexpr std::string_view kDecscusrFormat = "\x1b[%p1%d q";

// The PC's sixteen colours in the X colour form that Cs takes.
constexpr const char* kPcColours[16] = {
    "rgb:00/00/00", "rgb:00/00/aa", "rgb:00/aa/00", "rgb:00/aa/aa", "rgb:aa/00/00", "rgb:aa/00/aa",
    "rgb:aa/55/00", "rgb:aa/aa/aa", "rgb:55/55/55", "rgb:55/55/ff", "rgb:55/ff/55", "rgb:55/ff/ff",
    "rgb:ff/55/55", "rgb:ff/55/ff", "rgb:ff/ff/55", "rgb:ff/ff/ff"};

std::string Format(const std::string& capability, int n) { return terminfo::Filled(capability, n); }

std::string Format(const std::string& capability, const char* text) {
  return terminfo::Filled(capability, text);
}

void ReadCursorShape(const terminfo::Entry& entry, const std::string& term, TerminalCaps& caps) {
  std::string set = entry.String("Ss");
  if (term.starts_with("linux")) {
    caps.cursor_shape = CursorShapeStyle::kLinuxConsole;
    caps.cursor_block = "\x1b[?6c";
    caps.cursor_underline = "\x1b[?2c";
    caps.cursor_shape_reset = "\x1b[?0c";
  } else if (set == kDecscusrFormat) {
    // Some entries' Se names a fixed block; with DECSCUSR, shape 0 is the user's own. The
    // defaults are the DECSCUSR sequences already.
  } else if (!set.empty()) {
    caps.cursor_block = Format(set, 2);
    caps.cursor_underline = Format(set, 4);
    std::string reset = entry.String("Se");
    caps.cursor_shape_reset = reset.empty() ? Format(set, 0) : reset;
  } else {
    bool known = false;
    for (std::string_view prefix : kTakesDecscusr) known = known || term.starts_with(prefix);
    if (!known) {
      caps.cursor_shape = CursorShapeStyle::kNone;
      caps.cursor_block.clear();
      caps.cursor_underline.clear();
      caps.cursor_shape_reset.clear();
    }
  }
}

void ReadKeypad(const terminfo::Entry& entry, const std::string& term, TerminalCaps& caps) {
  bool application = false;
  for (std::string_view name : kKeypadApplication) application = application || IsType(term, name);
  caps.keypad_application = application;
  if (application) {
    for (const KeypadCode& k : kKeypadNavigation) caps.keys.push_back({k.bytes, k.code});
  } else {
    caps.keypad_on = Without(caps.keypad_on, kKeypadOn);
    caps.keypad_off = Without(caps.keypad_off, kKeypadOff);
  }
  for (const KeyCapability& k : kKeypadCapabilities) {
    std::string bytes = entry.String(k.name);
    if (!bytes.empty() && !IsKeypadCode(bytes)) caps.keys.push_back({bytes, k.code});
  }
}

void ReadKeys(const terminfo::Entry& entry, TerminalCaps& caps) {
  for (const KeyCapability& k : kKeyCapabilities) {
    std::string bytes = entry.String(k.name);
    if (!bytes.empty()) caps.keys.push_back(KeySequence{bytes, k.code});
  }
  if (entry.String("kf24").empty()) return;
  static constexpr const char* kShiftedNames[12] = {"kf13", "kf14", "kf15", "kf16", "kf17", "kf18",
                                                    "kf19", "kf20", "kf21", "kf22", "kf23", "kf24"};
  for (int n = 0; n < 12; ++n) {
    std::string bytes = entry.String(kShiftedNames[n]);
    if (!bytes.empty()) caps.keys.push_back(KeySequence{bytes, kShiftedF[n]});
  }
}

}  // namespace

TerminalCaps ReadTerminalCaps(const std::string& term) {
  TerminalCaps caps;
  std::optional<terminfo::Entry> found = terminfo::Find(term);
  // A generic type ("unknown", "dumb"'s kin) or a printer says too little to draw with.
  if (!found || found->Flag("gn") || found->Flag("hc")) return caps;
  const terminfo::Entry& entry = *found;
  caps.found = true;
  caps.cursor_addressing = !entry.String("cup").empty();
  caps.back_color_erase = entry.Flag("bce");
  caps.colors = std::max(entry.Number("colors"), 0);
  caps.keypad_on = entry.String("smkx");
  caps.keypad_off = entry.String("rmkx");
  ReadCursorShape(entry, term, caps);
  std::string set_colour = entry.String("Cs"), reset_colour = entry.String("Cr");
  if (!set_colour.empty() && !reset_colour.empty()) {
    // Filled in once with a marker where the colour goes, then copied for each colour: the
    // look-up runs at every start, before the first frame.
    constexpr std::string_view kMarker = "\x01";
    std::string filled = Format(set_colour, std::string(kMarker).c_str());
    size_t at = filled.find(kMarker);
    if (at != std::string::npos) {
      for (const char* colour : kPcColours) {
        caps.cursor_colors.push_back(filled.substr(0, at) + colour + filled.substr(at + 1));
      }
      caps.cursor_color_reset = reset_colour;
    }
  }
  ReadKeys(entry, caps);
  ReadKeypad(entry, term, caps);
  return caps;
}

}  // namespace velloran::console
