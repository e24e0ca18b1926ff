#include "exchange/import.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_batch.h"
#include "cards/card_files.h"
#include "cards/index_file.h"
#include "cards/index_view.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "files/dos_names.h"
#include "files/folder_names.h"
#include "files/index_file.h"
#include "files/text_file.h"

namespace velloran::exchange {
namespace {

// A column heading as a spreadsheet user may have typed it: blanks around it and letter case
// aside.
std::string HeadingKey(std::string_view heading) {
  // Only ASCII letters are folded, so " File " becomes "file" whatever the locale.
  std::string key = Trim(heading);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// A table may carry these two columns, but their values are dropped, not stored.
bool IsWorkedOutKey(std::string_view key) { return key == kTypeWordsKey || key == kSummaryKey; }

std::string ColumnList() {
  std::string list;
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    if (slot > 1) list += ", ";
    list += ColumnName(slot);
  }
  return list;
}

bool ReadCsvTable(std::string_view text, std::vector<ImportRow>* rows, std::string* error) {
  std::vector<CsvRow> records;
  if (!ParseCsv(text, &records, error)) return false;
  // No record at all, not even a header, is an empty table and not an error.
  if (records.empty()) return true;
  // The header row: which slot each column fills (0 for one an import ignores).
  std::vector<int> slots;
  // Indexed by slot, from 1. Entry 0 is never set, so an ignored column may appear more than once.
  std::vector<bool> seen(cards::kSlotCount + 1, false);
  for (const std::string& heading : records[0].fields) {
    std::string key = HeadingKey(heading);
    int slot = SlotOfColumn(key);
    if (slot == 0 && !IsWorkedOutKey(key)) {
      *error = "unknown column '" + ShownUtf8(heading) + "' (the columns are " + ColumnList() + ")";
      return false;
    }
    if (slot != 0 && seen[static_cast<size_t>(slot)]) {
      *error = "the column '" + key + "' appears twice";
      return false;
    }
    if (slot != 0) seen[static_cast<size_t>(slot)] = true;
    slots.push_back(slot);
  }
  if (!seen[cards::kFileNameSlot]) {
    *error = "no column 'file': a card needs the name of its file";
    return false;
  }
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRow& record = records[r];
    // A blank row is dropped before its fields are counted, so ",," under a header of five columns
    // is no error. It still takes a number in the labels below, where the header is row 1 and the
    // first record after it row 2.
    bool blank = true;
    for (const std::string& field : record.fields) blank = blank && Trim(field).empty();
    if (blank) continue;  // a spreadsheet's empty row
    ImportRow row;
    row.label = "row " + std::to_string(r + 1);
    if (record.fields.size() != slots.size()) {
      row.problems.push_back({"", std::to_string(record.fields.size()) +
                                      " fields, the header has " + std::to_string(slots.size())});
    } else {
      for (size_t c = 0; c < slots.size(); ++c) {
        // Slots count from 1, values from 0. A slot without a column keeps the value ImportRow
        // starts with.
        if (slots[c] != 0) row.values[static_cast<size_t>(slots[c] - 1)] = record.fields[c];
      }
    }
    rows->push_back(std::move(row));
  }
  return true;
}

// A number that no double holds (1e400) stops the JSON library's parse of the whole table; such a
// number is a mistake of one row. It is put in as a string that no text value can be (a NUL first,
// which no card takes either), so that its row is refused for it.
constexpr char kHugeNumberMark = '\0';

std::string MarkHugeNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? size_t{2} : size_t{1};
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = text.find_first_not_of("+-0123456789.eE", i);
      if (end == std::string_view::npos) end = text.size();
      std::string number(text.substr(i, end - i));
      errno = 0;
      double value = std::strtod(number.c_str(), nullptr);
      if (errno == ERANGE && std::isinf(value)) {
        out += "\"\\u0000" + number + "\"";
      } else {
        out += number;
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool ParseJson(std::string_view text, nlohmann::json* table, bool* marked, std::string* error) {
  *marked = false;
  try {
    *table = nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::out_of_range&) {
    try {
      *table = nlohmann::json::parse(MarkHugeNumbers(text));
      *marked = true;
      return true;
    } catch (const nlohmann::json::exception& e) {
      *error = std::string("not valid JSON: ") + e.what();
      return false;
    }
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    size_t bracket = what.find("] ");
    *error = "not valid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2));
    return false;
  }
}

bool ReadJsonTable(std::string_view text, std::vector<ImportRow>* rows, std::string* error) {
  nlohmann::json table;
  bool marked = false;
  if (!ParseJson(text, &table, &marked, error)) return false;
  if (!table.is_array()) {
    *error = "a JSON table is an array of objects, one per card";
    return false;
  }
  size_t number = 0;
  for (const nlohmann::json& item : table) {
    ImportRow row;
    row.label = "item " + std::to_string(++number);
    if (!item.is_object()) {
      row.problems.push_back({"", "not an object"});
      rows->push_back(std::move(row));
      continue;
    }
    for (const auto& [key, value] : item.items()) {
      int slot = SlotOfColumn(key);
      if (slot == 0) {
        if (!IsWorkedOutKey(key)) {
          row.problems.push_back({"", "unknown key '" + ShownUtf8(key) + "'"});
        }
        continue;
      }
      std::string column(ColumnName(slot));
      if (marked && value.is_string() &&
          value.get_ref<const std::string&>().starts_with(kHugeNumberMark)) {
        row.problems.push_back({column, "a number out of range"});
      } else if (value.is_string()) {
        row.values[static_cast<size_t>(slot - 1)] = value.get<std::string>();
      } else if (value.is_number_unsigned() || value.is_number_integer()) {
        row.values[static_cast<size_t>(slot - 1)] = value.dump();
      } else if (value.is_number_float()) {
        row.problems.push_back({column, "not a whole number"});
      } else if (!value.is_null()) {
        row.problems.push_back({column, "not a text"});
      }
    }
    rows->push_back(std::move(row));
  }
  return true;
}

void Report(std::FILE* err, const ImportRow& row, const RowProblem& problem) {
  std::fprintf(err, "velloran import: %s: %s%s%s\n", row.label.c_str(), problem.column.c_str(),
               problem.column.empty() ? "" : ": ", problem.what.c_str());
}

// The rows written together: as many card files as can be open at once, well within the limit
// (a quarter of it), at most 4,096: each group is synced, renamed and indexed at once, and
// 512-row groups made 10,000 rows 20% slower. A soft limit below what that needs is raised as
// far as the hard limit lets it (1,024 and 4,096 are common defaults; no select(2) here minds
// larger descriptors).
size_t BatchRows() {
  constexpr size_t kMost = 4096;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  if (limit.rlim_cur < 4 * kMost && limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kMost);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 4, 1, kMost);
}

// Whether the index's lock was refused for a journal of it that this user may not roll back.
bool IndexJournalLeft() {
  try {
    return files::JournalLeftFor(files::ResolveName(cards::kIndexFileName));
  } catch (const RunTimeError&) {
    return false;
  }
}

// The index's lines as they stand, without its lock: for a dry run.
std::vector<std::string> ReadIndexLines() {
  std::vector<std::string> lines;
  if (files::FileLength(cards::kIndexFileName) < 0) return lines;
  for (files::TextReader reader(cards::kIndexFileName); !reader.AtEnd();) {
    lines.push_back(reader.ReadLine());
  }
  return lines;
}

// A card file's name from a table names a card of this folder only: no folder part (so no "..",
// no absolute path), and none of the names DOS keeps for its devices.
std::optional<std::string> OutsideName(std::string_view file_name) {
  if (file_name.find_first_of("/\\") != std::string_view::npos) {
    return "not a card file of this folder (a card's file name has no folder part)";
  }
  std::string stem(file_name.substr(0, file_name.find('.')));
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices);
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
      stem[3] <= '9') {
    device = true;
  }
  if (device) return "'" + ShownText(stem) + "' is the name of a device, not of a card file";
  return std::nullopt;
}

