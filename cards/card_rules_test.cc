#include "cards/card_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/recovery.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using namespace std::string_literals;

// Cut: what the form holds of any outside card (a recovery file, another program's card file).
TEST(CardRulesTest, CutKeepsEveryGlyphAndDropsOnlyWhatNoCardLineHolds) {
  CardRecord card = NewCardRecord();
  card.slot(1) = std::string(1024, 'n');
  card.slot(2) =
      "1\r\n\x1b"
      "r\x1a\x00g"s;
  card.slot(3) = "ac";
  card.slot(5) = "0";
  card.slot(8) = "\x03\x04\x05\x06 suits, \x01 and \x7f and \xfe";
  card.slot(20) = "x.crd";
  EXPECT_TRUE(MakeRuledCard(card, OutOfRule::kCut, nullptr));
  EXPECT_EQ(card.slot(1), std::string(30, 'n'));
  EXPECT_EQ(card.slot(2), "1\x1bRG    ");
  EXPECT_EQ(card.slot(3), "AC");
  EXPECT_EQ(card.slot(5), "0 ");  // read or kept, not a placeholder the rules wrote
  EXPECT_EQ(card.slot(4), "NOT APPLIED");
  EXPECT_EQ(card.placeholder_marks, 0x9U);
  EXPECT_EQ(card.slot(8), FitToWidth("\x03\x04\x05\x06 suits, \x01 and \x7f and \xfe", 70));
  EXPECT_EQ(card.slot(20), "x.crd       ");
}

// Refuse: an import's row, one problem per slot at fault, in slot order.
TEST(CardRulesTest, RefuseNamesEachSlotAtFault) {
  CardRecord card = NewCardRecord();
  card.slot(1) = "  " + std::string(30, 'n') + "  ";  // blanks around it do not count
  card.slot(2) = "2x";
  card.slot(5) = "123";
  card.slot(8) = "a\nb";
  card.slot(9) = "end\x1a";
  card.slot(10) = std::string(71, 't');
  std::vector<RuleProblem> problems;
  EXPECT_FALSE(MakeRuledCard(card, OutOfRule::kRefuse, &problems));
  ASSERT_EQ(problems.size(), 5U);
  EXPECT_EQ(problems[0].slot, 2);
  EXPECT_EQ(problems[0].kind, RuleProblem::Kind::kRefusedByte);
  EXPECT_EQ(problems[0].byte, 'x');
  EXPECT_EQ(problems[1].slot, 5);
  EXPECT_EQ(problems[1].kind, RuleProblem::Kind::kTooLong);
  EXPECT_EQ(problems[1].length, 3U);
  EXPECT_EQ(problems[2].slot, 8);
  EXPECT_EQ(problems[2].byte, '\n');
  EXPECT_EQ(problems[3].slot, 9);
  EXPECT_EQ(problems[3].byte, 26);
  EXPECT_EQ(problems[4].slot, 10);
  EXPECT_EQ(problems[4].length, 71U);

  CardRecord good = NewCardRecord();
  good.slot(1) = " Wall ";
  good.slot(3) = "s";
  good.slot(5) = "0";
  good.slot(6) = "4";
  problems.clear();
  EXPECT_TRUE(MakeRuledCard(good, OutOfRule::kRefuse, &problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(good.slot(1), FitToWidth("Wall", 30));
  EXPECT_EQ(good.slot(3), "S ");
  EXPECT_EQ(good.slot(5), "0 ");
  EXPECT_EQ(good.slot(6), "4 ");
}

// A recovery file keeps the marks (in a line of its own, only when there are any), and one written
// before there were marks still reads, as a card with none.
TEST(CardRulesTest, RecoveryFileKeepsTheMarks) {
  CardRecord card = NewCardRecord();
  card.slot(3) = "A";
  ApplyTypeRules(card);
  card.set_placeholder_mark(6, false);
  std::string text = RecoveryFileText(card, 42);
  EXPECT_NE(text.find("\r\nmarks 457\r\nend\r\n"), std::string::npos) << text;
  std::optional<CardRecord> back = ParseRecoveryFile(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, card);

  CardRecord unmarked = NewCardRecord();
  std::string old_text = RecoveryFileText(unmarked, 42);
  EXPECT_EQ(old_text.find("marks"), std::string::npos);
  back = ParseRecoveryFile(old_text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->placeholder_marks, 0U);
  for (const char* bad : {"marks 48\r\n", "marks 5", "marks x\r\n"}) {
    std::string broken = old_text;
    broken.insert(broken.size() - 5, bad);
    EXPECT_FALSE(ParseRecoveryFile(broken).has_value()) << bad;
  }
}

// The card file an E form was opened from goes with its kept card: its name and the bytes E read
// (or that there was no file), the first kMaxRecoveryOpened of a longer one marked as cut.
TEST(CardRulesTest, RecoveryFileKeepsTheFileAnEditWasOpenedFrom) {
  CardRecord card = NewCardRecord();
  card.slot(1) = "Fen";
  const OpenedCard kCases[] = {
      {.file_name = "fen.crd", .state = {.present = true, .bytes = "L\r\nFen\r\n\r\n"}},
      {.file_name = "gone.crd", .state = {}},
      {.file_name = "empty.crd", .state = {.present = true}},
      {.file_name = "big.crd",
       .state = {.present = true, .bytes = std::string(kMaxRecoveryOpened, 'b'), .longer = true}},
  };
  for (const OpenedCard& opened : kCases) {
    SCOPED_TRACE(opened.file_name);
    std::optional<OpenedCard> back;
    std::optional<CardRecord> read = ParseRecoveryFile(RecoveryFileText(card, 7, &opened), &back);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, card);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->file_name, opened.file_name);
    EXPECT_EQ(back->state, opened.state);
  }
  // More than is kept: cut, and marked so that it never compares equal to the file.
  OpenedCard huge{.file_name = "huge.crd",
                  .state = {.present = true, .bytes = std::string(kMaxRecoveryOpened + 1, 'h')}};
  std::optional<OpenedCard> back;
  ASSERT_TRUE(ParseRecoveryFile(RecoveryFileText(card, 7, &huge), &back).has_value());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->state.bytes.size(), kMaxRecoveryOpened);
  EXPECT_TRUE(back->state.longer);
  // A card of C has none.
  back = huge;
  ASSERT_TRUE(ParseRecoveryFile(RecoveryFileText(card, 7), &back).has_value());
  EXPECT_FALSE(back.has_value());
}

