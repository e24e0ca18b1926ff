// The card rules through the real binary: a 0/4 wall typed, listed, viewed, edited and imported;
// the edit form whole, under its own title; an edit of a card that changed between V and E, and
// under the open form; a hostile recovery file held to the form's fields.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

const std::string kWallCard = "S\r\nWall\r\n\r\nWall\r\n0\r\n4\r\n";
const std::string kWallSummary = "Wall" + std::string(17, ' ') + " - Summon Wall  0/4";

bool CursorAt(PtySession& s, int row, int column) {
  return s.WaitUntil([&] { return s.CursorRow() == row && s.CursorCol() == column; });
}

// E in the viewer: the edit form, cursor in field 1.
void Edit(PtySession& s) {
  s.Send("e");
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 3, 15)) << s.ScreenText();
}

const std::string kFenCard = "L\r\nFen\r\n\r\n";
const std::string kTheirFenCard = "L\r\nFen Bog\r\n\r\n";

// The card Fen in the folder, viewed with V.
void ViewFen(PtySession& s) {
  WriteFile(s.File("FEN.CRD"), kFenCard);
  WriteFile(s.File("CARDS.IDX"), IndexRecord("fen.crd", NameOnlySummary("Fen")));
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  ViewFirstMatch(s, "fen", "Fen", 1);
}

// A 0 typed in Power is the card's power everywhere: the file, the list, the viewer, an edit, and
// an import of the same row writes the same bytes.
TEST(CardRulesE2eTest, ZeroFourWallTypedListedViewedEditedAndImported) {
  PtySession s;
  OpenForm(s);
  Type(s, "Wall");
  s.SendKeys({kTab, kTab});
  Type(s, "s");
  s.SendKeys({kTab});
  Type(s, "Wall");
  s.SendKeys({kTab});
  Type(s, "0");
  s.SendKeys({kTab});
  Type(s, "4");
  ASSERT_TRUE(s.WaitForText(8, 19, "4")) << s.ScreenText();
  s.SendKeys({kPgDn});
  Type(s, "wall.crd");
  // Round all 20 fields once more, so every rule has run on every field.
  for (int n = 0; n < 20; ++n) s.SendKeys({kTab}, Millis{5});
  ASSERT_TRUE(CursorAt(s, 24, 22)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(7, 15, 2), "0 ");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("WALL.CRD")), kWallCard);
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), IndexRecord("wall.crd", kWallSummary));

  s.Send("l");
  ASSERT_TRUE(s.WaitForText(3, 1, kWallSummary)) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();

  ViewFirstMatch(s, "wall", "Wall", 1);
  EXPECT_EQ(s.TextAt(7, 15, 2), "0 ");
  EXPECT_EQ(s.TextAt(8, 19, 2), "4 ");
  Edit(s);
  EXPECT_EQ(s.TextAt(7, 15, 2), "0 ");
  s.SendKeys({kCtrlEnd});
  Type(s, "Old Wall");
  s.SendKeys({kTab, kCtrlS});
  ASSERT_TRUE(s.WaitForScreenText("found. Overwrite (y/N)?")) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(s.WaitForScreenText(std::string(kMenuTitle))) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("WALL.CRD")), "S\r\nOld Wall\r\n\r\nWall\r\n0\r\n4\r\n");

  TempDir imported;
  WriteFile(imported.File("wall.csv"),
            "name,type,summon,power,toughness,file\r\nWall,s,Wall,0,4,wall.crd\r\n");
  PtySession import({.args = {"import", "wall.csv"}, .dir = imported.path()});
  ASSERT_TRUE(import.WaitForExit().Is(0)) << import.ScreenText();
  EXPECT_EQ(ReadFile(imported.File("WALL.CRD")), kWallCard);
  EXPECT_EQ(ReadFile(imported.File("CARDS.IDX")), IndexRecord("wall.crd", kWallSummary));
}

