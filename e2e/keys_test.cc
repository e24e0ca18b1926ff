// Keys and pastes through the real binary in a pseudo-terminal: bracketed pastes into the form
// and at the menu, keypad Enter as ESC O M and as LF, α, End and Shift+F1 in a field, as a terminal
// sends them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

// What a terminal in bracketed paste mode sends for pasted text.
std::string Paste(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

bool CursorAt(PtySession& s, int row, int col) {
  return s.WaitUntil([&] { return s.CursorRow() == row && s.CursorCol() == col; });
}

// Esc, Ctrl+S, q, arrows and an Esc just before the paste's end are pasted text, not keys: the
// card stays on the form, unsaved, and the paste types its characters, a line end moving on.
TEST(KeysE2eTest, PasteIntoTheFormNeitherSavesNorDiscards) {
  PtySession s;
  OpenForm(s);
  s.Send(Paste("Gob\x1blin\x13q\x1b[A\x1bOP\r\n2rg\x1b"));
  ASSERT_TRUE(s.WaitForText(3, 15, "Goblinq ")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForText(4, 15, "2rg     ")) << s.ScreenText();
  EXPECT_TRUE(CursorAt(s, 4, 18)) << s.CursorRow() << "," << s.CursorCol();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.TextAt(1, 1, kFormTitle.size()), kFormTitle);
  EXPECT_EQ(s.Bells(), 0);
  EXPECT_FALSE(FileExistsAt(s.File("CARDS.IDX")));
  // Typed keys act again at once after the paste.
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// A paste of more lines than the form has fields fills one field per line and stops in the last:
// it never wraps round to overwrite the name, and its refused characters ring one bell.
TEST(KeysE2eTest, LongPasteStopsInTheLastField) {
  PtySession s;
  OpenForm(s);
  std::string lines;
  for (int line = 1; line <= 24; ++line) {
    lines += (line < 10 ? "name0" : "name") + std::to_string(line) + (line % 2 ? "\n" : "\r\n");
  }
  s.Send(Paste(lines));
  ASSERT_TRUE(s.WaitForText(24, 22, "name20      ")) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 24, 22)) << s.CursorRow() << "," << s.CursorCol();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.TextAt(3, 15, 8), "name01  ");
  EXPECT_EQ(s.TextAt(12, 4, 8), "name08  ");
  EXPECT_EQ(s.TextAt(23, 5, 8), "name19  ");
  EXPECT_EQ(s.Bells(), 1);
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(24, 22, "xame20")) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 8), "name01  ");
  DiscardCard(s);
  EXPECT_FALSE(FileExistsAt(s.File("CARDS.IDX")));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// A paste is no key press: at the menu, even one holding c, q and Esc changes nothing.
TEST(KeysE2eTest, PasteAtTheMenuIsIgnored) {
  PtySession s;
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  s.Mark();
  s.Send(Paste("cq\x1bvl\r"));
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(s.BytesSinceMark(), 0u);
  EXPECT_EQ(s.RowText(1), kMenuTitle);
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// α beeps and changes nothing; keypad Enter is Enter, as ESC O M and as the LF (byte 10) that
// alacritty sends for it.
TEST(KeysE2eTest, AlphaBeepsKeypadEnterAndLineFeedMoveOn) {
  PtySession s;
  OpenForm(s);
  s.Send("ab");
  ASSERT_TRUE(CursorAt(s, 3, 17));
  s.Send("\xce\xb1");  // α
  ASSERT_TRUE(s.WaitUntil([&] { return s.Bells() == 1; })) << s.Bells();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.TextAt(3, 15, 4), "ab  ");
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 17);
  s.Send("\x1bOM");
  EXPECT_TRUE(CursorAt(s, 4, 15)) << s.CursorRow() << "," << s.CursorCol();
  s.Send("1\n");
  EXPECT_TRUE(CursorAt(s, 5, 12)) << s.CursorRow() << "," << s.CursorCol();
  EXPECT_EQ(s.TextAt(4, 15, 2), "1 ");
  EXPECT_EQ(s.Bells(), 1);
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// End on a field whose last cell holds a character goes to that cell, though the cell before it
// is blank.
TEST(KeysE2eTest, EndGoesToALastCellThatHoldsACharacter) {
  PtySession s;
  OpenForm(s);
  std::vector<std::string_view> keys = {"a"};
  for (int i = 0; i < 28; ++i) keys.push_back(kRight);
  keys.insert(keys.end(), {"b", kHome});
  s.SendKeys(keys, Millis{5});
  ASSERT_TRUE(CursorAt(s, 3, 15));
  EXPECT_EQ(s.TextAt(3, 15, 30), "a" + std::string(28, ' ') + "b");
  s.Send(kEnd);
  EXPECT_TRUE(CursorAt(s, 3, 44)) << s.CursorRow() << "," << s.CursorCol();
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// For terminals that keep F1 for themselves, Shift+F1 opens the help as F1 does.
TEST(KeysE2eTest, ShiftF1OpensTheHelp) {
  PtyOptions options;
  const char* source = std::getenv("VELLORAN_SOURCE_DIR");
  options.help_dir = std::string(source != nullptr ? source : VELLORAN_SOURCE_DIR) + "/HELP";
  PtySession s(options);
  OpenForm(s);
  s.Send("ab");
  s.Send("\x1b[1;2P");  // xterm's Shift+F1
  ASSERT_TRUE(s.WaitForScreenText("Help Topics")) << s.ScreenText();
  s.SendKeys({kEsc});
  ASSERT_TRUE(CursorAt(s, 3, 17)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 4), "ab  ");
  EXPECT_EQ(s.Bells(), 0);
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
