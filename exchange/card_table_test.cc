#include "exchange/card_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "exchange/card_json_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::exchange {
namespace {

using files::testing::PutBytes;
using files::testing::ScratchFolder;

class CardTableTest : public ScratchFolder {};

// Builds a row from the columns that matter to a case. The others stay empty, as they do for an
// imported table without them, and a misspelt column name fails the test instead of quietly
// testing less.
RowValues Row(std::initializer_list<std::pair<std::string_view, std::string>> columns) {
  RowValues values;
  for (const auto& [column, value] : columns) {
    int slot = SlotOfColumn(column);
    EXPECT_NE(slot, 0) << column;
    // Slots count from 1 and the array from 0, so slot 0 would index far outside the array.
    if (slot != 0) values[static_cast<size_t>(slot - 1)] = value;
  }
  return values;
}

TEST_F(CardTableTest, ColumnNamesAreStable) {
  const char* kNames[] = {"name",  "cost",  "type",   "summon", "power",  "toughness", "enchant",
                          "text1", "text2", "text3",  "text4",  "text5",  "text6",     "text7",
                          "text8", "text9", "text10", "text11", "text12", "file"};
  // Names and slots must map both ways: "name" is slot 1, "text1" slot 8, "text12" slot 19 and
  // "file" slot 20.
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    EXPECT_EQ(ColumnName(slot), kNames[slot - 1]);
    EXPECT_EQ(SlotOfColumn(kNames[slot - 1]), slot);
  }
  // The lookup minds letter case, and the text columns end at 12.
  EXPECT_EQ(SlotOfColumn("Name"), 0);
  EXPECT_EQ(SlotOfColumn("text13"), 0);
}

