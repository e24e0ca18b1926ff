#include "exchange/set_stats.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace velloran::exchange {
namespace {

constexpr int kLabelWidth = 20;

std::string Row(std::string_view label, size_t count) {
  char line[96];
  std::snprintf(line, sizeof line, "  %-*.*s %6zu\n", kLabelWidth, kLabelWidth, label.data(),
                count);
  return line;
}

}  // namespace

cards::SetCounts CountCards(const std::vector<Card>& cards) {
  std::vector<cards::CardValues> values;
  values.reserve(cards.size());
  for (const Card& card : cards) values.push_back(cards::ValuesOf(card.record));
  return cards::CountSet(values);
}

std::string StatsJson(const cards::SetCounts& counts) {
  nlohmann::ordered_json json;
  json["cards"] = counts.cards;
  nlohmann::ordered_json& types = json["type"] = nlohmann::ordered_json::object();
  const auto groups = cards::TypeGroups();
  for (size_t t = 0; t < groups.size(); ++t) types[std::string(groups[t])] = counts.by_type[t];
  nlohmann::ordered_json& colours = json["color"] = nlohmann::ordered_json::object();
  for (size_t c = 0; c < cards::kColourGroups.size(); ++c) {
    colours[std::string(cards::kColourGroups[c].key)] = counts.by_colour[c];
  }
  nlohmann::ordered_json& costs = json["cost"] = nlohmann::ordered_json::object();
  for (int column = 0; column < cards::kCostColumns; ++column) {
    costs[cards::CostColumnName(column)] = counts.by_cost[static_cast<size_t>(column)];
  }
  return json.dump(2) + "\n";
}

std::string StatsTable(const cards::SetCounts& counts) {
  std::string table = std::to_string(counts.cards) + (counts.cards == 1 ? " card\n" : " cards\n");
  table += "Type\n";
  const auto groups = cards::TypeGroups();
  for (size_t t = 0; t < groups.size(); ++t) {
    if (groups[t] == "Unknown" && counts.by_type[t] == 0) continue;
    table += Row(groups[t], counts.by_type[t]);
  }
  table += "Colour\n";
  for (size_t c = 0; c < cards::kColourGroups.size(); ++c) {
    table += Row(cards::kColourGroups[c].name, counts.by_colour[c]);
  }
  table += "Converted cost\n";
  for (int column = 0; column < cards::kCostColumns; ++column) {
    table += Row(cards::CostColumnName(column), counts.by_cost[static_cast<size_t>(column)]);
  }
  return table;
}

}  // namespace velloran::exchange