class ReadCardBytesTest : public files::testing::ScratchFolder {};

// E reads a card's bytes once and opens from them: the card must be the one ReadCardFile gives.
TEST_F(ReadCardBytesTest, BytesReadAsTheFileReaderReadsTheFile) {
  const std::string kFiles[] = {
      "S\r\nWall\r\n\r\nWall\r\n0\r\n4\r\n",
      "S\nWall\r\n",  // a lone LF stays in its line; too short
      "L\r\nLand\r\n\r\none\r\n\r\nthree",
      "E\r\nAura\r\nW\r\nTarget\r\ntext\x1a junk\r\n",
      "A\r\nNul\x00 name\r\n1\r\n\r\n"s,
      "I\rOld Mac\rU\rline\r",
      "",
      "L\r\nLong\r\n\r\n" + std::string(80, 'w') + "\r\n",
      "L\r\nMany\r\n\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n",
  };
  for (const std::string& bytes : kFiles) {
    SCOPED_TRACE(bytes);
    files::testing::PutBytes("CARD.CRD", bytes);
    CardRecord from_file = NewCardRecord();
    CardRecord from_bytes = NewCardRecord();
    int file_error = 0;
    int bytes_error = 0;
    try {
      ReadCardFile("CARD.CRD", from_file);
    } catch (const RunTimeError& e) {
      file_error = e.number;
    }
    try {
      ReadCardBytes(bytes, from_bytes);
    } catch (const RunTimeError& e) {
      bytes_error = e.number;
    }
    EXPECT_EQ(bytes_error, file_error);
    EXPECT_EQ(from_bytes, from_file);
  }
}

}  // namespace
}  // namespace velloran::cards
