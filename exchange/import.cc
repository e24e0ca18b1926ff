#include "exchange/import.h"

#include <unordered_set>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/index_view.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "files/text_file.h"

namespace velloran::exchange {
namespace {

// A column heading as a spreadsheet user may have typed it: blanks around it and letter case
// aside.
std::string HeadingKey(std::string_view heading) {
  std::string key = Trim(heading);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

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
  if (records.empty()) return true;
  // The header row: which slot each column fills (0 for one an import ignores).
  std::vector<int> slots;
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
        if (slots[c] != 0) row.values[static_cast<size_t>(slots[c] - 1)] = record.fields[c];
      }
    }
    rows->push_back(std::move(row));
  }
  return true;
}

bool ReadJsonTable(std::string_view text, std::vector<ImportRow>* rows, std::string* error) {
  nlohmann::json table;
  try {
    table = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number out of range
    std::string what = e.what();
    size_t bracket = what.find("] ");
    *error = "not valid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2));
    return false;
  }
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
      if (value.is_string()) {
        row.values[static_cast<size_t>(slot - 1)] = value.get<std::string>();
      } else if (value.is_number_unsigned() || value.is_number_integer()) {
        row.values[static_cast<size_t>(slot - 1)] = value.dump();
      } else if (!value.is_null()) {
        row.problems.push_back({column, "not a text"});
      }
    }
    rows->push_back(std::move(row));
  }
  return true;
}

void Report(std::FILE* err, const ImportRow& row, const RowProblem& problem) {
  std::fprintf(err, "velloran: %s: %s%s%s\n", row.label.c_str(), problem.column.c_str(),
               problem.column.empty() ? "" : ": ", problem.what.c_str());
}

}  // namespace

bool ReadTable(std::string_view text, TableFormat format, std::vector<ImportRow>* rows,
               std::string* error) {
  if (format == TableFormat::kGuess) {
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
  // The files this import has written (or, in a dry run, would have): a second row for one of
  // them finds it holding data, as it will on the disk.
  std::unordered_set<std::string> written;
  for (const ImportRow& row : rows) {
    std::vector<RowProblem> problems = row.problems;
    cards::CardRecord record;
    std::string file_name;
    if (problems.empty()) CardFromRow(row.values, &record, &file_name, &problems);
    if (!problems.empty()) {
      for (const RowProblem& problem : problems) Report(err, row, problem);
      ++counts.refused;
      continue;
    }
    const std::string shown = ShownText(file_name);
    const std::string key = cards::CardFileKey(file_name);
    bool holds_data;
    try {
      holds_data = written.contains(key) || files::FileLength(file_name) > 0;
    } catch (const RunTimeError& e) {
      Report(err, row, {"file", shown + ": " + ErrorText(e.number)});
      ++counts.refused;
      continue;
    }
    if (holds_data && !options.replace) {
      std::fprintf(err, "velloran: %s: %s exists, skipped (--replace replaces it)\n",
                   row.label.c_str(), shown.c_str());
      ++counts.skipped;
      continue;
    }
    if (options.dry_run) {
      std::fprintf(out, "%s: %s %s\n", row.label.c_str(),
                   holds_data ? "would replace" : "would save", shown.c_str());
    } else {
      try {
        cards::StoreCard(record, file_name);
      } catch (const RunTimeError& e) {
        Report(err, row, {"file", shown + ": " + ErrorText(e.number) + ", not saved"});
        ++counts.refused;
        continue;
      }
    }
    written.insert(key);
    ++counts.saved;
  }
  return counts;
}

std::string ImportSummary(const ImportCounts& counts, bool dry_run) {
  std::string tail =
      std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.refused) + " refused";
  if (dry_run)
    return std::to_string(counts.saved) + " to save, " + tail + " (dry run: nothing written)";
  return std::to_string(counts.saved) + " saved, " + tail;
}

}  // namespace velloran::exchange
