/*
 * Reads the capabilities of real terminal types and compares them with values written down in
 * tables, so the expectations depend on the entries in the machine's terminfo database. One table
 * covers drawing and the cursor, another the key bytes, and further tests cover the exact
 * sequences, the built-in default and the independence of repeated reads. Nothing is sent to a
 * terminal: each test calls the reader with a type name and looks only at the structure it
 * returns.
 */
#include "console/terminal_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/key_codes.h"

namespace velloran::console {
namespace {

// Searches in the order the reader appended the keys, so the first of two entries with the same
// bytes decides. Bytes that are not in the list give kNoKey, which lets a case state that a
// sequence must be absent.
keys::KeyCode CodeOf(const TerminalCaps& caps, const std::string& bytes) {
  auto it = std::find_if(caps.keys.begin(), caps.keys.end(),
                         [&](const KeySequence& k) { return k.bytes == bytes; });
  return it == caps.keys.end() ? keys::kNoKey : it->code;
}

// What the installed terminfo database says about the terminals the program is used in.
TEST(TerminalCapsTest, RealEntries) {
  using Style = CursorShapeStyle;
  struct Case {
    const char* term;
    bool cup;
    bool bce;
    int colors;
    const char* smkx;  // the keypad left numeric but where it must not be (st, mlterm)
    Style shape;
    bool cursor_colour;
  };
  // The shape column follows ReadCursorShape: linux is chosen by name before Ss counts, while
  // screen-256color and rxvt-unicode-256color can get kDecscusr through a prefix in
  // kTakesDecscusr. A colour count of 0 is the lower bound the reader clamps to.
  const Case kCases[] = {
      {"xterm", true, true, 8, "\x1b[?1h", Style::kDecscusr, true},
      {"xterm-256color", true, true, 256, "\x1b[?1h", Style::kDecscusr, true},
      {"screen", true, false, 8, "\x1b[?1h", Style::kDecscusr, false},
      {"screen-256color", true, false, 256, "\x1b[?1h", Style::kDecscusr, false},
      {"tmux-256color", true, false, 256, "\x1b[?1h", Style::kDecscusr, true},
      {"rxvt-unicode-256color", true, true, 256, "", Style::kDecscusr, false},
      {"st-256color", true, true, 256, "\x1b[?1h\x1b=", Style::kDecscusr, false},
      {"xterm-kitty", true, false, 256, "\x1b[?1h", Style::kDecscusr, false},
      {"alacritty", true, true, 256, "\x1b[?1h", Style::kDecscusr, true},
      {"mlterm", true, true, 8, "\x1b[?1h\x1b=", Style::kDecscusr, false},
      {"Eterm", true, true, 8, "", Style::kNone, false},
      {"linux", true, true, 8, "", Style::kLinuxConsole, false},
      {"putty", true, true, 8, "\x1b[?1h", Style::kNone, false},
      {"vt220", true, false, 0, "", Style::kNone, false},
      {"dumb", false, false, 0, "", Style::kNone, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term);
    TerminalCaps caps = ReadTerminalCaps(c.term);
    // This holds for dumb too: its entry is usable and merely lacks cup, unlike a generic type,
    // which gives the default with found false.
    EXPECT_TRUE(caps.found);
    EXPECT_EQ(caps.cursor_addressing, c.cup);
    EXPECT_EQ(caps.back_color_erase, c.bce);
    EXPECT_EQ(caps.colors, c.colors);
    EXPECT_EQ(caps.keypad_on, c.smkx);
    // Removing ESC = from smkx can leave nothing to send; rmkx must then come out empty as well,
    // so the two stay a pair.
    EXPECT_EQ(caps.keypad_off.empty(), caps.keypad_on.empty());
    EXPECT_EQ(caps.cursor_shape, c.shape);
    EXPECT_EQ(caps.cursor_block.empty(), c.shape == Style::kNone);
    EXPECT_EQ(caps.cursor_shape_reset.empty(), c.shape == Style::kNone);
    // The colours and their reset are filled in together or not at all, so there are sixteen or
    // none.
    EXPECT_EQ(caps.cursor_colors.size(), c.cursor_colour ? 16u : 0u);
    EXPECT_EQ(caps.cursor_color_reset.empty(), !c.cursor_colour);
    if (c.cup) {
      EXPECT_FALSE(caps.keys.empty());
    }
  }
}

TEST(TerminalCapsTest, SequencesAreFinishedBytes) {
  TerminalCaps xterm = ReadTerminalCaps("xterm-256color");
  EXPECT_EQ(xterm.cursor_block, "\x1b[2 q");
  EXPECT_EQ(xterm.cursor_underline, "\x1b[4 q");
  // The entry's Se is a fixed block; DECSCUSR 0 gives the user's own shape back.
  EXPECT_EQ(xterm.cursor_shape_reset, "\x1b[0 q");
  // An assertion that stops the test, because the lines below index the vector up to 14.
  ASSERT_EQ(xterm.cursor_colors.size(), 16u);
  // The index is the PC colour number, so 14 is yellow, ff/ff/55. The reader fills Cs once with a
  // marker byte and puts each colour's text in the marker's place, leaving the closing BEL after
  // it.
  EXPECT_EQ(xterm.cursor_colors[0], "\x1b]12;rgb:00/00/00\a");
  EXPECT_EQ(xterm.cursor_colors[7], "\x1b]12;rgb:aa/aa/aa\a");
  EXPECT_EQ(xterm.cursor_colors[14], "\x1b]12;rgb:ff/ff/55\a");
  EXPECT_EQ(xterm.cursor_color_reset, "\x1b]112\a");
  TerminalCaps linux_console = ReadTerminalCaps("linux");
  EXPECT_EQ(linux_console.cursor_block, "\x1b[?6c");
  EXPECT_EQ(linux_console.cursor_underline, "\x1b[?2c");
  EXPECT_EQ(linux_console.cursor_shape_reset, "\x1b[?0c");
}

TEST(TerminalCapsTest, KeysMapToPcCodes) {
  struct Case {
    const char* term;
    const char* bytes;
    keys::KeyCode code;
  };
  // Shift+F12 is kf24, the last of the twelve shifted names, and so takes the last element of
  // kShiftedF. An entry without kf24 gets none of the shifted names, which is why rxvt's F13 bytes
  // must be missing.
  const Case kCases[] = {
      {"xterm-256color", "\x1bOP", keys::kF1},
      {"xterm-256color", "\x1b[24~", keys::kF12},
      {"xterm-256color", "\x1bOF", keys::kEnd},
      {"xterm-256color", "\x1bOH", keys::kHome},
      {"xterm-256color", "\x1bOA", keys::kUp},  // smkx puts the cursor keys in SS3 form
      {"xterm-256color", "\x1bOM", keys::kEnter},
      {"xterm-256color", "\x1b[Z", keys::kShiftTab},
      {"xterm-256color", "\x1b[1;2P", keys::kShiftF1},
      {"xterm-256color", "\x1b[24;2~", -136},  // Shift+F12
      {"xterm-256color", "\x1b[1;5F", keys::kCtrlEnd},
      {"xterm-256color", "\x1b[1;5D", keys::kCtrlLeft},
      {"xterm-256color", "\x7f", keys::kBackspace},
      {"st-256color", "\x1b[2~", keys::kIns},
      {"st-256color", "\x1b[3~", keys::kDel},
      {"st-256color", "\x1b[4~", keys::kEnd},
      {"rxvt-unicode-256color", "\x1b[11~", keys::kF1},
      {"rxvt-unicode-256color", "\x1b[7~", keys::kHome},
      {"rxvt-unicode-256color", "\x1b[25~", keys::kNoKey},  // F13: Shift+F3 there, not Shift+F1
      {"linux", "\x1b[[A", keys::kF1},
      {"linux", "\x1b[5~", keys::kPgUp},
      {"vt220", "\b", keys::kBackspace},
      {"screen", "\x1b[1~", keys::kHome},
      {"alacritty", "\x1bOM", keys::kEnter},
  };
  for (const Case& c : kCases) {
    // Skipping the first byte keeps ESC out of the failure message, so a terminal showing it does
    // not act on the sequence; one-byte cases print as empty.
    EXPECT_EQ(CodeOf(ReadTerminalCaps(c.term), c.bytes), c.code) << c.term << " " << c.bytes + 1;
  }
}

TEST(TerminalCapsTest, UnknownTypesGetTheXtermLikeDefault) {
  // Three ways to the default: an empty name, a name without an entry, and a generic type.
  for (const char* term : {"", "no-such-terminal", "unknown"}) {
    SCOPED_TRACE(term);
    TerminalCaps caps = ReadTerminalCaps(term);
    EXPECT_FALSE(caps.found);
    EXPECT_TRUE(caps.cursor_addressing);
    EXPECT_TRUE(caps.back_color_erase);
    EXPECT_EQ(caps.colors, 8);
    EXPECT_EQ(caps.keypad_on, "\x1b[?1h");  // the keypad stays numeric
    EXPECT_EQ(caps.keypad_off, "\x1b[?1l");
    EXPECT_EQ(caps.cursor_shape, CursorShapeStyle::kDecscusr);
    EXPECT_TRUE(caps.cursor_colors.empty());
  }
}

// The library's current terminal is put back after each read, so reads do not disturb each
// other: an entry read after others reads as it does alone.
TEST(TerminalCapsTest, ReadsDoNotDisturbEachOther) {
  // Screen is a telling baseline because it lacks bce while xterm-256color and linux have it, so a
  // value left over from them would show.
  TerminalCaps alone = ReadTerminalCaps("screen");
  for (const char* term : {"xterm-256color", "no-such-terminal", "linux", "dumb"}) {
    ReadTerminalCaps(term);
  }
  TerminalCaps again = ReadTerminalCaps("screen");
  EXPECT_EQ(again.back_color_erase, alone.back_color_erase);
  EXPECT_EQ(again.keypad_on, alone.keypad_on);
  // Compares bytes, codes and order, since both lists are vectors of KeySequence.
  EXPECT_EQ(again.keys, alone.keys);
}

}  // namespace
}  // namespace velloran::console
