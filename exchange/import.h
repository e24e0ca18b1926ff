// velloran import: the rows of a CSV or JSON table (as export writes them) saved as cards in
// batches (cards::StoreCards, through the one routine that writes the index), each row checked
// first by the form's rules (CardFromRow). A row that breaks a rule is reported with its number and
// column and nothing of it is written; a row whose card file holds data is saved only when
// replacing is asked for.
#ifndef VELLORAN_EXCHANGE_IMPORT_H_
#define VELLORAN_EXCHANGE_IMPORT_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/card_table.h"

namespace velloran::exchange {

enum class TableFormat { kGuess, kCsv, kJson };

struct ImportRow {
  std::string label;  // "row 3" (CSV: as a spreadsheet numbers it, the header row 1), "item 2"
  RowValues values;
  std::vector<RowProblem> problems;  // found while reading the table (an unknown key ...)
};

// The rows of a table; false with *error for a table that cannot be read at all (not CSV or JSON,
// an unknown or missing column). kGuess takes text starting with '[' (after blanks and a byte
// order mark) for JSON and anything else for CSV.
bool ReadTable(std::string_view text, TableFormat format, std::vector<ImportRow>* rows,
               std::string* error);

struct ImportOptions {
  bool dry_run = false;  // report what would be written, write nothing
  bool replace = false;  // save over a card file that holds data
};

struct ImportCounts {
  size_t saved = 0;  // or, in a dry run, to be saved
  size_t skipped = 0;
  size_t refused = 0;
  size_t unchanged = 0;    // --replace of a card that already holds the row: nothing written
  bool index_cut = false;  // the index had a record cut short (completed, or not pairing)
};

// Saves the rows, a batch at a time: each row checked (a card file's name names a card of this
// folder only), the batch's index worked out and checked against its limit (a row that does not
// fit is refused, nothing of it written), the batch's cards written, then its records, through
// the one routine that writes the index (cards/index_file.h): a card file's record replaces those
// naming the same file. Problems and skips go to err, one line each ("row 3: cost: 'x' is not
// allowed (only brgwuBRGWU1234567890)"); a dry run tells on out what each good row would do. With
// --replace, a row whose card file already holds exactly what it would write is unchanged, and
// nothing is written for it (but its record, when the index names no such file).
ImportCounts ImportRows(const std::vector<ImportRow>& rows, const ImportOptions& options,
                        std::FILE* out, std::FILE* err);

// "12 saved, 2 skipped, 1 refused" (with "3 unchanged, " before the skips when there are any), or
// for a dry run "12 to save, 2 skipped, 1 refused (dry run:
// nothing written)".
std::string ImportSummary(const ImportCounts& counts, bool dry_run);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_IMPORT_H_