// A row on its way to the disk.
struct Pending {
  const ImportRow* row = nullptr;
  cards::CardRecord record;
  std::string key, shown, path, bytes, summary;
  bool holds_data = false;
  bool record_only = false;  // the card file already holds the row: only its record is missing
};

// Checks a row and works out what it writes; false when it writes nothing (refused, skipped or
// unchanged: counted and told here).
bool Prepare(const ImportRow& row, const files::FolderNames& folder, const ImportOptions& options,
             const std::unordered_set<std::string>& written, const cards::IndexPlan& plan,
             Pending* pending, ImportCounts* counts, std::FILE* out, std::FILE* err) {
  std::vector<RowProblem> problems = row.problems;
  std::string file_name;
  pending->row = &row;
  if (problems.empty()) CardFromRow(row.values, &pending->record, &file_name, &problems);
  if (problems.empty()) {
    if (std::optional<std::string> outside = OutsideName(file_name)) {
      problems.push_back({"file", *outside});
    }
  }
  if (!problems.empty()) {
    for (const RowProblem& problem : problems) Report(err, row, problem);
    ++counts->refused;
    return false;
  }
  pending->shown = ShownText(file_name);
  pending->key = cards::CardFileKey(file_name);
  try {
    files::SeenFile seen;
    pending->path = folder.Resolve(file_name, &seen);
    // The writer refuses anything but a regular file under the name (a link, a FIFO, a device, a
    // folder): said here, before the row takes a place in the index.
    if (seen.found && !S_ISREG(seen.st.st_mode)) throw RunTimeError{kPathFileAccessError};
    // Another name of the index (a hard link) is the index all the same.
    if (seen.found && files::NamesSameFile(pending->path, cards::kIndexFileName)) {
      Report(err, row, {"file", "the index's own name"});
      ++counts->refused;
      return false;
    }
    pending->holds_data = written.contains(pending->key) || (seen.found && seen.st.st_size > 0);
  } catch (const RunTimeError& e) {
    Report(err, row, {"file", pending->shown + ": " + ErrorText(e.number)});
    ++counts->refused;
    return false;
  }
  if (pending->holds_data && !options.replace) {
    std::fprintf(err, "velloran import: %s: %s exists, skipped (--replace replaces it)\n",
                 row.label.c_str(), pending->shown.c_str());
    ++counts->skipped;
    return false;
  }
  cards::TrimSlots(pending->record);
  for (const std::string& line : cards::CardFileLines(pending->record)) {
    pending->bytes += line;
    pending->bytes += "\r\n";
  }
  pending->summary = cards::IndexSummaryLine(pending->record);
  // A card that already holds exactly what the row would write is not written again.
  if (pending->holds_data && !written.contains(pending->key)) {
    bool more = false;
    std::string now;
    try {
      now = files::ReadFileHead(pending->path, pending->bytes.size(), &more);
    } catch (const RunTimeError&) {
      more = true;  // found out again, and reported, when it is written
    }
    if (!more && now == pending->bytes) {
      if (plan.Names(file_name)) {
        if (options.dry_run) {
          std::fprintf(out, "%s: %s unchanged\n", row.label.c_str(), pending->shown.c_str());
        }
        ++counts->unchanged;
        return false;
      }
      pending->record_only = true;
    }
  }
  return true;
}

}  // namespace

