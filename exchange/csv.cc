/*
 * Writes and reads CSV. CsvRecord builds a line from CsvField, which quotes only what needs it;
 * ParseCsv goes the other way in one pass, with a position and a line number that move forward
 * together. Records reach *rows as each one ends, so a failure leaves the earlier ones there.
 */
#include "exchange/csv.h"

namespace velloran::exchange {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  out += "\r\n";
  return out;
}

bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, std::string* error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line = 1;
  size_t i = 0;
  auto fail = [&](int at, const char* what) {
    *error = "line " + std::to_string(at) + ": " + what;
    return false;
  };
  // A line end at text[i]: CR LF, LF or CR; moves past it.
  auto end_of_line = [&]() {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
  };
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {  // an empty line holds no record
      end_of_line();
      continue;
    }
    CsvRow row;
    row.line = line;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        // Kept because the error for an unclosed quote names the line it opened on, while line has
        // by then run on to the end of the text.
        int opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) return fail(opened, "a quoted field is not closed");
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          // A CR LF pair counts once, at its LF; a CR counts by itself only when no LF follows.
          if (c == '\n' || (c == '\r' && (i >= text.size() || text[i] != '\n'))) ++line;
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          return fail(line, "text after a closing quote");
        }
      } else {
        size_t stop = text.find_first_of(",\"\r\n", i);
        if (stop == std::string_view::npos) stop = text.size();
        if (stop < text.size() && text[stop] == '"') {
          return fail(line, "a quote inside a field that does not start with one");
        }
        field.assign(text.substr(i, stop - i));
        i = stop;
      }
      row.fields.push_back(std::move(field));
      // A comma promises another field, even at the end of the text: "a," gives "a" and then an
      // empty field, since the next round finds nothing left to read.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size()) end_of_line();
      break;
    }
    rows->push_back(std::move(row));
  }
  return true;
}

}  // namespace velloran::exchange
