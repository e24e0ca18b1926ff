#include "cards/card_values.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::cards {
namespace {

TEST(CardValuesTest, ACostReadSymbolBySymbol) {
  struct Case {
    std::string cost;
    int converted;
    std::string colours;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"3", 3, ""},
      {"3RR", 5, "R"},
      {"2WU", 4, "WU"},
      {"GW", 2, "WG"},
      {"2rg", 4, "RG"},
      {"11", 11, ""},
      {"1R1", 3, "R"},
      {"X", 0, ""},
      {"X\x82R", 1, "R"},
      {"WUBRG", 5, "WUBRG"},
      {"0", 0, ""},
      {"99999999999999", kLargestGenericCost, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertedCost(c.cost), c.converted) << c.cost;
    EXPECT_EQ(CostColours(c.cost), c.colours) << c.cost;
  }
  // A run of digits is one symbol; every other character one of its own.
  std::vector<CostSymbol> symbols = CostSymbols("12rX");
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_TRUE(symbols[0].generic);
  EXPECT_EQ(symbols[0].text, "12");
  EXPECT_EQ(symbols[1].colour, 'R');
  EXPECT_EQ(symbols[2].colour, 0);
  EXPECT_FALSE(symbols[2].generic);
}

TEST(CardValuesTest, ValuesAndCountsOfASet) {
  auto card = [](const std::string& code, const std::string& cost) {
    CardRecord record = NewCardRecord();
    record.slot(3) = code;
    record.slot(2) = cost + std::string(8 - cost.size(), ' ');
    return ValuesOf(record);
  };
  std::vector<CardValues> set = {card("so", "2RR"), card("S ", "2RG"), card("L", ""),
                                 card("CA", "1"),   card("AC", "4"),   card("S", "7UB"),
                                 card("E", "1W")};
  EXPECT_EQ(set[0].type, "Sorcery");
  EXPECT_EQ(set[1].type, "Summon");
  EXPECT_EQ(set[3].type, "Unknown");
  EXPECT_EQ(set[4].type, "Artifact Creature");
  const SetCounts counts = CountSet(set);
  EXPECT_EQ(counts.cards, 7u);
  ASSERT_EQ(counts.by_type.size(), TypeGroups().size());
  EXPECT_EQ(counts.by_type[2], 2u);  // Summon
  // W U B R G M C: a multicolour card under each of its colours and under M.
  EXPECT_EQ(counts.by_colour, (std::array<size_t, 7>{1, 1, 1, 2, 1, 2, 3}));
  // 0..6, 7+: the 9 of "7UB" in the last column.
  EXPECT_EQ(counts.by_cost, (std::array<size_t, 8>{1, 1, 1, 0, 3, 0, 0, 1}));
  EXPECT_EQ(CostColumnName(7), "7+");
  EXPECT_EQ(CostColumn(-1), 0);
}

}  // namespace
}  // namespace velloran::cards
