// The decoder against the terminfo entries of the terminals the program supports, read from the
// system's database with libtinfo: every key the card form uses, as the entry says the terminal
// sends it in keypad transmit mode, decodes to its PC key code once the entry's sequences are
// added, whole and split byte by byte; and the numeric keypad, as real terminals send it in the
// mode the program puts it in, decodes to the keys printed on it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "console/keys.h"
#include "console/terminal_caps.h"

// Last: term.h defines macros named after every capability.
#include <term.h>

namespace velloran::console::keys {
namespace {

struct KeyCap {
  const char* name;
  KeyCode code;
};

// The key capabilities of the form's keys, and what each means.
constexpr KeyCap kFormKeys[] = {
    {"kf1", kF1},     {"kf2", kF2},     {"khome", kHome},  {"kend", kEnd},      {"kich1", kIns},
    {"kdch1", kDel},  {"kpp", kPgUp},   {"knp", kPgDn},    {"kcbt", kShiftTab}, {"kcuu1", kUp},
    {"kcud1", kDown}, {"kcub1", kLeft}, {"kcuf1", kRight}, {"kent", kEnter},
};

struct Entry {
  const char* term;
  bool kf13_is_shift_f1;  // F13 is what Shift+F1 sends (xterm's family and the Linux console)
};

constexpr Entry kEntries[] = {
    {"xterm", true},         {"xterm-256color", true},
    {"screen", false},       {"screen-256color", false},
    {"tmux-256color", true}, {"rxvt-unicode-256color", false},
    {"st-256color", true},   {"xterm-kitty", true},
    {"alacritty", true},     {"linux", true},
    {"putty", false},        {"vt220", false},
};

// The entry's string capability, "" when it has none.
std::string StringCap(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

// The form's keys that the entry describes, with the codes they must give.
std::vector<KeySequence> EntryKeys(const Entry& entry) {
  std::vector<KeySequence> keys;
  int error = 0;
  if (setupterm(entry.term, -1, &error) != 0) return keys;  // 0: OK
  for (const KeyCap& cap : kFormKeys) {
    std::string bytes = StringCap(cap.name);
    if (!bytes.empty()) keys.push_back({bytes, cap.code});
  }
  if (entry.kf13_is_shift_f1) {
    std::string bytes = StringCap("kf13");
    if (!bytes.empty()) keys.push_back({bytes, kShiftF1});
  }
  del_curterm(cur_term);
  return keys;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC ") : std::string(1, c);
  return out;
}

TEST(TerminfoKeysTest, EveryFormKeyOfEverySupportedEntryDecodes) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.term);
    std::vector<KeySequence> keys = EntryKeys(entry);
    // Every entry has at least the arrows, Ins, Del, PgUp, PgDn and F1, F2.
    ASSERT_GE(keys.size(), 9u) << "no terminfo entry for " << entry.term
                               << " (Debian: ncurses-base, ncurses-term)";
    KeyDecoder decoder;
    decoder.SetLinuxConsole(std::string_view(entry.term).starts_with("linux"));
    decoder.AddSequences(keys);
    for (const KeySequence& key : keys) {
      std::vector<KeyCode> whole;
      decoder.PushBytes(key.bytes, whole);
      while (decoder.WaitTimeMs() >= 0) decoder.FlushTimeout(whole);
      EXPECT_EQ(whole, std::vector<KeyCode>{key.code}) << Printable(key.bytes);
      std::vector<KeyCode> split;
      for (char c : key.bytes) decoder.PushBytes(std::string_view(&c, 1), split);
      while (decoder.WaitTimeMs() >= 0) decoder.FlushTimeout(split);
      EXPECT_EQ(split, std::vector<KeyCode>{key.code}) << Printable(key.bytes) << " byte by byte";
    }
  }
}

