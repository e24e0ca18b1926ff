#include "cards/screens/card_viewer.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/run_time_error.h"
#include "cards/screens/card_form.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "gtest/gtest.h"
#include "testing/process_state_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

namespace keys = console::keys;

using console::AttrAt;
using console::QueueKeys;
using console::QueueText;
using console::RowText;
using console::TextAt;

// How a run of the viewer ended.
constexpr int kReturned = 0;
constexpr int kStillWaiting = -1;  // the queued keys ran out while it waited

std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A summary line as the program writes it: the name padded to 21 when shorter than 20.
std::string Summary(std::string name, const std::string& type) {
  // "Alpha Wolf" is padded from 10 to 21 characters. A name of 20 stays as it is, and a longer one
  // is cut to 20.
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return name + " - " + type;
}

// Each test runs in a fresh folder of its own, with a fresh scripted console.
class ViewCardTest : public files::testing::ScratchFolder {
 protected:
  static void WriteFile(const std::string& name, const std::string& bytes) {
    files::testing::PutBytes(name, bytes);
  }

  // CARDS.IDX from (card file name, summary line) records.
  static void WriteIndex(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string bytes;
    // A record is two lines, the file name and then the summary, so the line count is twice the
    // record count.
    for (const auto& [file, summary] : records) bytes += file + "\r\n" + summary + "\r\n";
    WriteFile("CARDS.IDX", bytes);
  }

  // Three cards, each with its own file.
  static void WriteThreeCards() {
    // The index has the file names in lower case while the files are written in upper case, so
    // opening a card here also depends on a lookup that ignores case.
    WriteIndex({{"alpha.crd", Summary("Alpha Wolf", "Land")},
                {"beta.crd", Summary("Beta Ray", "Instant")},
                {"gamma.crd", Summary("Gamma Burst", "Socery")}});
    WriteFile("ALPHA.CRD", "L\r\nAlpha Wolf\r\n1G\r\n");
    WriteFile("BETA.CRD", "IN\r\nBeta Ray\r\n2U\r\nZap.\r\n");
    WriteFile("GAMMA.CRD", "SO\r\nGamma Burst\r\n3R\r\n");
  }

  // Runs the viewer on the queued keys: kReturned, kStillWaiting or the number of the error that
  // abandoned it.
  static int Run() {
    try {
      // No save-failure report is passed, because no test here saves from the editor.
      ViewCard(nullptr);
      return kReturned;
    } catch (const console::ScriptExhausted&) {
      // The script throws when a key is wanted and none is left. The screen stays as it was at
      // that wait, ready to be examined.
      return kStillWaiting;
    } catch (const RunTimeError& e) {
      return e.number;
    }
  }

  // True when the text of each row is blank and the cursor is home, which is how the viewer leaves
  // the screen unless a save ended it. Colours are not compared.
  static bool ScreenIsClear() {
    for (int row = 1; row <= console::kRows; ++row) {
      if (RowText(row) != std::string(80, ' ')) return false;
    }
    return console::CursorRow() == 1 && console::CursorColumn() == 1;
  }
};

TEST_F(ViewCardTest, NoIndexSaysNoCardsToViewThenEnds) {
  EXPECT_EQ(Run(), kStillWaiting);
  std::vector<std::string> rows;
  for (int row = 1; row <= 8; ++row) rows.push_back(Trimmed(RowText(row)));
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Card Name               Card Type", std::string(79, '-'),
                                      "No cards created!", std::string(79, '-'), "",
                                      "No cards to view!", "Press a key to continue", ""}));
  // The first run left its text and cursor behind. The second starts afresh and gets the one key
  // that the closing message waits for.
  ResetProcessStateForTesting();
  QueueText("x");
  EXPECT_EQ(Run(), kReturned);
  EXPECT_TRUE(ScreenIsClear());
  EXPECT_TRUE(console::TheScript().keys.empty());
}

TEST_F(ViewCardTest, PromptsBelowTheListAndAnEmptyAnswerEnds) {
  WriteThreeCards();
  EXPECT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(Trimmed(RowText(3)), Summary("Alpha Wolf", "Land"));
  EXPECT_EQ(Trimmed(RowText(6)), std::string(79, '-'));
  EXPECT_EQ(Trimmed(RowText(7)), "");
  // Heading and rule take rows 1 and 2, the three cards rows 3 to 5, the closing rule row 6 and an
  // empty line row 7. The prompt is 28 characters long, which puts the cursor in column 29.
  EXPECT_EQ(RowText(8).substr(0, 28), "Enter full or partial name: ");
  EXPECT_EQ(console::CursorRow(), 8);
  EXPECT_EQ(console::CursorColumn(), 29);

  ResetProcessStateForTesting();
  // ViewCard tests the answer with empty() alone, so an answer of blanks ends the viewer only
  // because InputLine drops them.
  QueueText("   \r");
  EXPECT_EQ(Run(), kReturned);
  EXPECT_TRUE(ScreenIsClear());
}

