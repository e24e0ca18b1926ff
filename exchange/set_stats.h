// `velloran stats`: the set's numbers for the shell, counted from the same per-card values that
// the gallery page carries (cards::ValuesOf, cards::CountSet): cards by type, by colour (a card
// under each colour of its cost, multicolour and colourless counted apart) and by converted cost
// (0 to 6, and 7+). A small table, or one JSON object for scripts.
#ifndef VELLORAN_EXCHANGE_SET_STATS_H_
#define VELLORAN_EXCHANGE_SET_STATS_H_

#include <string>
#include <vector>

#include "cards/card_values.h"
#include "exchange/card_table.h"

namespace velloran::exchange {

// The counts of these cards.
cards::SetCounts CountCards(const std::vector<Card>& cards);

// {"cards": 12, "type": {"Artifact": 1, ...}, "color": {"W": 2, ..., "M": 1, "C": 3},
//  "cost": {"0": 1, ..., "7+": 0}}: every group, in the order the page shows them, and a newline.
std::string StatsJson(const cards::SetCounts& counts);

// The same as a table: a heading line for each part, a row a group, the counts aligned.
std::string StatsTable(const cards::SetCounts& counts);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_SET_STATS_H_
