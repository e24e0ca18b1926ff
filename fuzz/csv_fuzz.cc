// Any bytes as a CSV table for `velloran import`: the CSV reader either refuses them with a line
// number or gives rows that, written out again field by field, read back as the same fields; and
// the table's rows, read as import reads them (a header naming the columns), give cards that the
// card rules made whole (card_rows_testing.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv.h"
#include "exchange/import.h"
#include "fuzz/card_rows_testing.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TargetName() = "csv_fuzz";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<exchange::CsvRow> rows;
  std::string error;
  if (exchange::ParseCsv(text, &rows, &error)) {
    // Behind a byte order mark, as a spreadsheet may save it: a first field that starts with one
    // of its own (after the file's) keeps it.
    std::string again = "\xEF\xBB\xBF";
    for (const exchange::CsvRow& row : rows) again += exchange::CsvRecord(row.fields);
    std::vector<exchange::CsvRow> reread;
    if (!exchange::ParseCsv(again, &reread, &error)) fuzz::Fail("its own output is refused");
    // A row of one empty field writes an empty line, which holds no record.
    size_t at = 0;
    for (const exchange::CsvRow& row : rows) {
      if (row.fields.size() == 1 && row.fields[0].empty()) continue;
      if (at >= reread.size() || reread[at].fields != row.fields) {
        fuzz::Fail("a row written out reads back otherwise");
      }
      ++at;
    }
    if (at != reread.size()) fuzz::Fail("rows written out read back as more rows");
  } else if (!error.starts_with("line ")) {
    fuzz::Fail("a refusal without its line");
  }
  std::vector<exchange::ImportRow> table;
  if (exchange::ReadTable(text, exchange::TableFormat::kCsv, &table, &error)) {
    fuzz::CheckRowsAsCards(table);
  }
  return 0;
}