// E opens the card form whole: every box full width from the first frame, whatever the card's
// fields hold (an empty cost and type, a placeholder), and the title row naming the edit with the
// rest of the row where the C form has it.
TEST(CardRulesE2eTest, EditFormIsTheWholeCardFormUnderItsOwnTitle) {
  PtySession s;
  WriteFile(s.File("ROCK.CRD"), "\r\nRock\r\n\r\n");
  WriteFile(s.File("CARDS.IDX"), IndexRecord("rock.crd", NameOnlySummary("Rock")));
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  ViewFirstMatch(s, "rock", "Rock", 1);
  Edit(s);
  EXPECT_EQ(s.RowText(1), kEditFormTitle);
  EXPECT_EQ(s.RowText(1).substr(11), kFormTitle.substr(11));
  EXPECT_EQ(s.AttrAt(1, 1), 5);
  EXPECT_EQ(s.AttrAt(1, 69), 5);
  for (const Box& b : kFieldBoxes) {
    for (int cell = 0; cell < b.width; ++cell) {
      EXPECT_EQ(s.AttrAt(b.row, b.column + cell), 112) << b.row << "," << b.column + cell;
    }
    EXPECT_NE(s.AttrAt(b.row, b.column + b.width), 112) << b.row;
  }
  EXPECT_EQ(s.TextAt(24, 22, 12), "rock.crd    ");
  s.SendKeys({kEsc});
  ASSERT_TRUE(CardShown(s, "Rock", 1, 1)) << s.ScreenText();
}

// E reads the card file when it is pressed: a change made between V and E is what the form
// opens with, and saving over it asks the usual question.
TEST(CardRulesE2eTest, EditOpensTheFileAsItIsWhenEIsPressed) {
  PtySession s;
  ViewFen(s);
  WriteFile(s.File("FEN.CRD"), "L\r\nFen Bog\r\n\r\nBy another copy.\r\n");
  Edit(s);
  EXPECT_EQ(s.TextAt(3, 15, 8), "Fen Bog ");
  EXPECT_EQ(s.TextAt(12, 4, 17), "By another copy. ");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, "File FEN.CRD      found. Overwrite (y/N)? ")) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(s.WaitForScreenText(std::string(kMenuTitle))) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("FEN.CRD")), "L\r\nFen Bog\r\n\r\nBy another copy.\r\n");
}

// A card changed, or removed, under an open edit: Ctrl+S says so in place of the usual question;
// n keeps the other copy's card and the form; y saves this one.
TEST(CardRulesE2eTest, EditOfACardChangedUnderItAsksBeforeOverwriting) {
  const std::string kQuestion = "File FEN.CRD      changed since you opened it. Overwrite (y/N)? ";
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "changed");
    PtySession s;
    ViewFen(s);
    Edit(s);
    s.SendKeys({kCtrlEnd});
    Type(s, "Fen Mire");
    ASSERT_TRUE(s.WaitForText(3, 15, "Fen Mire")) << s.ScreenText();
    // Another copy saves (or removes) the card meanwhile, through a new file renamed over it.
    const std::string& theirs = kTheirFenCard;
    if (removed) {
      ASSERT_EQ(::unlink(s.File("FEN.CRD").c_str()), 0);
    } else {
      WriteFile(s.File("NEW.TMP"), theirs);
      std::filesystem::rename(s.File("NEW.TMP"), s.File("FEN.CRD"));
    }
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(s.WaitForText(1, 1, kQuestion)) << s.ScreenText();
    s.SendKeys({"n", kEnter});
    ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
    EXPECT_EQ(s.TextAt(3, 15, 8), "Fen Mire");
    EXPECT_EQ(FileExistsAt(s.File("FEN.CRD")), !removed);
    if (!removed) {
      EXPECT_EQ(ReadFile(s.File("FEN.CRD")), theirs);
    }
    // Asked again at the next Ctrl+S; y saves this copy's card.
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(s.WaitForText(1, 1, kQuestion)) << s.ScreenText();
    s.SendKeys({"y", kEnter});
    ASSERT_TRUE(s.WaitForScreenText(std::string(kMenuTitle))) << s.ScreenText();
    EXPECT_EQ(ReadFile(s.File("FEN.CRD")), "L\r\nFen Mire\r\n\r\n");
  }
}