TEST_F(ViewCardTest, SearchIgnoresCaseAndAsksAboutEachMatchInIndexOrder) {
  WriteIndex({{"fb.crd", Summary("Fireball", "Socery")},
              {"ice.crd", Summary("Icebolt", "Instant")},
              {"bon.crd", Summary("Bonfire", "Socery")}});
  // The text matches at the start of Fireball and at the end of Bonfire. Icebolt lies between them
  // in the index and must be passed over without a question.
  QueueText("fIRe\rn\r");
  EXPECT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(Trimmed(RowText(9)), "Do you mean Fireball (y/N)? n");
  EXPECT_EQ(RowText(10).substr(0, 27), "Do you mean Bonfire (y/N)? ");
  EXPECT_EQ(console::CursorRow(), 10);
  EXPECT_EQ(console::CursorColumn(), 28);
}

TEST_F(ViewCardTest, OnlyYAcceptsAMatch) {
  struct Case {
    const char* answer;
    bool accepted;
  };
  // The answer is upper-cased and compared as a whole with "Y". Blanks around it do not count, but
  // "yes" and "yy" are refusals just like an empty answer.
  const Case kCases[] = {{"y", true},  {"Y", true}, {" y ", true}, {"yes", false},
                         {"n", false}, {"", false}, {"N", false},  {"yy", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "'");
    ResetProcessStateForTesting();
    WriteIndex({{"fb.crd", Summary("Fireball", "Socery")}});
    WriteFile("FB.CRD", "SO\r\nFireball\r\nRR\r\n");
    QueueText("Fire\r");
    QueueText(c.answer);
    QueueText("\r");
    // Both outcomes stop at a wait: an accepted match at the card's key poll, a refused one at the
    // pause below the message.
    EXPECT_EQ(Run(), kStillWaiting);
    if (c.accepted) {
      EXPECT_EQ(Trimmed(RowText(1)).substr(0, 22), "Viewing Card: Fireball");
    } else {
      // The search text as typed, not upper-cased.
      EXPECT_EQ(Trimmed(RowText(8)), "No card called Fire was found.");
      EXPECT_EQ(Trimmed(RowText(9)), "Press a key to continue");
    }
  }
}

TEST_F(ViewCardTest, NoMatchBringsBackTheListAndPrompt) {
  WriteThreeCards();
  // The x ends the pause after the message; the loop then lists the cards again and waits at a
  // fresh prompt.
  QueueText("zzz\rx");
  EXPECT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(Trimmed(RowText(1)), "Card Name               Card Type");
  EXPECT_EQ(RowText(8).substr(0, 28), "Enter full or partial name: ");
  // The old message stood on row 9, so an empty row here shows that the screen was cleared before
  // the list came back.
  EXPECT_EQ(Trimmed(RowText(9)), "");
  EXPECT_EQ(console::CursorRow(), 8);
}

TEST_F(ViewCardTest, OnlyTheFirstNineteenCharactersAreTheName) {
  struct Case {
    const char* search;
    bool found;
  };
  // S is the 19th character of the name below and T the 20th. "s" and "QRS" lie within the first
  // 19, while "t" and "st" need the one that is cut off.
  const Case kCases[] = {{"s", true}, {"QRS", true}, {"t", false}, {"st", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.search);
    ResetProcessStateForTesting();
    WriteIndex({{"abc.crd", Summary("ABCDEFGHIJKLMNOPQRST", "Land")}});
    QueueText(std::string(c.search) + "\r");
    EXPECT_EQ(Run(), kStillWaiting);
    // With one card listed the prompt is on row 6, so the question or the refusal comes on row 7.
    EXPECT_EQ(Trimmed(RowText(7)), c.found
                                       ? "Do you mean ABCDEFGHIJKLMNOPQRS (y/N)?"
                                       : "No card called " + std::string(c.search) + " was found.");
  }
}

