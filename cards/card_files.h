// The card file and the index file CARDS.IDX: writing a card file, the index summary line, the
// save of a card with its index record (StoreCard), and reading a card file and the index back.
// File failures throw RunTimeError. A card file is replaced whole (see files::ReplaceFileBytes): a
// failed save leaves the old card; the index is written by its one routine (index_file.h).
#ifndef VELLORAN_CARDS_CARD_FILES_H_
#define VELLORAN_CARDS_CARD_FILES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"

namespace velloran::cards {

inline constexpr std::string_view kIndexFileName = "CARDS.IDX";

// The lines of a card file for the trimmed record, as WriteCardFile writes them.
std::vector<std::string> CardFileLines(const CardRecord& record);

// Replaces the file with the lines of the trimmed record: type code, name, casting cost in upper
// case, the type's own lines, the non-empty text lines. Refuses the index's own name (error 64).
// under_lock as files::ReplaceFileBytes takes it.
void WriteCardFile(const CardRecord& record, std::string_view file_name,
                   const std::function<void()>& under_lock = {});

// Line 2 of an index record: the first 20 characters of the name (padded to 21 when shorter),
// " - " and the type summary.
std::string IndexSummaryLine(const CardRecord& record);

// The save itself, for the form: trims every slot of the record, opens, locks and reads CARDS.IDX
// (with every check of the file layer), works out the new index (the one routine of index_file.h:
// the card's record in place of those naming the same file, or appended), writes the card file
// under file_name (as WriteCardFile), then the index, and lets it go. Nothing at all is written
// when the index cannot be opened or locked, when it would pass its 32,767 lines (error 6) or when
// its records do not pair (a line lost in the middle: error 62); when the card file cannot be
// written the index is left as it was. The caller has settled beforehand whether an existing file
// may be replaced; under_lock (as files::ReplaceFileBytes takes it) checks that again under the
// card file's lock.
void StoreCard(CardRecord& record, std::string_view file_name,
               const std::function<void()>& under_lock = {});

// One record of CARDS.IDX as the viewer and the proof sheet take it.
struct IndexRecord {
  std::string file_name;  // line 1, as read
  std::string card_name;  // the first 19 characters of line 2, trimmed: what a search looks in
};

// How many records a reader takes: the interactive list and viewer count lines in 16 bits (error 6
// past 32,767) and take an odd count as the list rounds it; the card-set commands read any number
// and take the pairs of lines there are, an odd count being a record cut short (error 62, once the
// whole records are read).
enum class IndexReach { kInteractive, kAnySize };

// Appends the records of CARDS.IDX, in file order, to *records; nothing when the index holds
// none. A failure throws, with the records read before it already appended (an odd line count
// reads a last record cut short: error 62).
void ReadIndexRecords(std::vector<IndexRecord>* records,
                      IndexReach reach = IndexReach::kInteractive);

// Whether a search typed by the user finds a card's name: any part of it, letter case aside.
bool CardNameMatches(std::string_view card_name, std::string_view search);

// Fills a record (made by NewCardRecord, or empty) from a card file, the way the viewer shows it;
// the slots the file does not hold are left as they were. Reading past
// the end of the file is error 62; text lines past the twelfth are ignored.
void ReadCardFile(std::string_view file_name, CardRecord& record);

// What ReadCardFile does with the lines of a reader (files::TextReader, or one of bytes already
// read): AtEnd() and ReadLine(), which gives error 62 past the end.
template <class LineReader>
void ReadCardLines(LineReader& reader, CardRecord& record) {
  record.slot(kTypeCodeSlot) = reader.ReadLine();
  record.slot(kNameSlot) = reader.ReadLine();
  record.slot(kCostSlot) = reader.ReadLine();
  // The same lines in the same order as WriteCardFile writes them.
  if (const CardType* type = CardTypeOf(record)) {
    for (int n : type->own_slots) record.slot(n) = reader.ReadLine();
  }
  // The record has room for twelve text lines; a longer file from elsewhere is cut there.
  for (int n = kFirstTextSlot; n <= kLastTextSlot && !reader.AtEnd(); ++n) {
    record.slot(n) = reader.ReadLine().substr(0, static_cast<size_t>(kTextSlotWidth));
  }
}

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_FILES_H_
