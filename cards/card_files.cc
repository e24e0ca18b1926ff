#include "cards/card_files.h"

#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/file_helpers.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::cards {
namespace {

constexpr size_t kSummaryNameLength = 20;
// Only this much of a summary line is the card's name for searching and showing.
constexpr size_t kCardNameLength = 19;

}  // namespace

void WriteCardFile(const CardRecord& record, std::string_view file_name) {
  // A card written over the index would lose every record in it.
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  std::vector<std::string> lines = {record.slot(3), record.slot(1), UpperCase(record.slot(2))};
  if (const CardType* type = TrimmedCardTypeOf(record)) {
    for (int n : type->own_slots) lines.push_back(record.slot(n));
  }
  for (int n = kFirstTextSlot; n <= kLastTextSlot; ++n) {
    if (!record.slot(n).empty()) lines.push_back(record.slot(n));
  }
  files::ReplaceTextFile(file_name, lines);
}

std::string IndexSummaryLine(const CardRecord& record) {
  std::string name = record.slot(1).substr(0, kSummaryNameLength);
  // Shorter names get one blank more, so the type lines up under the list's "Card Type".
  if (name.size() < kSummaryNameLength) name.resize(kSummaryNameLength + 1, ' ');
  return name + " - " + TypeSummary(record);
}

void AppendIndexRecord(const CardRecord& record) {
  files::AppendTextLines(kIndexFileName, {record.slot(kFileNameSlot), IndexSummaryLine(record)});
}

void ReadCardFile(std::string_view file_name, CardRecord& record) {
  files::TextReader reader(file_name, files::TextReader::Lock::kShared);
  record.slot(3) = reader.ReadLine();
  record.slot(1) = reader.ReadLine();
  record.slot(2) = reader.ReadLine();
  // The same lines in the same order as WriteCardFile writes them.
  if (const CardType* type = CardTypeOf(record)) {
    for (int n : type->own_slots) record.slot(n) = reader.ReadLine();
  }
  // The record has room for twelve text lines; a longer file from elsewhere is cut there.
  for (int n = kFirstTextSlot; n <= kLastTextSlot && !reader.AtEnd(); ++n) {
    record.slot(n) = reader.ReadLine().substr(0, static_cast<size_t>(kTextSlotWidth));
  }
}

void StoreCard(CardRecord& record, std::string_view file_name) {
  for (std::string& slot : record.slots) slot = Trim(slot);
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  // The index is made sure of first: a card file that no record could point to is never written.
  files::LockedAppender index(kIndexFileName);
  WriteCardFile(record, file_name);
  index.Append({record.slot(kFileNameSlot), IndexSummaryLine(record)});
}

void ReadIndexRecords(std::vector<IndexRecord>* records) {
  int16_t count = RecordCount(CountLines(kIndexFileName));
  if (count <= 0) return;
  records->reserve(records->size() + static_cast<size_t>(count));
  files::TextReader index(kIndexFileName);
  for (int16_t i = 0; i < count; ++i) {
    IndexRecord record;
    record.file_name = index.ReadLine();
    std::string summary = index.ReadLine();
    record.card_name = Trim(std::string_view(summary).substr(0, kCardNameLength));
    records->push_back(std::move(record));
  }
}

bool CardNameMatches(std::string_view card_name, std::string_view search) {
  return UpperCase(card_name).find(UpperCase(search)) != std::string::npos;
}

}  // namespace velloran::cards
