// CSV as RFC 4180 has it, written and read by hand (Debian ships no C++ CSV library; the glue to
// its C one, a callback parser, would be as long as this reader). Written: fields
// separated by commas, each record ended by CR LF, a field quoted when it holds a comma, a double
// quote, CR or LF, its quotes doubled. Read: the same, with a record also ended by a lone LF or
// CR (what spreadsheets and editors write), line breaks kept inside quoted fields, a UTF-8 byte
// order mark at the start skipped, and anything else refused with the line it is on.
#ifndef VELLORAN_EXCHANGE_CSV_H_
#define VELLORAN_EXCHANGE_CSV_H_

#include <string>
#include <string_view>
#include <vector>

namespace velloran::exchange {

// One field as written: as it is, or in double quotes with its quotes doubled.
std::string CsvField(std::string_view text);

// One record: the fields joined by commas, then CR LF.
std::string CsvRecord(const std::vector<std::string>& fields);

struct CsvRow {
  std::vector<std::string> fields;
  int line = 0;  // where the record starts in the file, from 1
};

// Every record of the text, in order (a last record without a line end included; an empty text,
// or empty lines, give no record). False with *error ("line 7: a quoted field is not closed") for
// a quote that is not closed, text after a closing quote, or a quote inside an unquoted field.
bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, std::string* error);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_CSV_H_