// Cards 1 to 3, the second found first; the arrows move with wrap-around at both ends.
TEST_F(ViewCardTest, ArrowsBrowseTheIndexWithWrapAround) {
  struct Case {
    std::vector<keys::KeyCode> keys;
    int position;
  };
  // Each case starts on card 2. Two downs go to 3 and then to 4, which is past the count and wraps
  // to 1; up and left go to 1 and then to 0, which wraps to 3. In the last case x, F1 and Enter
  // must not move, so left and down cancel out.
  const Case kCases[] = {
      {{}, 2},
      {{keys::kDown}, 3},
      {{keys::kDown, keys::kDown}, 1},
      {{keys::kDown, keys::kDown, keys::kUp}, 3},
      {{keys::kUp}, 1},
      {{keys::kUp, keys::kLeft}, 3},
      {{keys::kRight, keys::kRight, keys::kRight}, 2},
      {{keys::kLeft, 'x', keys::kF1, keys::kEnter, keys::kDown}, 2},
  };
  const std::string kNames[] = {"Alpha Wolf", "Beta Ray", "Gamma Burst"};
  const std::string kFiles[] = {"alpha.crd", "beta.crd", "gamma.crd"};
  for (const Case& c : kCases) {
    SCOPED_TRACE("keys " + std::to_string(c.keys.size()) + ", position " +
                 std::to_string(c.position));
    ResetProcessStateForTesting();
    WriteThreeCards();
    QueueText("ray\ry\r");
    for (keys::KeyCode key : c.keys) QueueKeys({key});
    ASSERT_EQ(Run(), kStillWaiting);
    const std::string& name = kNames[c.position - 1];
    // The 14 characters of "Viewing Card: " and the padded 55 fill columns 1 to 69, so the
    // indicator has to begin in column 70.
    EXPECT_EQ(Trimmed(RowText(1)), "Viewing Card: " + name + std::string(55 - name.size(), ' ') +
                                       "(" + std::to_string(c.position) + "/3)");
    EXPECT_EQ(TextAt(3, 15, static_cast<int>(name.size())), name);
    EXPECT_EQ(TextAt(24, 1, 10), "Filename: ");
    EXPECT_EQ(Trimmed(TextAt(24, 11, 12)), kFiles[c.position - 1]);
  }
}

