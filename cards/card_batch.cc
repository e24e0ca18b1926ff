#include "cards/card_batch.h"

#include "base/run_time_error.h"
#include "files/batch_replace.h"
#include "files/text_file.h"

namespace velloran::cards {

std::string StoreCards(IndexUpdate& update, IndexPlan& plan, std::vector<CardToStore>& cards) {
  std::vector<size_t> batched, in_place;
  {
    files::BatchReplace batch;
    for (size_t i = 0; i < cards.size(); ++i) {
      CardToStore& card = cards[i];
      if (card.record_only) continue;
      try {
        if (batch.Add(card.path, card.bytes)) {
          batched.push_back(i);
        } else {
          in_place.push_back(i);
        }
      } catch (const RunTimeError& e) {
        card.error = e.number;
        card.why = e.why;
      }
    }
    std::vector<int> errors = batch.Commit();
    for (size_t k = 0; k < batched.size(); ++k) cards[batched[k]].error = errors[k];
  }
  // A card with other links, or another user's, goes in place under its journal, on its own.
  for (size_t i : in_place) {
    try {
      files::ReplaceSweptPathBytes(cards[i].path, cards[i].bytes);
    } catch (const RunTimeError& e) {
      cards[i].error = e.number;
      cards[i].why = e.why;
    }
  }
  bool all_written = true;
  for (const CardToStore& card : cards) all_written = all_written && card.error == 0;
  if (!all_written) {
    plan = IndexPlan(update.lines());
    for (const CardToStore& card : cards) {
      if (card.error == 0) plan.Put(card.file_name, card.summary);
    }
  }
  return update.Commit(plan);
}

}  // namespace velloran::cards