bool ReadTable(std::string_view text, TableFormat format, std::vector<ImportRow>* rows,
               std::string* error) {
  if (format == TableFormat::kGuess) {
    // The byte order mark and the blanks are skipped only for the guess; the reader gets the whole
    // text. A first character '[' means JSON, and anything else, an empty text included, is taken
    // as CSV.
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    size_t first = rest.find_first_not_of(" \t\r\n");
    format = first != std::string_view::npos && rest[first] == '[' ? TableFormat::kJson
                                                                   : TableFormat::kCsv;
  }
  if (format == TableFormat::kJson) return ReadJsonTable(text, rows, error);
  return ReadCsvTable(text, rows, error);
}

ImportCounts ImportRows(const std::vector<ImportRow>& rows, const ImportOptions& options,
                        std::FILE* out, std::FILE* err) {
  ImportCounts counts;
  // What an interrupted save left is put right once for the whole import, and the folder's names
  // read once: each row's name is then looked at on its own, never by reading the folder again.
  if (!options.dry_run) files::RemoveStaleTemporaries(".");
  const files::FolderNames folder;
  // The files this import has written (or, in a dry run, would have): a second row for one of
  // them finds it holding data, as it will on the disk.
  std::unordered_set<std::string> written;
  const size_t batch_rows = BatchRows();
  bool index_reported = false;
  for (size_t begin = 0; begin < rows.size(); begin += batch_rows) {
    const size_t end = std::min(rows.size(), begin + batch_rows);
    // The index of this batch, locked (read as it stands in a dry run, which may write nothing).
    std::optional<cards::IndexUpdate> update;
    std::vector<std::string> index_lines;
    try {
      if (options.dry_run) {
        index_lines = ReadIndexLines();
      } else {
        update.emplace(cards::IndexUpdate::Sweep::kDone);
        index_lines = update->lines();
      }
    } catch (const RunTimeError& e) {
      std::string why = ErrorText(e.number);
      if (e.number == kFileLocked && IndexJournalLeft()) {
        why =
            "a journal of an interrupted rewrite of it is left that only its writer (another "
            "user) can roll back";
      }
      std::fprintf(err, "velloran import: %s: %s; %zu rows not imported\n",
                   std::string(cards::kIndexFileName).c_str(), why.c_str(), rows.size() - begin);
      counts.refused += rows.size() - begin;
      return counts;
    }
    cards::IndexPlan plan(index_lines);
    if (plan.state() == cards::IndexPlan::State::kBroken) {
      std::fprintf(
          err,
          "velloran import: %s: %zu lines that no longer pair as records (a line is lost); "
          "'velloran tidy' mends it; %zu rows not imported\n",
          std::string(cards::kIndexFileName).c_str(), index_lines.size(), rows.size() - begin);
      counts.refused += rows.size() - begin;
      counts.index_cut = true;
      return counts;
    }
    if (plan.state() == cards::IndexPlan::State::kCompleted && !index_reported) {
      std::fprintf(err, "velloran import: %s: its last record is cut short; %s\n",
                   std::string(cards::kIndexFileName).c_str(),
                   options.dry_run ? "it would be completed with an empty summary line"
                                   : "completed with an empty summary line");
      counts.index_cut = true;
    }
    index_reported = true;

    std::vector<Pending> batch;
    for (size_t r = begin; r < end; ++r) {
      const ImportRow& row = rows[r];
      Pending pending;
      if (!Prepare(row, folder, options, written, plan, &pending, &counts, out, err)) continue;
      if (!plan.Put(pending.record.slot(cards::kFileNameSlot), pending.summary)) {
        Report(err, row,
               {"", "not saved: the index holds at most " + std::to_string(cards::kMostIndexCards) +
                        " cards, and it is full"});
        ++counts.refused;
        continue;
      }
      written.insert(pending.key);
      if (options.dry_run) {
        const char* what = pending.record_only  ? "would add the record of"
                           : pending.holds_data ? "would replace"
                                                : "would save";
        std::fprintf(out, "%s: %s %s\n", row.label.c_str(), what, pending.shown.c_str());
        ++counts.saved;
        continue;
      }
      batch.push_back(std::move(pending));
    }
    if (options.dry_run || batch.empty()) continue;

    // The cards, together, then the records of those written (cards/card_batch.h).
    std::vector<cards::CardToStore> cards;
    cards.reserve(batch.size());
    for (const Pending& pending : batch) {
      cards.push_back({pending.path, pending.record.slot(cards::kFileNameSlot), pending.bytes,
                       pending.summary, pending.record_only, 0});
    }
    std::string backup;
    int index_error = 0;
    try {
      backup = cards::StoreCards(*update, plan, cards);
    } catch (const RunTimeError& e) {
      index_error = e.number;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      const Pending& pending = batch[i];
      if (cards[i].error != 0) {
        // The reason of an in-place save that could not be made safe (no extended attributes, no
        // place for its journal) says more than the error's words.
        const std::string what = cards[i].why != nullptr ? cards[i].why : ErrorText(cards[i].error);
        Report(err, *pending.row, {"file", pending.shown + ": " + what + ", not saved"});
        ++counts.refused;
      } else if (index_error != 0) {
        // The card is written but no record names it.
        Report(err, *pending.row,
               {"file",
                pending.shown + ": written, but not its index record: " + ErrorText(index_error)});
        ++counts.refused;
      } else {
        ++counts.saved;
      }
    }
    if (!backup.empty()) {
      std::fprintf(err,
                   "velloran import: %s: near its limit, the records of each card file merged into "
                   "one; the old index is %s\n",
                   std::string(cards::kIndexFileName).c_str(), ShownText(backup).c_str());
    }
  }
  return counts;
}

std::string ImportSummary(const ImportCounts& counts, bool dry_run) {
  std::string tail =
      std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.refused) + " refused";
  if (counts.unchanged > 0) tail = std::to_string(counts.unchanged) + " unchanged, " + tail;
  if (dry_run)
    return std::to_string(counts.saved) + " to save, " + tail + " (dry run: nothing written)";
  return std::to_string(counts.saved) + " saved, " + tail;
}

}  // namespace velloran::exchange
