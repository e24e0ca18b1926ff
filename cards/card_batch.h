// A batch of cards saved together, for an import: the cards whose records an IndexPlan already
// holds (so the index's limit was checked before any of them is written) are written together
// (files::BatchReplace: each to a locked temporary, synced back to back, renamed, one sync of the
// folder), a card that only a rewrite in place can replace on its own through the journaled path,
// and then the records of the cards written go into the index in one pass of the one routine that
// writes it. A crash at any point leaves each card old or new, whole, and an index that names only
// whole cards.
#ifndef VELLORAN_CARDS_CARD_BATCH_H_
#define VELLORAN_CARDS_CARD_BATCH_H_

#include <string>
#include <vector>

#include "cards/index_file.h"

namespace velloran::cards {

struct CardToStore {
  std::string path;          // the card file's path, resolved (files::FolderNames)
  std::string file_name;     // the name its record gives it (slot 20 as typed, trimmed)
  std::string bytes;         // the card file (CardFileLines, CR LF each)
  std::string summary;       // its record's summary line (IndexSummaryLine)
  bool record_only = false;  // the card file already holds these bytes: only its record is written
  int error = 0;  // set: the run-time error that kept the card from being written (no record then)
  const char* why = nullptr;  // with error: why, where the number alone would not say it
};

// Writes the cards, then the records of those written. `plan` was made from update.lines() and
// holds every card's record (Put); when a card cannot be written, the plan is worked out again
// without it. A failure of the index itself throws RunTimeError, the cards being written already.
// Gives the name of the index's backup when records were merged, "" otherwise.
std::string StoreCards(IndexUpdate& update, IndexPlan& plan, std::vector<CardToStore>& cards);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_BATCH_H_
