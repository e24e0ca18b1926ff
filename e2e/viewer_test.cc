// The card list and the card viewer through the real binary in a pseudo-terminal: cards typed and
// saved as a user would, listed with L, found with V and browsed with the arrows, the screen read
// back through libvterm.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

constexpr std::string_view kHeading = "Card Name               Card Type";
constexpr std::string_view kPrompt = "Enter full or partial name: ";
const std::string kRule(79, '-');

// From the menu: C, the name, casting cost and type code, then each (key to reach a field, text),
// then PgDn to the file name and Ctrl+S; back at the menu.
void SaveCard(PtySession& s, std::string_view name, std::string_view cost, std::string_view type,
              const std::vector<std::pair<std::string_view, std::string_view>>& fields,
              std::string_view file_name) {
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }));
  Type(s, name);
  s.SendKeys({kTab});
  Type(s, cost);
  s.SendKeys({kTab});
  Type(s, type);
  for (const auto& [key, text] : fields) {
    s.SendKeys({key});
    Type(s, text);
  }
  s.SendKeys({kPgDn});
  Type(s, file_name);
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
}

TEST(ViewerE2eTest, SavedCardsAreListedFoundAndBrowsed) {
  PtySession s;
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  // Its text typed on form line 12 comes back on line 1: empty text lines are not stored.
  SaveCard(s, "Fireball", "1r", "so", {{kPgDn, ""}, {kUp, "Deals 3 damage."}}, "fire.crd");
  SaveCard(s, "Goblin King", "2rr", "s", {{kTab, "Goblin"}, {kTab, "2"}, {kTab, "2"}}, "gob.crd");
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), "fire.crd\r\nFireball" + std::string(13, ' ') +
                                               " - Socery\r\n"
                                               "gob.crd\r\nGoblin King" +
                                               std::string(10, ' ') + " - Summon Goblin  2/2\r\n");

  s.Send("l");
  ASSERT_TRUE(s.WaitForText(6, 1, "Press a key to continue")) << s.ScreenText();
  EXPECT_EQ(s.RowText(1), kHeading);
  EXPECT_EQ(s.RowText(2), kRule);
  EXPECT_EQ(s.RowText(3), "Fireball" + std::string(13, ' ') + " - Socery");
  EXPECT_EQ(s.RowText(4), "Goblin King" + std::string(10, ' ') + " - Summon Goblin  2/2");
  EXPECT_EQ(s.RowText(5), kRule);
  s.Send("v");  // answers the list's key prompt only
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();

  s.Send("v");
  ASSERT_TRUE(s.WaitForText(7, 1, kPrompt)) << s.ScreenText();
  EXPECT_EQ(s.RowText(6), "");
  Type(s, "KING");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(8, 1, "Do you mean Goblin King (y/N)? ")) << s.ScreenText();
  Type(s, "y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(CardShown(s, "Goblin King", 2, 2)) << s.ScreenText();

  // The indicator's colours, the title's and the form's.
  const int kIndicatorAttrs[] = {5, 13, 5, 13, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.AttrAt(1, 70 + i), kIndicatorAttrs[i]) << 70 + i;
  EXPECT_EQ(s.AttrAt(1, 1), 5);
  EXPECT_EQ(s.AttrAt(2, 1), 13);
  EXPECT_EQ(s.TextAt(5, 12, 18), "S  - Summon Goblin");
  EXPECT_EQ(s.TextAt(6, 14, 6), "Goblin");
  EXPECT_EQ(s.AttrAt(6, 14), 112);
  EXPECT_EQ(s.TextAt(9, 15, 11), "NOT APPLIED");
  EXPECT_EQ(s.TextAt(24, 1, 17), "Filename: gob.crd");
  EXPECT_EQ(s.AttrAt(24, 1), 3);
  EXPECT_EQ(s.AttrAt(24, 11), 112);

  // Reprinting the same indicator at every poll sends nothing.
  s.Mark();
  s.WaitForQuiet(Millis{500});
  EXPECT_EQ(s.BytesSinceMark(), 0u);
  s.Send("x");
  s.WaitForQuiet();
  EXPECT_EQ(s.BytesSinceMark(), 0u) << "a key other than the arrows and Esc redrew";
  // Alt+] (xterm sends ESC ]) is scan code 27, the byte of Esc: not Esc.
  s.Send("\x1b]");
  s.WaitForQuiet();
  EXPECT_EQ(s.BytesSinceMark(), 0u) << "Alt+] redrew";
  EXPECT_TRUE(CardShown(s, "Goblin King", 2, 2)) << s.ScreenText();

  s.SendKeys({kDown});
  ASSERT_TRUE(CardShown(s, "Fireball", 1, 2)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(12, 1, 18), "1: Deals 3 damage.");
  EXPECT_EQ(s.TextAt(5, 12, 11), "SO - Socery");
  EXPECT_EQ(s.TextAt(24, 11, 8), "fire.crd");
  s.SendKeys({kLeft});
  ASSERT_TRUE(CardShown(s, "Goblin King", 2, 2)) << s.ScreenText();
  s.SendKeys({kRight});
  ASSERT_TRUE(CardShown(s, "Fireball", 1, 2)) << s.ScreenText();
  s.SendKeys({kUp});
  ASSERT_TRUE(CardShown(s, "Goblin King", 2, 2)) << s.ScreenText();

  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForText(7, 1, kPrompt)) << s.ScreenText();
  EXPECT_EQ(s.RowText(1), kHeading);
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  EXPECT_EQ(s.RowText(7), "");
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// An index from another program, with escape sequences, a bell and bytes above 127 in it: the
// terminal gets their glyphs and never the bytes themselves.
TEST(ViewerE2eTest, ForeignIndexBytesReachTheTerminalOnlyAsGlyphs) {
  PtySession s;
  WriteFile(s.File("CARDS.IDX"), std::string("odd.crd\n\r\x1b]0;PWNED\x07\x9b\x82 - Land\r\n") +
                                     "ODD.CRD\r\n\x1b[2J\x1b[31mred\r\n\x1a");
  WriteFile(s.File("ODD.CRD"), "L\r\nodd\r\n\r\n");
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  s.Send("l");
  ASSERT_TRUE(s.WaitForText(6, 1, "Press a key to continue")) << s.ScreenText();
  // The first file name keeps its lone LF; CR ends it.
  EXPECT_EQ(s.RowText(3), "\u2190]0;PWNED\u2022\u00a2\u00e9 - Land");
  EXPECT_EQ(s.RowText(4), "\u2190[2J\u2190[31mred");
  EXPECT_EQ(s.RawOutput().find("\x1b]0;PWNED"), std::string::npos);
  EXPECT_EQ(s.RawOutput().find("\x1b[31mred"), std::string::npos);
  EXPECT_EQ(s.Bells(), 0);
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();

  s.Send("v");
  ASSERT_TRUE(s.WaitForText(7, 1, kPrompt)) << s.ScreenText();
  Type(s, "RED");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(8, 1, "Do you mean \u2190[2J\u2190[31mred (y/N)? ")) << s.ScreenText();
  Type(s, "Y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(CardShown(s, "\u2190[2J\u2190[31mred", 2, 2)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 3), "odd");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForText(7, 1, kPrompt)) << s.ScreenText();
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  EXPECT_EQ(s.Bells(), 0);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
