#include "cards/screens/card_list.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/scripted_console_testing.h"
#include "gtest/gtest.h"
#include "testing/process_state_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using console::RowText;

const std::string kHeading = "Card Name               Card Type";
const std::string kRule(79, '-');

// Each test runs in a fresh folder of its own, with a fresh scripted console.
class ListCardsTest : public files::testing::ScratchFolder {
 protected:
  static void WriteFile(const std::string& name, const std::string& bytes) {
    files::testing::PutBytes(name, bytes);
  }

  // An index of `lines` CRLF lines: file names on odd lines, summaries "Card n" on even ones.
  static void WriteIndexOfLines(int lines) {
    std::string bytes;
    for (int i = 1; i <= lines; ++i) {
      bytes +=
          (i % 2 == 1 ? "C" + std::to_string(i / 2 + 1) + ".CRD" : "Card " + std::to_string(i / 2));
      bytes += "\r\n";
    }
    WriteFile("CARDS.IDX", bytes);
  }

  // Rows 1 to `count`, each trimmed of its trailing blanks.
  static std::vector<std::string> Rows(int count) {
    std::vector<std::string> rows;
    for (int row = 1; row <= count; ++row) {
      std::string text = RowText(row);
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }
};

TEST_F(ListCardsTest, MissingOrEmptyIndexSaysNoCardsAndLeavesAnEmptyIndex) {
  for (bool empty_file_first : {false, true}) {
    SCOPED_TRACE(empty_file_first ? "empty index" : "no index");
    std::filesystem::remove("CARDS.IDX");
    if (empty_file_first) WriteFile("CARDS.IDX", "");
    ResetProcessStateForTesting();
    ListCards();
    EXPECT_EQ(Rows(5), (std::vector<std::string>{kHeading, kRule, "No cards created!", kRule, ""}));
    EXPECT_EQ(console::CursorRow(), 5);
    EXPECT_EQ(console::CursorColumn(), 1);
    // Looking leaves nothing behind: no index is made where there was none.
    ASSERT_EQ(std::filesystem::exists("CARDS.IDX"), empty_file_first);
    EXPECT_TRUE(ErrorTrapInForce());
  }
}

// The record count is half the line count, a half going to the even neighbour; a count taken
// upwards reads past the end after the complete records (error 62).
TEST_F(ListCardsTest, RecordCountFollowsTheLineCount) {
  struct Case {
    int lines;
    int listed;
    bool past_end;
  };
  const Case kCases[] = {{1, 0, false}, {2, 1, false}, {3, 1, true}, {4, 2, false},
                         {5, 2, false}, {6, 3, false}, {7, 3, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("lines " + std::to_string(c.lines));
    ResetProcessStateForTesting();
    WriteIndexOfLines(c.lines);
    int error = 0;
    try {
      ListCards();
    } catch (const RunTimeError& e) {
      error = e.number;
    }
    EXPECT_EQ(error, c.past_end ? kInputPastEnd : 0);
    std::vector<std::string> expected = {kHeading, kRule};
    for (int n = 1; n <= c.listed; ++n) expected.push_back("Card " + std::to_string(n));
    if (!c.past_end) expected.push_back(kRule);
    expected.push_back("");
    EXPECT_EQ(Rows(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(console::CursorRow(), static_cast<int>(expected.size()));
  }
}

TEST_F(ListCardsTest, ShowsSummariesOnlyInFileOrderDuplicatesIncluded) {
  WriteFile("CARDS.IDX",
            "fire.crd\r\nFireball             - Socery\r\n"
            "GOB.CRD\r\nGoblin King          - Summon Goblin  2/1\r\n"
            "fire.crd\r\nFireball             - Instant\r\n");
  ListCards();
  EXPECT_EQ(Rows(6), (std::vector<std::string>{kHeading, kRule, "Fireball             - Socery",
                                               "Goblin King          - Summon Goblin  2/1",
                                               "Fireball             - Instant", kRule}));
  EXPECT_EQ(console::AttrAt(3, 1), 7);
}

TEST_F(ListCardsTest, LongListScrollsTheHeadingAwayAndEndsWithTheRule) {
  WriteIndexOfLines(60);  // 30 records: 33 lines on a 24-row scrolling window
  ListCards();
  EXPECT_EQ(console::CursorRow(), 24);
  std::vector<std::string> expected;
  for (int n = 9; n <= 30; ++n) expected.push_back("Card " + std::to_string(n));
  expected.push_back(kRule);
  expected.push_back("");
  EXPECT_EQ(Rows(24), expected);
}

TEST_F(ListCardsTest, IndexThatMayNotBeWrittenIsError75BelowTheRule) {
  // A folder in the index's place cannot be opened for appending, whoever runs the test.
  std::filesystem::create_directory("CARDS.IDX");
  try {
    ListCards();
    FAIL() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number, kPathFileAccessError);
  }
  EXPECT_EQ(Rows(3), (std::vector<std::string>{kHeading, kRule, ""}));
}

// An index from another program: no CR LF at the end, NUL bytes dropped, control characters and
// bytes above 127 kept as glyphs, a very long line wrapped, and a byte 26 ending the file.
TEST_F(ListCardsTest, ForeignBytesAreShownAsGlyphs) {
  std::string long_line(200, 'x');
  WriteFile("CARDS.IDX", std::string("A.CRD\r\nEsc\x1b[2J\x07\xb0\xdb") + '\0' + "end\r\n" +
                             "B.CRD\r\n" + long_line + "\r\nC.CRD\r\nlast\x1a" +
                             "D.CRD\r\nhidden\r\n");
  ListCards();
  EXPECT_EQ(RowText(3).substr(0, 13), std::string("Esc\x1b[2J\x07\xb0\xdb") + "end");
  EXPECT_EQ(RowText(4), std::string(80, 'x'));
  EXPECT_EQ(RowText(6), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(RowText(7).substr(0, 5), "last ");
  EXPECT_EQ(RowText(8).substr(0, 79), kRule);
}

}  // namespace
}  // namespace velloran::cards
