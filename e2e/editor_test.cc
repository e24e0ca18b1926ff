// The card form and saving a card, through the real binary in a pseudo-terminal: keys as a
// terminal sends them, the screen as libvterm shows it, the files as they land on disk.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

TEST(EditorE2eTest, WholeCardTypedAndSaved) {
  PtySession s;
  OpenForm(s);
  Type(s, "Goblin Raider");
  s.SendKeys({kTab});
  Type(s, "2rg");
  s.SendKeys({kEnter});
  Type(s, "s");
  s.SendKeys({kDown});
  Type(s, "Goblim");
  s.SendKeys({kBackspace});
  Type(s, "n");
  s.SendKeys({kDown});
  Type(s, "2");
  s.SendKeys({kF2});
  Type(s, "1");
  s.SendKeys({kDown, kDown});
  Type(s, "Haste");
  s.SendKeys({kDown, kDown});
  Type(s, "Attacks each turn, if able.");
  s.SendKeys({kHome, kIns});
  Type(s, "  ");
  s.SendKeys({kPgDn});
  Type(s, "goblin.crd");
  // Back up to field 2 to see its upper case, then save from there.
  s.SendKeys({kPgUp, kDown});
  ASSERT_TRUE(s.WaitForText(4, 15, "2RG     ")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForText(5, 12, "S  - Summon Goblin")) << s.ScreenText();
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("GOBLIN.CRD")),
            "S\r\nGoblin Raider\r\n2RG\r\nGoblin\r\n2\r\n1\r\nHaste\r\n"
            "Attacks each turn, if able.\r\n");
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
            "goblin.crd\r\nGoblin Raider" + std::string(8, ' ') + " - Summon Goblin  2/1\r\n");
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(EditorE2eTest, FormColoursPositionsAndCursorShape) {
  PtySession s;
  OpenForm(s);
  ASSERT_TRUE(s.WaitForText(24, 1, "Filename to save to: ")) << s.ScreenText();
  struct Case {
    int row;
    int column;
    std::string_view text;
    int attr;
  };
  const Case kCases[] = {
      {1, 1, "Create Card", 5},
      {1, 69, "ESC to Exit", 5},
      {2, 1, "-------------------------------------------------------------------------------", 13},
      {3, 1, "Name of Card: ", 3},
      {4, 1, "Casting Cost: ", 11},
      {5, 1, "Card Type: ", 15},
      {6, 6, "Summon: ", 11},
      {7, 8, "Power: ", 3},
      {8, 8, "Toughness: ", 11},
      {9, 6, "Enchant: ", 15},
      {11, 1, "Card Text, 12 Lines Provided:", 11},
      {12, 1, "1: ", 15},
      {20, 1, "9: ", 15},
      {21, 1, "10: ", 15},
      {23, 1, "12: ", 15},
      {24, 1, "Filename to save to: ", 3},
  };
  for (const Case& c : kCases) {
    const int length = static_cast<int>(c.text.size());
    EXPECT_EQ(s.TextAt(c.row, c.column, length), c.text) << c.text;
    EXPECT_EQ(s.AttrAt(c.row, c.column), c.attr) << c.text;
    EXPECT_EQ(s.AttrAt(c.row, c.column + length - 1), c.attr) << c.text;
  }
  EXPECT_EQ(s.TextAt(2, 80, 1), " ");
  // The slot boxes: black on light grey, exactly as wide as the field.
  for (const Box& b : kFieldBoxes) {
    EXPECT_EQ(s.AttrAt(b.row, b.column), 112) << b.row;
    EXPECT_EQ(s.AttrAt(b.row, b.column + b.width - 1), 112) << b.row;
    EXPECT_NE(s.AttrAt(b.row, b.column + b.width), 112) << b.row;
  }
  EXPECT_EQ(s.RowText(10), "");
  // Overwrite mode shows an underline, insert mode a block.
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.GetCursorShape(), PtySession::CursorShape::kUnderline);
  s.SendKeys({kIns});
  ASSERT_TRUE(s.WaitUntil([&] { return s.GetCursorShape() == PtySession::CursorShape::kBlock; }));
  Type(s, "x");
  ASSERT_TRUE(s.WaitForText(3, 15, "x")) << s.ScreenText();
  EXPECT_EQ(s.CursorCol(), 16);
  EXPECT_EQ(s.GetCursorShape(), PtySession::CursorShape::kBlock);
  s.SendKeys({kIns});
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.GetCursorShape() == PtySession::CursorShape::kUnderline; }));
  // Up from field 1 wraps to the file name.
  s.SendKeys({kUp});
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 24 && s.CursorCol() == 22; }))
      << s.CursorRow() << "," << s.CursorCol();
  // Esc asks, and y discards the card: the menu on a cleared screen and nothing written.
  DiscardCard(s);
  EXPECT_EQ(s.RowText(24), "");
  EXPECT_FALSE(FileExistsAt(s.File("CARDS.IDX")));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(EditorE2eTest, OverwriteQuestionThenMenuOnRowTwo) {
  PtySession s;
  WriteFile(s.File("FIRE.CRD"), "L\r\nOld\r\n\r\n");
  OpenForm(s);
  Type(s, "Fireball");
  s.SendKeys({kPgDn});
  Type(s, "fire.crd");
  s.SendKeys({kCtrlS});
  const std::string question = "File FIRE.CRD     found. Overwrite (y/N)? ";
  ASSERT_TRUE(s.WaitForText(1, 1, question)) << s.ScreenText();
  // Declined: the form again, everything kept, field 1 current.
  Type(s, "n");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForText(24, 22, "fire.crd    ")) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }));
  EXPECT_EQ(s.TextAt(3, 15, 8), "Fireball");
  EXPECT_EQ(ReadFile(s.File("FIRE.CRD")), "L\r\nOld\r\n\r\n");
  // Confirmed: the question and the answer stay on row 1 and the menu begins on row 2.
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, question)) << s.ScreenText();
  Type(s, "y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  EXPECT_EQ(s.RowText(1), question + "y");
  EXPECT_EQ(ReadFile(s.File("FIRE.CRD")), "\r\nFireball\r\n\r\n");
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
            "fire.crd\r\nFireball" + std::string(13, ' ') + " - Unknown\r\n");
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(EditorE2eTest, BadFileNameReportsErrorAndWritesNothing) {
  PtySession s;
  OpenForm(s);
  Type(s, "Fireball");
  s.SendKeys({kShiftTab});
  Type(s, "a+b.crd");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, "ERROR #64 encountered. Aborting command.")) << s.ScreenText();
  EXPECT_EQ(s.RowText(2), NotSavedLine("A+B.CRD"));
  EXPECT_EQ(s.RowText(3), "");
  ExpectSaveErrorThenForm(s, 64, "A+B.CRD");
  EXPECT_EQ(s.TextAt(3, 15, 8), "Fireball");
  DiscardCard(s);
  EXPECT_EQ(s.RowText(7), "");
  EXPECT_FALSE(FileExistsAt(s.File("CARDS.IDX")));
  EXPECT_FALSE(FileExistsAt(s.File("A+B.CRD")));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
