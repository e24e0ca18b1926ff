// The decoder against the terminfo entries of the terminals the program supports, read from the
// system's database with libtinfo: every key the card form uses, as the entry says the terminal
// sends it in keypad transmit mode, decodes to its PC key code once the entry's sequences are
// added, whole and split byte by byte.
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

}  // namespace
}  // namespace velloran::console::keys
