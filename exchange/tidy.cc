#include "exchange/tidy.h"

#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "cards/index_view.h"
#include "exchange/card_table.h"
#include "exchange/card_text.h"
#include "files/text_file.h"

namespace velloran::exchange {
namespace {

// Why tidy leaves the index as it is.
struct Refusal {
  std::string message;
};

std::string Records(size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// The index's lines as they are, two per record (the record count as the readers take it).
std::vector<std::string> IndexLines(size_t records) {
  std::vector<std::string> lines;
  lines.reserve(records * 2);
  files::TextReader reader(cards::kIndexFileName);
  for (size_t i = 0; i < records * 2; ++i) lines.push_back(reader.ReadLine());
  return lines;
}

struct Plan {
  std::vector<std::string> changes;  // one line each, for the user
  std::vector<std::string> lines;    // the new index
  size_t old_records = 0;
  bool unchanged = false;
};

Plan MakePlan() {
  Plan plan;
  std::vector<cards::IndexRecord> records;
  std::vector<std::string> old_lines;
  try {
    int16_t lines = cards::CountLines(cards::kIndexFileName);
    if (lines % 2 != 0) {
      throw Refusal{std::string(cards::kIndexFileName) + ": " + std::to_string(lines) +
                    " lines, an odd number: its last record is cut short"};
    }
    cards::ReadIndexRecords(&records);
    old_lines = IndexLines(records.size());
  } catch (const RunTimeError& e) {
    throw Refusal{std::string(cards::kIndexFileName) + ": " + ErrorText(e.number)};
  }
  plan.old_records = records.size();
  for (const cards::CardEntry& entry : cards::CardEntries(records)) {
    const std::string& file_name = entry.latest.file_name;
    const std::string shown = ShownText(file_name);
    cards::CardRecord card = cards::NewCardRecord();
    try {
      if (files::FileLength(file_name) <= 0) {
        plan.changes.push_back(shown + ": card file missing, " +
                               Records(static_cast<size_t>(entry.records)) + " dropped");
        continue;
      }
      cards::ReadCardFile(file_name, card);
    } catch (const RunTimeError& e) {
      throw Refusal{"card file " + shown + ": " + ErrorText(e.number)};
    }
    for (std::string& slot : card.slots) slot = Trim(slot);
    std::string summary = cards::IndexSummaryLine(card);
    if (entry.records > 1) {
      size_t older = static_cast<size_t>(entry.records - 1);
      plan.changes.push_back(shown + ": " + std::to_string(older) +
                             (older == 1 ? " older record" : " older records") + " dropped");
    }
    const std::string& old_summary = old_lines[entry.latest_place * 2 + 1];
    if (summary != old_summary) {
      plan.changes.push_back(shown + ": summary \"" + ShownText(TrimRight(old_summary)) +
                             "\" now \"" + ShownText(summary) + "\"");
    }
    plan.lines.push_back(file_name);
    plan.lines.push_back(std::move(summary));
  }
  plan.unchanged = plan.lines == old_lines;
  return plan;
}

}  // namespace

int Tidy(bool dry_run, std::FILE* out, std::FILE* err) {
  const std::string index(cards::kIndexFileName);
  Plan plan;
  try {
    if (files::FileLength(index) <= 0) {
      std::fprintf(out, "%s: no records, nothing to tidy\n", index.c_str());
      return 0;
    }
    if (!dry_run) files::RemoveStaleTemporaries(".");  // cards rolled back before the plan reads
    files::RewriteUnderLock(index, kBackupSuffix, [&]() -> std::optional<std::vector<std::string>> {
      plan = MakePlan();
      if (dry_run || plan.unchanged) return std::nullopt;
      return plan.lines;
    });
  } catch (const Refusal& refusal) {
    std::fprintf(err, "velloran: %s; nothing changed\n", refusal.message.c_str());
    return 1;
  } catch (const RunTimeError& e) {
    std::fprintf(err, "velloran: %s: %s; nothing changed\n", index.c_str(),
                 ErrorText(e.number).c_str());
    return 1;
  }
  for (const std::string& change : plan.changes) std::fprintf(out, "%s\n", change.c_str());
  const size_t now = plan.lines.size() / 2;
  if (plan.unchanged) {
    std::fprintf(out, "%s: %s, already tidy\n", index.c_str(), Records(now).c_str());
  } else if (dry_run) {
    std::fprintf(out, "%s: %s, would be %zu (dry run: nothing changed)\n", index.c_str(),
                 Records(plan.old_records).c_str(), now);
  } else {
    std::fprintf(out, "%s: %s, now %zu; the old index is %s%s\n", index.c_str(),
                 Records(plan.old_records).c_str(), now, index.c_str(),
                 std::string(kBackupSuffix).c_str());
  }
  return 0;
}

}  // namespace velloran::exchange
