// For tests that build an index record by record, as old copies and other programs left it (a file
// named by several records included): a card's record appended to CARDS.IDX as every save writes
// it (its file name as typed, then IndexSummaryLine), without the save's planning.
#ifndef VELLORAN_CARDS_INDEX_RECORD_TESTING_H_
#define VELLORAN_CARDS_INDEX_RECORD_TESTING_H_

#include "cards/card_files.h"
#include "cards/card_record.h"
#include "files/text_file.h"

namespace velloran::cards::testing {

// Appends slot 20 and the summary line to CARDS.IDX, creating it when missing.
inline void AppendIndexRecord(const CardRecord& record) {
  files::LockedAppender index(kIndexFileName);
  index.Append({record.slot(kFileNameSlot), IndexSummaryLine(record)});
}

}  // namespace velloran::cards::testing

#endif  // VELLORAN_CARDS_INDEX_RECORD_TESTING_H_