// What real terminals send for the numeric keypad in the mode the program puts it in (measured with
// X key events under Xvfb): Num Lock off the keys 7 8 9 4 5 6 1 2 3 0 . and Enter, Num Lock on the
// digits, the point, Enter and - + * /. With the entry's sequences added, each decodes to the key
// printed on it; a key that sends nothing is left out.
TEST(TerminfoKeysTest, TheKeypadDecodesAsItsKeysInTheModeTheProgramSets) {
  // Num Lock off, in keypad order 7 8 9 4 5 6 1 2 3 0 . Enter.
  const std::vector<KeyCode> kMoves = {kHome, kUp,   kPgUp, kLeft, kCenter, kRight,
                                       kEnd,  kDown, kPgDn, kIns,  kDel,    kEnter};
  const std::vector<KeyCode> kDigits = {'7', '8', '9', '4',    '5', '6', '1', '2',
                                        '3', '0', '.', kEnter, '-', '+', '*', '/'};
  struct Case {
    const char* what;
    const char* term;
    std::vector<std::string> moves;  // empty: the key sends nothing there
    std::vector<std::string> digits;
  };
  const std::vector<std::string> kPlainDigits = {"7", "8", "9", "4",  "5", "6", "1", "2",
                                                 "3", "0", ".", "\r", "-", "+", "*", "/"};
  const Case kCases[] = {
      {"xterm, keypad numeric",
       "xterm-256color",
       {"\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOE", "\x1bOC", "\x1bOF", "\x1bOB", "\x1b[6~",
        "\x1b[2~", "\x1b[3~", "\r"},
       kPlainDigits},
      {"rxvt-unicode, keypad numeric (its application mode sends ESC O w for Home)",
       "rxvt-unicode-256color",
       {"\x1b[7~", "\x1bOA", "\x1b[5~", "\x1bOD", "", "\x1bOC", "\x1b[8~", "\x1bOB", "\x1b[6~",
        "\x1b[2~", "\x1b[3~", "\r"},
       kPlainDigits},
      {"st, keypad in application mode (Delete is ESC [ P without it)",
       "st-256color",
       {"\x1b[1~", "\x1bOx", "\x1b[5~", "\x1bOt", "\x1b[E", "\x1bOv", "\x1b[4~", "\x1bOr",
        "\x1b[6~", "\x1b[2~", "\x1b[3~", "\r"},
       kPlainDigits},
      {"mlterm, keypad in application mode (its keypad Delete sends nothing without it)",
       "mlterm",
       {"\x1bOw", "\x1bOx", "\x1bOy", "\x1bOt", "\x1bOu", "\x1bOv", "\x1bOq", "\x1bOr", "\x1bOs",
        "\x1bOp", "\x1bOn", "\r"},
       kPlainDigits},
      {"konsole, keypad numeric",
       "konsole-256color",
       {"\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1b[E", "\x1bOC", "\x1bOF", "\x1bOB", "\x1b[6~",
        "\x1b[2~", "\x1b[3~", "\r"},
       kPlainDigits},
      {"alacritty: keypad Enter is LF",
       "alacritty",
       {"\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOE", "\x1bOC", "\x1bOF", "\x1bOB", "\x1b[6~",
        "\x1b[2~", "\x1b[3~", "\n"},
       {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", ".", "\n", "-", "+", "*", "/"}},
      {"VT100 application codes where the keypad is numeric (zutty sends them in application "
       "mode, and digits for both in numeric mode): the digit wins",
       "xterm-256color",
       {},
       {"\x1bOw", "\x1bOx", "\x1bOy", "\x1bOt", "\x1bOu", "\x1bOv", "\x1bOq", "\x1bOr", "\x1bOs",
        "\x1bOp", "\x1bOn", "\x1bOM", "\x1bOm", "\x1bOk", "\x1bOj", "\x1bOo"}},
      {"Eterm: the entry's ka1 kc1 (ESC [ 7 ~, ESC [ 8 ~)",
       "Eterm",
       {"\x1b[7~", "\x1b[A", "\x1b[5~", "\x1b[D", "", "\x1b[C", "\x1b[8~", "\x1b[B", "\x1b[6~",
        "\x1b[2~", "\x1b[3~", "\r"},
       kPlainDigits},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TerminalCaps caps = ReadTerminalCaps(c.term);
    ASSERT_TRUE(caps.found) << c.term;
    KeyDecoder decoder;
    decoder.AddSequences(caps.keys);
    auto check = [&](const std::vector<std::string>& sent, const std::vector<KeyCode>& want) {
      for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].empty()) continue;
        // The digits' Enter: CR is Enter; LF is kLineFeed, which fields take as Enter.
        KeyCode expected = want[i] == kEnter && sent[i] == "\n" ? kLineFeed : want[i];
        std::vector<KeyCode> got;
        decoder.PushBytes(sent[i], got);
        while (decoder.WaitTimeMs() >= 0) decoder.FlushTimeout(got);
        EXPECT_EQ(got, std::vector<KeyCode>{expected}) << Printable(sent[i]);
        EXPECT_TRUE(IsEnter(got.empty() ? kNoKey : got[0]) == (want[i] == kEnter))
            << Printable(sent[i]);
      }
    };
    check(c.moves, kMoves);
    check(c.digits, kDigits);
  }
}

// The entry's own names for the keypad's corners and centre are those keys, except where they are
// VT100 application codes, which are the digits wherever the keypad is numeric.
TEST(TerminfoKeysTest, KeypadCapabilitiesNameTheirKeys) {
  struct Case {
    const char* term;
    const char* bytes;
    KeyCode code;
  };
  const Case kCases[] = {
      {"st-256color", "\x1b[1~", kHome},    // ka1
      {"st-256color", "\x1b[5~", kPgUp},    // ka3
      {"st-256color", "\x1bOu", kCenter},   // kb2, and the keypad's 5 in application mode
      {"Eterm", "\x1b[7~", kHome},          // ka1
      {"Eterm", "\x1b[8~", kEnd},           // kc1
      {"Eterm", "\x1bOu", '5'},             // kb2: a digit's code, and Eterm's keypad is numeric
      {"xterm-256color", "\x1bOw", '7'},    // ka1 likewise
      {"xterm-256color", "\x1bOs", '3'},    // kc3
      {"mlterm", "\x1bOq", kEnd},           // its ka1 names a layout its keypad does not have
      {"linux", "\x1b[G", kCenter},         // kb2
      {"vte-256color", "\x1b[E", kCenter},  // kb2
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " " + Printable(c.bytes));
    KeyDecoder decoder;
    decoder.AddSequences(ReadTerminalCaps(c.term).keys);
    std::vector<KeyCode> got;
    decoder.PushBytes(c.bytes, got);
    while (decoder.WaitTimeMs() >= 0) decoder.FlushTimeout(got);
    EXPECT_EQ(got, std::vector<KeyCode>{c.code});
  }
}

}  // namespace
}  // namespace velloran::console::keys