// The file is looked at again under its lock once the question is answered: a change made while
// the usual question waited is asked about before anything is written.
TEST(CardRulesE2eTest, ChangeWhileTheQuestionWaitsIsAskedAboutAgain) {
  PtySession s;
  ViewFen(s);
  Edit(s);
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, "File FEN.CRD      found. Overwrite (y/N)? ")) << s.ScreenText();
  const std::string& theirs = kTheirFenCard;
  WriteFile(s.File("FEN.CRD"), theirs);
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(
      s.WaitForText(2, 1, "File FEN.CRD      changed since you opened it. Overwrite (y/N)? "))
      << s.ScreenText();
  s.SendKeys({"n", kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("FEN.CRD")), theirs);
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), IndexRecord("fen.crd", NameOnlySummary("Fen")));
}

// An edit kept from a lost terminal keeps the bytes E read: restored at the next C, it is the
// edit of that file still, and a change made meanwhile by another copy is asked about.
TEST(CardRulesE2eTest, KeptEditRemembersTheFileAsItWasOpened) {
  TempDir folder;
  WriteFile(folder.File("FEN.CRD"), "L\r\nFen\r\n\r\n");
  WriteFile(folder.File("CARDS.IDX"), IndexRecord("fen.crd", NameOnlySummary("Fen")));
  {
    PtySession s({.dir = folder.path()});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    ViewFirstMatch(s, "fen", "Fen", 1);
    Edit(s);
    s.SendKeys({kCtrlEnd});
    Type(s, "Fen Mire");
    ASSERT_TRUE(s.WaitForText(3, 15, "Fen Mire")) << s.ScreenText();
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  ASSERT_TRUE(FileExistsAt(folder.File("VELLORAN.RECOVER")));
  const std::string& theirs = kTheirFenCard;
  WriteFile(folder.File("FEN.CRD"), theirs);
  PtySession s({.dir = folder.path()});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kRestoreQuestion)) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 9), "Fen Mire ");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(
      s.WaitForText(1, 1, "File FEN.CRD      changed since you opened it. Overwrite (y/N)? "))
      << s.ScreenText();
  s.SendKeys({"n", kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  EXPECT_EQ(ReadFile(folder.File("FEN.CRD")), theirs);
}

// A slot of the recovery file as it is written: "<n> <length>:<bytes>".
std::string RecoverySlot(int n, const std::string& bytes) {
  return std::to_string(n) + " " + std::to_string(bytes.size()) + ":" + bytes + "\r\n";
}

// A hand-made recovery file with a 1,024-byte name and a cost holding CR, LF and ESC: restored, the
// name stays in its box and the saved card holds what the form's fields can (the ESC glyph kept).
TEST(CardRulesE2eTest, HostileRecoveryFileIsHeldToTheForm) {
  PtySession s;
  std::string text = "Velloran card recovery 1\r\nwriter 1\r\n";
  for (int n = 1; n <= 20; ++n) {
    std::string bytes = n == 1   ? std::string(1024, 'X')
                        : n == 2 ? std::string(
                                       "1\r\n\x1b"
                                       "r")
                        : n == 3  ? std::string("l")
                        : n == 20 ? std::string("kept.crd")
                                  : std::string();
    text += RecoverySlot(n, bytes);
  }
  text += "end\r\n";
  WriteFile(s.File("VELLORAN.RECOVER"), text);
  ASSERT_EQ(::chmod(s.File("VELLORAN.RECOVER").c_str(), 0600), 0);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kRestoreQuestion)) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 31), std::string(30, 'X') + " ");
  EXPECT_EQ(s.RowText(4), "Casting Cost: 1\u2190R");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("KEPT.CRD")), "L\r\n" + std::string(30, 'X') + "\r\n1\x1bR\r\n");
}

}  // namespace
}  // namespace velloran::e2e
