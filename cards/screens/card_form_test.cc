/*
 * Checks what ShowTypeWords leaves on the form by painting the area with marker letters first and
 * reading the cells back afterwards. The fixture lays the markers, each test sets slots of a new
 * record, and the cells just outside the blanked span show how far the writing went. Known types,
 * unknown codes and a summon without its type are covered.
 */
#include "cards/screens/card_form.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"

namespace velloran::cards {
namespace {

using console::AttrAt;
using console::TextAt;

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

class ShowTypeWordsTest : public ::testing::Test {
 protected:
  // The 69 letters cover columns 12 to 80, two cells before the blanked span and one after it.
  // Attribute 0x1F differs from both 7 and 112, so a cell that was written can be told from one
  // that was not.
  void SetUp() override {
    ResetProcessStateForTesting();
    // Something to be cleared: the rest of row 5 and the first cells of row 6.
    console::PutText(5, 12, std::string(69, 'x'), 0x1F);
    console::PutText(6, 1, "yy", 0x1F);
  }
};

TEST_F(ShowTypeWordsTest, WritesEachTypesWordsOnRow5) {
  struct Case {
    const char* code;
    const char* slot4;
    const char* slot7;
    std::string words;  // from column 14, in attribute 112
  };
  const Case kCases[] = {
      {"A", "", "", " - Artifact"},
      {"AC", "", "", " - Artifact Creature"},
      {"S", "  Goblin  ", "", " - Summon Goblin"},
      {"E", "", "", " - Enchantment"},
      {"E", "", " Green Land ", " - Enchant Green Land"},
      {"L", "", "", " - Land"},
      {"I", "", "", " - Interrupt"},
      {"IN", "", "", " - Instant"},
      {"SO", "", "", " - Socery"},
      {"so", "", "", " - Socery"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.words);
    // Lays the markers again for each case; otherwise blanks left by the case before would hide a
    // missing clear.
    SetUp();
    CardRecord record = NewCardRecord();
    record.slot(3) = c.code;
    record.slot(4) = c.slot4;
    record.slot(7) = c.slot7;
    EXPECT_EQ(TypeWords(record), c.words);
    ShowTypeWords(record);
    const int length = static_cast<int>(c.words.size());
    EXPECT_EQ(TextAt(5, 14, length), c.words);
    for (int column = 14; column < 14 + length; ++column) EXPECT_EQ(AttrAt(5, column), 112);
    // " - Artifact" has 11 characters, so 55 blanks must follow it from column 25.
    EXPECT_EQ(TextAt(5, 14 + length, 66 - length), Blanks(66 - length));
    EXPECT_EQ(AttrAt(5, 14 + length), 7);
    EXPECT_EQ(AttrAt(5, 79), 7);
    // Column 80 lies past the 66 blanks; row 6 is untouched.
    EXPECT_EQ(TextAt(5, 80, 1), "x");
    EXPECT_EQ(TextAt(6, 1, 2), "yy");
    EXPECT_EQ(TextAt(5, 12, 2), "xx");
  }
}

TEST_F(ShowTypeWordsTest, UnknownTypeOnlyBlanksColumns14To79) {
  // "EE" begins like a known code, which shows that the whole code has to match.
  for (const char* code : {"  ", "CA", "EE"}) {
    SCOPED_TRACE(code);
    SetUp();
    CardRecord record = NewCardRecord();
    record.slot(3) = code;
    EXPECT_EQ(TypeWords(record), "");
    ShowTypeWords(record);
    EXPECT_EQ(TextAt(5, 14, 66), Blanks(66));
    for (int column = 14; column <= 79; ++column) EXPECT_EQ(AttrAt(5, column), 7);
    EXPECT_EQ(TextAt(5, 80, 1), "x");
  }
}

TEST_F(ShowTypeWordsTest, SummonWithoutTypeRunsItsBlanksOntoRow6) {
  CardRecord record = NewCardRecord();
  record.slot(3) = "S";
  ShowTypeWords(record);
  EXPECT_EQ(TextAt(5, 14, 9), " - Summon");
  EXPECT_EQ(AttrAt(5, 22), 112);
  // Of the 59 blanks from column 23, 58 reach column 80 and the last replaces the first y on row
  // 6.
  EXPECT_EQ(TextAt(5, 23, 58), Blanks(58));
  for (int column = 23; column <= 80; ++column) EXPECT_EQ(AttrAt(5, column), 7);
  EXPECT_EQ(TextAt(6, 1, 2), " y");
  EXPECT_EQ(AttrAt(6, 1), 7);
  EXPECT_EQ(AttrAt(6, 2), 0x1F);
}

}  // namespace
}  // namespace velloran::cards
