#include "exchange/tidy.h"

#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "cards/index_file.h"
#include "cards/index_view.h"
#include "exchange/card_table.h"
#include "exchange/card_text.h"
#include "files/text_file.h"

namespace velloran::exchange {
namespace {

// Why tidy leaves the index as it is.
struct Refusal {
  // Holds just the reason; Tidy puts the program's name before it and "nothing changed" after it.
  std::string message;
};

std::string Records(size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

struct Plan {
  std::vector<std::string> changes;  // one line each, for the user
  std::vector<std::string> lines;    // the new index
  size_t old_records = 0;
  bool unchanged = false;
};

// The records of an index's lines (cards::kLinesPerRecord each). An odd count (a line lost, at the
// end or in the middle) is paired again by what the lines are: a record's first line is a file
// name, which no summary line is (each holds " - "); a file name with no summary after it is a
// record of its own, and a summary with no file name before it is dropped, each named in *changes.
std::vector<cards::IndexRecord> PairRecords(const std::vector<std::string>& lines,
                                            std::vector<std::string>* summaries,
                                            std::vector<std::string>* changes) {
  std::vector<cards::IndexRecord> records;
  const bool pairs = lines.size() % cards::kLinesPerRecord == 0;
  if (!pairs) {
    changes->push_back(std::string(cards::kIndexFileName) + ": " + std::to_string(lines.size()) +
                       " lines, an odd number: its records are paired again");
  }
  for (size_t i = 0; i < lines.size();) {
    if (pairs || (cards::IsRecordFileLine(lines[i]) &&
                  (i + 1 < lines.size() && !cards::IsRecordFileLine(lines[i + 1])))) {
      records.push_back({lines[i], ""});
      summaries->push_back(lines[i + 1]);
      i += cards::kLinesPerRecord;
    } else if (cards::IsRecordFileLine(lines[i])) {
      records.push_back({lines[i], ""});
      summaries->push_back("");
      changes->push_back("line " + std::to_string(i + 1) + ": " + ShownText(lines[i]) +
                         " has no summary line");
      i += 1;
    } else {
      changes->push_back("line " + std::to_string(i + 1) + ": \"" + ShownText(TrimRight(lines[i])) +
                         "\" names no card file, dropped");
      i += 1;
    }
  }
  return records;
}

Plan MakePlan(const std::vector<std::string>& old_lines) {
  Plan plan;
  std::vector<std::string> summaries;
  std::vector<cards::IndexRecord> records = PairRecords(old_lines, &summaries, &plan.changes);
  plan.old_records = records.size();
  for (const cards::CardEntry& entry : cards::CardEntries(records)) {
    const std::string& file_name = entry.latest.file_name;
    const std::string shown = ShownText(file_name);
    cards::CardRecord card = cards::NewCardRecord();
    try {
      if (files::FileLength(file_name) <= 0) {
        plan.changes.push_back(shown + ": card file missing, " + Records(entry.records) +
                               " dropped");
        continue;
      }
      cards::ReadCardFile(file_name, card);
    } catch (const RunTimeError& e) {
      throw Refusal{"card file " + shown + ": " + ErrorText(e.number)};
    }
    cards::TrimSlots(card);
    std::string summary = cards::IndexSummaryLine(card);
    if (entry.records > 1) {
      size_t older = entry.records - 1;
      plan.changes.push_back(shown + ": " + std::to_string(older) +
                             (older == 1 ? " older record" : " older records") + " dropped");
    }
    const std::string& old_summary = summaries[entry.latest_place];
    if (summary != old_summary) {
      plan.changes.push_back(shown + ": summary \"" + ShownText(TrimRight(old_summary)) +
                             "\" now \"" + ShownText(summary) + "\"");
    }
    cards::AddRecordLines(plan.lines, file_name, std::move(summary));
  }
  plan.unchanged = plan.lines == old_lines;
  return plan;
}

// The index's lines without its lock, for a dry run (which may not be able to write the index).
std::vector<std::string> ReadLines() {
  std::vector<std::string> lines;
  for (files::TextReader reader(cards::kIndexFileName); !reader.AtEnd();) {
    lines.push_back(reader.ReadLine());
  }
  return lines;
}

}  // namespace

int Tidy(bool dry_run, std::FILE* out, std::FILE* err) {
  const std::string index(cards::kIndexFileName);
  Plan plan;
  std::string backup;
  try {
    if (files::FileLength(index) <= 0) {
      std::fprintf(out, "%s: no records, nothing to tidy\n", index.c_str());
      return 0;
    }
    if (dry_run) {
      // A look only: nothing is rolled back; a torn card is read as its journal's old card.
      plan = MakePlan(ReadLines());
    } else {
      // Planned under the lock that every writer of the index takes, after the sweep that rolls
      // back what an interrupted save left.
      cards::IndexUpdate update;
      plan = MakePlan(update.lines());
      if (!plan.unchanged) backup = update.Replace(plan.lines);
    }
  } catch (const Refusal& refusal) {
    std::fprintf(err, "velloran tidy: %s; nothing changed\n", refusal.message.c_str());
    return 1;
  } catch (const RunTimeError& e) {
    std::fprintf(err, "velloran tidy: %s: %s; nothing changed\n", index.c_str(),
                 ErrorText(e.number).c_str());
    return 1;
  }
  for (const std::string& change : plan.changes) std::fprintf(out, "%s\n", change.c_str());
  const size_t now = plan.lines.size() / cards::kLinesPerRecord;
  if (plan.unchanged) {
    std::fprintf(out, "%s: %s, already tidy\n", index.c_str(), Records(now).c_str());
  } else if (dry_run) {
    std::fprintf(out, "%s: %s, would be %zu (dry run: nothing changed)\n", index.c_str(),
                 Records(plan.old_records).c_str(), now);
  } else {
    std::fprintf(out, "%s: %s, now %zu; the old index is %s\n", index.c_str(),
                 Records(plan.old_records).c_str(), now, ShownText(backup).c_str());
  }
  return 0;
}

}  // namespace velloran::exchange
