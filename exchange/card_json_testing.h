// For tests: a card as one JSON object built whole by the JSON library (every column, slot by slot,
// then the type words and the summary), against which the streamed JSON of json_writer.h is
// checked.
#ifndef VELLORAN_EXCHANGE_CARD_JSON_TESTING_H_
#define VELLORAN_EXCHANGE_CARD_JSON_TESTING_H_

#include <nlohmann/json.hpp>
#include <string>

#include "cards/card_record.h"
#include "exchange/card_table.h"

namespace velloran::exchange {

inline nlohmann::ordered_json CardJson(const Card& card) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    object[std::string(ColumnName(slot))] = ColumnValue(card, slot);
  }
  object[std::string(kTypeWordsKey)] = TypeWordsOf(card);
  object[std::string(kSummaryKey)] = SummaryOf(card);
  return object;
}

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_CARD_JSON_TESTING_H_