TEST_F(ViewCardTest, IndicatorColoursAndCursorAfterEveryPoll) {
  WriteThreeCards();
  QueueText("ray\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(TextAt(1, 70, 5), "(2/3)");
  // One entry for each cell of "(2/3)": the signs in 5 and the numbers in 13. Five cells are
  // enough because both numbers have one digit.
  const int kAttrs[] = {5, 13, 5, 13, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(AttrAt(1, 70 + i), kAttrs[i]) << "column " << 70 + i;
  EXPECT_EQ(AttrAt(1, 1), 5);    // the title
  EXPECT_EQ(AttrAt(2, 79), 13);  // the rule, untouched by the indicator's line end
  // The closing parenthesis is printed with a line end, which takes the cursor from row 1 to the
  // start of row 2.
  EXPECT_EQ(console::CursorRow(), 2);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::TheScreen().foreground, 7);
  EXPECT_EQ(console::TheScreen().background, 0);
}

TEST_F(ViewCardTest, OneCardWrapsOntoItself) {
  WriteIndex({{"only.crd", Summary("Lonely", "Land")}});
  WriteFile("ONLY.CRD", "L\r\nLonely\r\n\r\n");
  QueueText("lone\ry\r");
  // With a count of 1, down gives 2 and wraps to 1, and up gives 0 and wraps to the count, again
  // 1. The card is read from its file anew after each move.
  QueueKeys({keys::kDown, keys::kUp, keys::kRight});
  ASSERT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(TextAt(1, 1, 20), "Viewing Card: Lonely");
  EXPECT_EQ(TextAt(1, 70, 5), "(1/1)");
}

TEST_F(ViewCardTest, TwoRecordsForOneFileAreTwoEntries) {
  WriteIndex(
      {{"same.crd", Summary("Old Name", "Land")}, {"same.crd", Summary("New Name", "Land")}});
  WriteFile("SAME.CRD", "L\r\nNew Name\r\n\r\n");
  QueueText("name\ry\r");
  // The first match, Old Name, is the one accepted; down then goes to the second record although
  // it names the same file.
  QueueKeys({keys::kDown});
  ASSERT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(TextAt(1, 1, 22), "Viewing Card: New Name");
  EXPECT_EQ(TextAt(1, 70, 5), "(2/2)");
  ResetProcessStateForTesting();
  QueueText("name\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  // The title comes from the index record and slot 1 from the card file, so the two differ when
  // the record holds another name than the file.
  EXPECT_EQ(TextAt(1, 1, 22), "Viewing Card: Old Name");
  EXPECT_EQ(TextAt(3, 15, 8), "New Name");
}

TEST_F(ViewCardTest, MissingOrEmptyCardFileIsReportedAndEndsTheViewer) {
  WriteIndex({{"gone.crd", Summary("Gone", "Land")}});
  // The second attempt meets the same folder again, so it would behave differently if the first
  // had created the file.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ResetProcessStateForTesting();
    QueueText("gone\ry\r");
    ASSERT_EQ(Run(), kStillWaiting);
    EXPECT_EQ(Trimmed(RowText(1)), "ERROR: Card's file, gone.crd, was not found!");
    EXPECT_EQ(Trimmed(RowText(2)), "Press any key to continue");
    EXPECT_EQ(Trimmed(RowText(3)), "");
    ResetProcessStateForTesting();
    // The added blank is the key that the error message waits for; after it the viewer ends
    // instead of returning to the prompt.
    QueueText("gone\ry\r ");
    EXPECT_EQ(Run(), kReturned);
    EXPECT_TRUE(console::TheScript().keys.empty());
    EXPECT_TRUE(ScreenIsClear());
    // Looking leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists("GONE.CRD") || std::filesystem::exists("gone.crd"));
  }
}

TEST_F(ViewCardTest, BrokenFilesAbandonTheViewerWithTheirErrorNumber) {
  struct Case {
    const char* what;
    std::string index;
    std::string card;
    std::string keys;
    int error;
  };
  // One index line makes no record, so the list passes and the empty table fails after the search.
  // Three lines make two records, so the list itself runs out on the second summary and the queued
  // search is never read. The two short card files fail later, once the match has been accepted
  // and the card is read.
  const Case kCases[] = {
      {"index of one line", "fb.crd\r\n", "", "fire\r", kSubscriptOutOfRange},
      {"index of three lines", "fb.crd\r\n" + Summary("Fireball", "Socery") + "\r\nx.crd\r\n", "",
       "fire\r", kInputPastEnd},
      {"summon card without toughness", "fb.crd\r\n" + Summary("Fireball", "Summon") + "\r\n",
       "S\r\nFireball\r\nR\r\nGoblin\r\n2\r\n", "fire\ry\r", kInputPastEnd},
      {"enchantment without its target line", "fb.crd\r\n" + Summary("Fireball", "E") + "\r\n",
       "E\r\nFireball\r\nR\r\n", "fire\ry\r", kInputPastEnd},
      {"record without a file name", "\r\n" + Summary("Fireball", "Socery") + "\r\n", "",
       "fire\ry\r", kBadFileNameEmpty},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetProcessStateForTesting();
    // Removes the card of the case before, so that a case without a card really has none.
    std::filesystem::remove("FB.CRD");
    WriteFile("CARDS.IDX", c.index);
    if (!c.card.empty()) WriteFile("FB.CRD", c.card);
    QueueText(c.keys);
    EXPECT_EQ(Run(), c.error);
  }
}

// Each type shown with its placeholders: what the file leaves out is filled by the type rules.
TEST_F(ViewCardTest, EachTypeShowsItsPlaceholdersAndWords) {
  struct Case {
    std::string card;
    std::string summon, power, toughness, enchant, words;
  };
  const Case kCases[] = {
      // A saved 0 is a 0: only a placeholder the rules wrote is ever cleared.
      {"S\r\nOrc\r\nRR\r\nGoblin\r\n0\r\n1\r\n", "Goblin", "0", "1", "NOT APPLIED",
       " - Summon Goblin"},
      {"S\r\nWall\r\nW\r\nWall\r\n0\r\n4\r\n", "Wall", "0", "4", "NOT APPLIED", " - Summon Wall"},
      {"AC\r\nOrc\r\n4\r\n0\r\n0\r\n", "NOT APPLIED", "0", "0", "NOT APPLIED",
       " - Artifact Creature"},
      {"s \r\nOrc\r\nRR\r\n\r\n2\r\n2\r\n", "", "2", "2", "NOT APPLIED", " - Summon"},
      {"E\r\nOrc\r\nW\r\nGreen Land\r\n", "NOT APPLIED", "0", "0", "Green Land",
       " - Enchant Green Land"},
      {"E\r\nOrc\r\nW\r\n\r\n", "NOT APPLIED", "0", "0", "", " - Enchantment"},
      {"AC\r\nOrc\r\n4\r\n3\r\n3\r\n", "NOT APPLIED", "3", "3", "NOT APPLIED",
       " - Artifact Creature"},
      {"A\r\nOrc\r\n3\r\n", "NOT APPLIED", "0", "0", "NOT APPLIED", " - Artifact"},
      {"SO\r\nOrc\r\n3\r\n", "NOT APPLIED", "0", "0", "NOT APPLIED", " - Socery"},
      {"CA\r\nOrc\r\n3\r\n", "", "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.card);
    ResetProcessStateForTesting();
    WriteIndex({{"orc.crd", Summary("Orc", "Land")}});
    WriteFile("ORC.CRD", c.card);
    QueueText("orc\ry\r");
    ASSERT_EQ(Run(), kStillWaiting);
    EXPECT_EQ(Trimmed(TextAt(6, 14, 15)), c.summon);
    EXPECT_EQ(Trimmed(TextAt(7, 15, 2)), c.power);
    EXPECT_EQ(Trimmed(TextAt(8, 19, 2)), c.toughness);
    EXPECT_EQ(Trimmed(TextAt(9, 15, 15)), c.enchant);
    EXPECT_EQ(Trimmed(TextAt(5, 14, 66)), c.words);
    // The boxes stay light grey to their full width, whatever the slot holds.
    EXPECT_EQ(AttrAt(6, 28), 112);
    EXPECT_EQ(AttrAt(7, 16), 112);
    EXPECT_EQ(AttrAt(9, 29), 112);
  }
}

TEST_F(ViewCardTest, TextLinesShowClosedUpFromTheFirstFormLine) {
  WriteIndex({{"txt.crd", Summary("Texty", "Land")}});
  // The empty third line is the casting cost; the card's text begins with the fourth line.
  WriteFile("TXT.CRD", "L\r\nTexty\r\n\r\none\r\ntwo\r\nthree\r\n" + std::string(75, 'w') + "\r\n");
  QueueText("text\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(Trimmed(RowText(12)), "1: one");
  EXPECT_EQ(Trimmed(RowText(13)), "2: two");
  EXPECT_EQ(Trimmed(RowText(14)), "3: three");
  EXPECT_EQ(Trimmed(RowText(15)), "4: " + std::string(70, 'w'));  // cut to the box
  EXPECT_EQ(Trimmed(RowText(16)), "5:");
  // A text box is 70 cells wide, columns 4 to 73, so the last of them is grey on an empty line too
  // and column 74 is not. The same width cuts the 75 letters above to 70.
  EXPECT_EQ(AttrAt(16, 73), 112);
  EXPECT_EQ(AttrAt(16, 74), 7);
  EXPECT_EQ(Trimmed(TextAt(5, 12, 2)), "L");
  EXPECT_EQ(Trimmed(TextAt(5, 14, 66)), " - Land");
}

TEST_F(ViewCardTest, KeysOtherThanArrowsAndEscChangeNothing) {
  WriteThreeCards();
  QueueText("ray\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  console::Screen before = console::TheScreen();
  ResetProcessStateForTesting();
  QueueText("ray\ry\r");
  QueueKeys({'x', keys::kEnter, keys::kF1, keys::kHome, keys::kPgDn, keys::kCtrlS, ' '});
  // Alt+] is scan code 27, Esc's character; H, K, M and P are the characters of the arrows' scan
  // codes. None of them is Esc or an arrow.
  QueueKeys({-keys::kEsc, 'H', 'K', 'M', 'P'});
  ASSERT_EQ(Run(), kStillWaiting);
  const console::Screen& after = console::TheScreen();
  EXPECT_TRUE(std::equal(&before.cells[0][0],
                         &before.cells[0][0] + console::kRows * console::kColumns,
                         &after.cells[0][0]));
  EXPECT_EQ(before.cursor, after.cursor);
}

// E opens the card shown on the card form: the fields from its file, the file name from the index
// record (padded to its field). Leaving the form brings back the very screen the viewer showed.
TEST_F(ViewCardTest, EEditsTheCardShownAndEscBringsItBackAsItWas) {
  WriteThreeCards();
  QueueText("ray\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  console::Screen before = console::TheScreen();
  for (keys::KeyCode e : {keys::KeyCode{'e'}, keys::KeyCode{'E'}}) {
    ResetProcessStateForTesting();
    QueueText("ray\ry\r");
    QueueKeys({e});
    ASSERT_EQ(Run(), kStillWaiting);
    EXPECT_EQ(RowText(1), std::string(kEditCardTitle) + " ");
    EXPECT_EQ(TextAt(3, 15, 9), "Beta Ray ");
    EXPECT_EQ(TextAt(4, 15, 3), "2U ");
    EXPECT_EQ(TextAt(5, 12, 13), "IN - Instant ");
    EXPECT_EQ(TextAt(12, 4, 5), "Zap. ");
    EXPECT_EQ(TextAt(24, 22, 12), "beta.crd    ");
    EXPECT_EQ(console::CursorRow(), 3);
    EXPECT_EQ(console::CursorColumn(), 15);

    // Changed and discarded, or untouched: the viewer's screen as it was.
    for (bool changed : {false, true}) {
      ResetProcessStateForTesting();
      QueueText("ray\ry\r");
      QueueKeys({e});
      if (changed) QueueText("Gamma");
      QueueKeys({keys::kEsc});
      if (changed) QueueText("y");
      ASSERT_EQ(Run(), kStillWaiting);
      const console::Screen& after = console::TheScreen();
      EXPECT_TRUE(std::equal(&before.cells[0][0],
                             &before.cells[0][0] + console::kRows * console::kColumns,
                             &after.cells[0][0]))
          << (changed ? "changed" : "untouched");
      EXPECT_EQ(before.cursor, after.cursor);
      EXPECT_EQ(files::testing::Bytes("BETA.CRD"), "IN\r\nBeta Ray\r\n2U\r\nZap.\r\n");
    }
  }
}

TEST_F(ViewCardTest, EscGoesBackToTheListAndPromptAThousandTimes) {
  WriteThreeCards();
  QueueText("ray\ry\r");
  QueueKeys({keys::kEsc});
  ASSERT_EQ(Run(), kStillWaiting);
  EXPECT_EQ(Trimmed(RowText(1)), "Card Name               Card Type");
  EXPECT_EQ(RowText(8).substr(0, 28), "Enter full or partial name: ");
  EXPECT_EQ(console::CursorRow(), 8);

  // Each round is one pass of the viewer's loop: the last empty answer ends it at once.
  ResetProcessStateForTesting();
  for (int round = 0; round < 1000; ++round) {
    // Both searches end on card 2. "ray" matches it alone, while "a" first offers Alpha Wolf,
    // which the n refuses, and then Beta Ray.
    QueueText(round % 2 == 0 ? "ray\ry\r" : "a\rn\ry\r");
    QueueKeys({keys::kDown, keys::kEsc});
  }
  QueueText("\r");
  EXPECT_EQ(Run(), kReturned);
  // An empty queue shows that the rounds stayed in step: a key too many or too few in one of them
  // would shift the answers of those after it.
  EXPECT_TRUE(console::TheScript().keys.empty());
  EXPECT_TRUE(ScreenIsClear());
}

// An index from another program: control characters and bytes above 127 are names like any
// other, NUL bytes are dropped, and a byte 26 ends the index.
TEST_F(ViewCardTest, ForeignBytesInTheIndexAreSearchedAndShownAsGlyphs) {
  // The NUL is appended as a character of its own, since a literal would end at it. The record
  // behind byte 26 must not be counted, which is why the indicator reads (1/1).
  WriteFile("CARDS.IDX", std::string("odd.crd\r\n\xe9l\x1b[2J") + '\0' + "\x07\xff - Land\r\n\x1a" +
                             "zz.crd\r\nZZ\r\n");
  WriteFile("ODD.CRD", "L\r\nodd\r\n\r\n");
  // Upper-casing touches only a to z, so the search still meets the byte above 127.
  QueueText("\xe9L\ry\r");
  ASSERT_EQ(Run(), kStillWaiting);
  // The summary has 15 characters once the NUL is gone. That is fewer than 19, so its " - Land"
  // counts as part of the name. The escape character and "[2J" stand in cells as text and clear
  // nothing.
  EXPECT_EQ(TextAt(1, 1, 14 + 15), std::string("Viewing Card: \xe9l\x1b[2J\x07\xff - Land"));
  EXPECT_EQ(TextAt(1, 70, 5), "(1/1)");
}

}  // namespace
}  // namespace velloran::cards
