// The numbers of a card set, worked out in one place for every command that shows them (the
// gallery page writes them into the page, `velloran stats` adds them up for the shell): each
// card's type, its colours and its converted cost, read from the casting cost as the printed card
// draws it, and the groups they are counted in. A cost is read symbol by symbol: a run of digits
// is one generic symbol worth its number, every other character one symbol, coloured when it is
// W, U, B, R or G in either case; the converted cost is the number plus one for each coloured
// symbol. Pure: nothing here reads or writes a file.
#ifndef VELLORAN_CARDS_CARD_VALUES_H_
#define VELLORAN_CARDS_CARD_VALUES_H_

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"

namespace velloran::cards {

// One symbol of a casting cost.
struct CostSymbol {
  std::string_view text;  // the digits, or the one character (CP437), as the cost holds it
  bool generic = false;   // a run of digits
  char colour = 0;        // 'W', 'U', 'B', 'R' or 'G' (upper case) for a coloured symbol, else 0
};
std::vector<CostSymbol> CostSymbols(std::string_view cost);

// The colour letters, in the order they are listed everywhere.
inline constexpr std::string_view kColourLetters = "WUBRG";

// The colour letters a cost holds, each once, in kColourLetters order: "RG"; "" for none.
std::string CostColours(std::string_view cost);

// The number plus one for each coloured symbol: "3RR" is 5, "X" 0. A generic run counts at most
// kLargestGenericCost, so no cost a file holds can overflow.
inline constexpr int kLargestGenericCost = 999999;
int ConvertedCost(std::string_view cost);

// What the set's numbers count of one card.
struct CardValues {
  std::string_view type;  // one of TypeGroups()
  std::string colours;    // CostColours of the cost
  int cost = 0;           // ConvertedCost of the cost
};

// The values of a record as ReadCardFile fills it (slots trimmed or padded alike).
CardValues ValuesOf(const CardRecord& record);

// The type groups in the order they are shown: "Artifact", "Artifact Creature", "Summon",
// "Enchantment", "Land", "Interrupt", "Instant", "Sorcery" (spelled as the printed card spells it),
// "Unknown" for a code that is no type.
std::span<const std::string_view> TypeGroups();

// The colour groups: each colour letter (the cards whose cost holds it: a multicolour card counts
// under each of its colours), "M" multicolour (two colours or more) and "C" colourless.
struct ColourGroup {
  std::string_view key;   // "W" ... "G", "M", "C": the page's filter value and the JSON key
  std::string_view name;  // "White" ... "Green", "Multicolour", "Colourless"
};
inline constexpr std::array<ColourGroup, 7> kColourGroups = {{{"W", "White"},
                                                              {"U", "Blue"},
                                                              {"B", "Black"},
                                                              {"R", "Red"},
                                                              {"G", "Green"},
                                                              {"M", "Multicolour"},
                                                              {"C", "Colourless"}}};
bool InColourGroup(std::string_view colours, std::string_view key);

// The cost curve's columns: 0 to 6, and 7 for "7+".
inline constexpr int kCostColumns = 8;
int CostColumn(int cost);
// "0" ... "6", "7+".
std::string CostColumnName(int column);

// The counts of a set, by the groups above.
struct SetCounts {
  size_t cards = 0;
  std::vector<size_t> by_type;  // one per TypeGroups()
  std::array<size_t, kColourGroups.size()> by_colour{};
  std::array<size_t, kCostColumns> by_cost{};
};
SetCounts CountSet(const std::vector<CardValues>& cards);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_VALUES_H_
