#include "cards/card_values.h"

#include <algorithm>

#include "base/text.h"

namespace velloran::cards {
namespace {

constexpr std::string_view kTypeGroups[] = {
    "Artifact",  "Artifact Creature", "Summon",  "Enchantment", "Land",
    "Interrupt", "Instant",           "Sorcery", "Unknown"};
constexpr size_t kUnknownGroup = std::size(kTypeGroups) - 1;

size_t TypeGroupOf(CardTypeCode type) {
  switch (type) {
    case CardTypeCode::kA:
      return 0;
    case CardTypeCode::kAC:
      return 1;
    case CardTypeCode::kS:
      return 2;
    case CardTypeCode::kE:
      return 3;
    case CardTypeCode::kL:
      return 4;
    case CardTypeCode::kI:
      return 5;
    case CardTypeCode::kIN:
      return 6;
    case CardTypeCode::kSO:
      return 7;
    case CardTypeCode::kNone:
      break;
  }
  return kUnknownGroup;
}

char ColourOf(char c) {
  const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return kColourLetters.find(upper) == std::string_view::npos ? 0 : upper;
}

}  // namespace

std::vector<CostSymbol> CostSymbols(std::string_view cost) {
  std::vector<CostSymbol> symbols;
  for (size_t i = 0; i < cost.size();) {
    if (cost[i] >= '0' && cost[i] <= '9') {
      size_t end = cost.find_first_not_of("0123456789", i);
      if (end == std::string_view::npos) end = cost.size();
      symbols.push_back({cost.substr(i, end - i), true, 0});
      i = end;
    } else {
      symbols.push_back({cost.substr(i, 1), false, ColourOf(cost[i])});
      ++i;
    }
  }
  return symbols;
}

std::string CostColours(std::string_view cost) {
  std::string colours;
  for (char letter : kColourLetters) {
    for (const CostSymbol& symbol : CostSymbols(cost)) {
      if (symbol.colour == letter) {
        colours += letter;
        break;
      }
    }
  }
  return colours;
}

int ConvertedCost(std::string_view cost) {
  int total = 0;
  for (const CostSymbol& symbol : CostSymbols(cost)) {
    if (symbol.generic) {
      int number = 0;
      for (char digit : symbol.text) {
        number = std::min(kLargestGenericCost, number * 10 + (digit - '0'));
      }
      total = std::min(kLargestGenericCost, total + number);
    } else if (symbol.colour != 0) {
      total = std::min(kLargestGenericCost, total + 1);
    }
  }
  return total;
}

CardValues ValuesOf(const CardRecord& record) {
  CardValues values;
  values.type = kTypeGroups[TypeGroupOf(ClassifyCardType(record.slot(kTypeCodeSlot)))];
  const std::string cost = Trim(record.slot(kCostSlot));
  values.colours = CostColours(cost);
  values.cost = ConvertedCost(cost);
  return values;
}

std::span<const std::string_view> TypeGroups() { return kTypeGroups; }

bool InColourGroup(std::string_view colours, std::string_view key) {
  if (key == "M") return colours.size() >= 2;
  if (key == "C") return colours.empty();
  return key.size() == 1 && colours.find(key[0]) != std::string_view::npos;
}

int CostColumn(int cost) { return std::clamp(cost, 0, kCostColumns - 1); }

std::string CostColumnName(int column) {
  return column >= kCostColumns - 1 ? std::to_string(kCostColumns - 1) + "+"
                                    : std::to_string(column);
}

SetCounts CountSet(const std::vector<CardValues>& cards) {
  SetCounts counts;
  counts.cards = cards.size();
  counts.by_type.assign(std::size(kTypeGroups), 0);
  for (const CardValues& card : cards) {
    for (size_t t = 0; t < std::size(kTypeGroups); ++t) {
      if (kTypeGroups[t] == card.type) ++counts.by_type[t];
    }
    for (size_t c = 0; c < kColourGroups.size(); ++c) {
      if (InColourGroup(card.colours, kColourGroups[c].key)) ++counts.by_colour[c];
    }
    ++counts.by_cost[static_cast<size_t>(CostColumn(card.cost))];
  }
  return counts;
}

}  // namespace velloran::cards
