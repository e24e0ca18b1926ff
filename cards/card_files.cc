#include "cards/card_files.h"

#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/file_helpers.h"
#include "cards/index_file.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::cards {
namespace {

constexpr size_t kSummaryNameLength = 20;
// Only this much of a summary line is the card's name for searching and showing.
constexpr size_t kCardNameLength = 19;

}  // namespace

std::vector<std::string> CardFileLines(const CardRecord& record) {
  std::vector<std::string> lines = {record.slot(kTypeCodeSlot), record.slot(kNameSlot),
                                    UpperCase(record.slot(kCostSlot))};
  if (const CardType* type = TrimmedCardTypeOf(record)) {
    for (int n : type->own_slots) lines.push_back(record.slot(n));
  }
  for (int n = kFirstTextSlot; n <= kLastTextSlot; ++n) {
    if (!record.slot(n).empty()) lines.push_back(record.slot(n));
  }
  return lines;
}

void WriteCardFile(const CardRecord& record, std::string_view file_name,
                   const std::function<void()>& under_lock) {
  // A card written over the index would lose every record in it.
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  files::ReplaceTextFile(file_name, CardFileLines(record), under_lock);
}

std::string IndexSummaryLine(const CardRecord& record) {
  std::string name = record.slot(kNameSlot).substr(0, kSummaryNameLength);
  // Shorter names get one blank more, so the type lines up under the list's "Card Type".
  if (name.size() < kSummaryNameLength) name.resize(kSummaryNameLength + 1, ' ');
  return name + " - " + TypeSummary(record);
}

void ReadCardFile(std::string_view file_name, CardRecord& record) {
  files::TextReader reader(file_name, files::TextReader::Lock::kShared);
  ReadCardLines(reader, record);
}

void StoreCard(CardRecord& record, std::string_view file_name,
               const std::function<void()>& under_lock) {
  TrimSlots(record);
  if (files::NamesSameFile(file_name, kIndexFileName)) throw RunTimeError{kBadFileName};
  // The index is made sure of first, and its new lines worked out: a card file that no record
  // could point to is never written.
  IndexUpdate index;
  IndexPlan plan(index.lines());
  if (plan.state() == IndexPlan::State::kBroken) throw RunTimeError{kInputPastEnd};
  if (!plan.Put(record.slot(kFileNameSlot), IndexSummaryLine(record))) {
    throw RunTimeError{kOverflow};
  }
  WriteCardFile(record, file_name, under_lock);
  index.Commit(plan);
}

void ReadIndexRecords(std::vector<IndexRecord>* records, IndexReach reach) {
  const auto take = [&](std::string file_name, std::string_view summary) {
    records->push_back({std::move(file_name), Trim(summary.substr(0, kCardNameLength))});
  };
  if (reach == IndexReach::kAnySize) {
    files::TextReader index(kIndexFileName);
    while (!index.AtEnd()) {
      std::string file_name = index.ReadLine();
      if (index.AtEnd()) throw RunTimeError{kInputPastEnd};
      take(std::move(file_name), index.ReadLine());
    }
    return;
  }
  int16_t count = RecordCount(CountLines(kIndexFileName));
  if (count <= 0) return;
  records->reserve(records->size() + static_cast<size_t>(count));
  files::TextReader index(kIndexFileName);
  for (int16_t i = 0; i < count; ++i) {
    std::string file_name = index.ReadLine();
    take(std::move(file_name), index.ReadLine());
  }
}

bool CardNameMatches(std::string_view card_name, std::string_view search) {
  return UpperCase(card_name).find(UpperCase(search)) != std::string::npos;
}

}  // namespace velloran::cards