// Good rows become the record the form would have saved.
TEST_F(CardTableTest, GoodRowsBecomeTheFormsRecord) {
  struct Case {
    std::string name;
    RowValues row;
    std::string file_name;
    std::vector<std::pair<int, std::string>> slots;  // trimmed contents to expect
  };
  // Exactly the width of a text slot; the bad rows below try 71.
  const std::string longest_text(70, 'x');
  // The longest name is 29 letters and an e acute: 31 bytes of UTF-8 but 30 of CP437, so it fits
  // its slot only if the length is counted after the conversion.
  const Case kCases[] = {
      {"summon, lower-case cost and type",
       Row({{"name", "Goblin King"},
            {"cost", "2rr"},
            {"type", "s"},
            {"summon", "Goblin"},
            {"power", "2"},
            {"toughness", "2"},
            {"enchant", "ignored"},
            {"file", "gob.crd"}}),
       "GOB.CRD",
       {{1, "Goblin King"},
        {2, "2RR"},
        {3, "S"},
        {4, "Goblin"},
        {5, "2"},
        {6, "2"},
        {7, "NOT APPLIED"},
        {20, "gob.crd"}}},
      {"artifact: the type's placeholders win",
       Row({{"type", "A"}, {"power", "5"}, {"file", "x"}}),
       "X",
       {{4, "NOT APPLIED"}, {5, "0"}, {6, "0"}, {7, "NOT APPLIED"}}},
      {"blanks around values are trimmed away",
       Row({{"name", "  Padded  "}, {"type", " E "}, {"file", " ward.crd "}}),
       "WARD.CRD",
       {{1, "Padded"}, {3, "E"}, {7, ""}}},
      {"longest values and CP437 glyphs",
       Row({{"name", std::string(29, 'N') + "\xC3\xA9"},
            {"cost", "WUBRG123"},
            {"type", "SO"},
            {"text1", longest_text},
            {"text12", "\xE2\x96\x91 \xC2\xBD"},
            {"file", "ABCDEFGH.CRD"}}),
       "ABCDEFGH.CRD",
       {{1, std::string(29, 'N') + "\x82"}, {8, longest_text}, {19, "\xB0 \xAB"}}},
      {"card suits and the other picture glyphs",
       Row({{"type", "L"},
            {"text1", "\xE2\x99\xA5\xE2\x99\xA6\xE2\x99\xA3\xE2\x99\xA0 \xE2\x86\x90"},
            {"file", "suits"}}),
       "SUITS",
       {{8, "\x03\x04\x05\x06 \x1B"}}},
      {"unknown type letters stay as typed",
       Row({{"type", "ca"}, {"power", "7"}, {"file", "u"}}),
       "U",
       {{3, "CA"}, {5, "7"}}},
      {"a folder in the name", Row({{"type", "L"}, {"file", "./land.crd"}}), "./LAND.CRD", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cards::CardRecord record;
    std::string file_name;
    std::vector<RowProblem> problems;
    EXPECT_TRUE(CardFromRow(c.row, &record, &file_name, &problems));
    // Each problem is printed, so a good row that is refused says which column and why.
    for (const RowProblem& p : problems) ADD_FAILURE() << p.column << ": " << p.what;
    // Only the name to save under is upper-cased: "gob.crd" gives GOB.CRD here, while slot 20 of
    // the record keeps "gob.crd" as typed.
    EXPECT_EQ(file_name, c.file_name);
    // Padded as the form holds its fields (slots 4 to 7 may hold a placeholder instead).
    for (int slot : {1, 2, 3, 8, 19, 20}) {
      // Holds for empty values too: a row without a cost still has a full-width slot 2.
      EXPECT_EQ(record.slot(slot).size(), static_cast<size_t>(cards::SlotWidth(slot))) << slot;
    }
    // The padding is trimmed off so that the cases can list bare contents; a case with an empty
    // list checks only the file name and the widths.
    for (const auto& [slot, text] : c.slots) EXPECT_EQ(Trim(record.slot(slot)), text) << slot;
  }
}

// Bad rows are refused with every column at fault named.
TEST_F(CardTableTest, BadRowsAreRefusedColumnByColumn) {
  struct Case {
    std::string name;
    RowValues row;
    std::vector<std::pair<std::string, std::string>> problems;
  };
  // Rows that are not about the file name give a valid one, or its absence would add a problem of
  // its own. A column reports only its first fault ("line\r\nbreak" names U+000D and not U+000A),
  // and problems come in slot order: cost is reported before text1 even where the row lists it
  // last. An empty type is no fault.
  const Case kCases[] = {
      {"too long",
       Row({{"name", std::string(31, 'n')},
            {"power", "123"},
            {"text3", std::string(71, 't')},
            {"file", "x"}}),
       {{"name", "31 characters, at most 30"},
        {"power", "3 characters, at most 2"},
        {"text3", "71 characters, at most 70"}}},
      {"characters the fields do not take",
       Row({{"cost", "2x"}, {"type", "Z"}, {"power", "-1"}, {"toughness", "a"}, {"file", "x"}}),
       {{"cost", "'x' is not allowed (only brgwuBRGWU1234567890)"},
        {"type", "'Z' is not allowed (only aceilsnoEILSNOAC)"},
        {"power", "'-' is not allowed (only 1234567890)"},
        {"toughness", "'a' is not allowed (only 1234567890)"}}},
      {"control characters",
       Row({{"name", "tab\there"}, {"text1", "line\r\nbreak"}, {"file", "x"}}),
       {{"name", "the control character U+0009 is not allowed"},
        {"text1", "the control character U+000D is not allowed"}}},
      {"glyphs of bytes a card line cannot hold",
       Row({{"text1", "note \xE2\x99\xAA"},
            {"text2", "\xE2\x97\x99"},
            {"cost", "\xE2\x99\xA5"},
            {"file", "x"}}),
       {{"cost", "'\xE2\x99\xA5' is not allowed (only brgwuBRGWU1234567890)"},
        {"text1", "'\xE2\x99\xAA' is not allowed"},
        {"text2", "'\xE2\x97\x99' is not allowed"}}},
      {"no code page 437 character",
       Row({{"summon", "Snowman \xE2\x98\x83"}, {"text2", "\xFF"}, {"file", "x"}}),
       {{"summon", "U+2603 has no code page 437 character"}, {"text2", "not valid UTF-8"}}},
      {"no file name",
       Row({{"name", "Nameless"}, {"file", "   "}}),
       {{"file", "empty: a card needs a file name"}}},
      {"refused file names",
       Row({{"file", "A+B"}}),
       {{"file", "not a valid file name (no * ? \" + , : ; < = > [ ] |, one dot at most)"}}},
      {"two dots",
       Row({{"file", "A.B.C"}}),
       {{"file", "not a valid file name (no * ? \" + , : ; < = > [ ] |, one dot at most)"}}},
      {"the index", Row({{"file", "cards.idx"}}), {{"file", "the index's own name"}}},
      {"file name too long",
       Row({{"file", "ABCDEFGH.CRDX"}}),
       {{"file", "13 characters, at most 12"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cards::CardRecord record;
    std::string file_name;
    std::vector<RowProblem> problems;
    EXPECT_FALSE(CardFromRow(c.row, &record, &file_name, &problems));
    std::vector<std::pair<std::string, std::string>> got;
    // RowProblem has no comparison of its own; pairs of strings have one, and a failure prints
    // them readably.
    for (const RowProblem& p : problems) got.emplace_back(p.column, p.what);
    // The whole list is compared, so a missing problem, an extra one or a changed order fails.
    EXPECT_EQ(got, c.problems);
  }
}

TEST_F(CardTableTest, JsonObjectsHoldEveryFieldThenTheWorkedOutWords) {
  Card card;
  card.file_name = "gob.crd";
  card.record = cards::NewCardRecord();
  // A card read from a folder has empty slots where its type lacks them, so whatever a new record
  // starts with is cleared first.
  for (std::string& slot : card.record.slots) slot.clear();
  card.record.slot(1) = "Goblin \x82";
  card.record.slot(2) = "2R";
  card.record.slot(3) = "S";
  card.record.slot(4) = "Goblin";
  card.record.slot(5) = "2";
  card.record.slot(6) = "1";
  card.record.slot(8) = "Haste";
  nlohmann::ordered_json object = CardJson(card);
  ASSERT_TRUE(object.is_object());
  std::vector<std::string> keys;
  // ordered_json keeps the order of insertion, which is what makes the order of the keys testable.
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value.is_string()) << key;
  }
  std::vector<std::string> want;
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) want.emplace_back(ColumnName(slot));
  want.emplace_back(kTypeWordsKey);
  want.emplace_back(kSummaryKey);
  EXPECT_EQ(keys, want);
  // Byte 0x82 has to come out as the two UTF-8 bytes of e acute.
  EXPECT_EQ(object["name"], "Goblin \xC3\xA9");
  EXPECT_EQ(object["file"], "gob.crd");
  EXPECT_EQ(object["text1"], "Haste");
  EXPECT_EQ(object["text12"], "");
  EXPECT_EQ(object["enchant"], "");
  EXPECT_EQ(object["type_words"], "Summon Goblin");
  EXPECT_EQ(object["summary"], "Summon Goblin  2/1");
  // dump throws on a string that is not valid UTF-8, so a value left in CP437 would fail here;
  // parsing the text and dumping it again must also keep the keys in order.
  EXPECT_EQ(object.dump(), nlohmann::ordered_json::parse(object.dump()).dump());
}

// A set large enough to be read by several threads comes out as one would read it card by card:
// every card in index order, each file once with its latest record, and the problems (a missing
// file, a folder under a card's name) in index order too.
TEST_F(CardTableTest, ALargeSetIsReadInIndexOrderWithItsProblemsInOrder) {
  constexpr int kCards = 3000;
  std::string index;
  auto file_of = [](int i) { return "C" + std::to_string(10000 + i) + ".CRD"; };
  for (int i = 0; i < kCards; ++i) {
    std::string file = file_of(i);
    index += file + "\r\n" + "Card " + std::to_string(i) + "\r\n";
    if (i % 1000 == 500) continue;  // its file is missing
    if (i % 1000 == 700) {
      ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
      continue;
    }
    PutBytes(file, "A\r\nCard " + std::to_string(i) + "\r\n" + std::to_string(i) + "\r\n");
  }
  index += file_of(1) + "\r\nCard 1\r\n";  // a second record of the same file
  PutBytes("CARDS.IDX", index);
  CardSet set = ReadCardSet({});
  ASSERT_EQ(set.cards.size(), static_cast<size_t>(kCards - 6));
  size_t n = 0;
  for (int i = 0; i < kCards; ++i) {
    if (i % 1000 == 500 || i % 1000 == 700) continue;
    const Card& card = set.cards[n++];
    ASSERT_EQ(card.file_name, file_of(i));
    ASSERT_EQ(card.record.slot(1), "Card " + std::to_string(i));
    ASSERT_EQ(card.record.slot(2), std::to_string(i));
  }
  std::vector<std::string> want;
  for (int i : {500, 700, 1500, 1700, 2500, 2700}) {
    want.push_back("card file " + file_of(i) + ": " +
                   (i % 1000 == 500 ? "not found" : "refused: not a regular file") + ", skipped");
  }
  EXPECT_EQ(set.problems, want);
}

}  // namespace
}  // namespace velloran::exchange
