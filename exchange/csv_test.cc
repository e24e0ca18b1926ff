/*
 * Checks the CSV writer against exact bytes and the reader against tables of accepted and refused
 * texts. The accepted cases compare both the fields and the line each record starts on; the
 * refused ones compare the whole message. A round trip through CsvRecord and ParseCsv ties the two
 * halves together.
 */
#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran::exchange {
namespace {

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case kCases[] = {
      {"", ""},
      {"Fireball", "Fireball"},
      {" blanks kept ", " blanks kept "},
      {"1,000", "\"1,000\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rlf", "\"cr\rlf\""},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.written);
  }
  // The empty last field still gets its comma, so the record keeps three fields.
  EXPECT_EQ(CsvRecord({"a", "b,c", ""}), "a,\"b,c\",\r\n");
  EXPECT_EQ(CsvRecord({""}), "\r\n");
}

TEST(CsvTest, ParsesWhatItWritesAndWhatSpreadsheetsWrite) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
  };
  const Case kCases[] = {
      {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"lf and no last line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"lone cr", "a\rb\r", {{"a"}, {"b"}}, {1, 2}},
      {"empty fields", ",,\r\n", {{"", "", ""}}, {1}},
      {"quoted comma and quote", "\"1,0\",\"a \"\"b\"\"\"\r\n", {{"1,0", "a \"b\""}}, {1}},
      {"line breaks inside quotes",
       "\"x\r\ny\",\"p\nq\"\r\nnext\r\n",
       {{"x\r\ny", "p\nq"}, {"next"}},
       {1, 4}},
      {"empty quoted", "\"\",a\r\n", {{"", "a"}}, {1}},
      {"empty lines skipped", "\r\na\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {2, 5}},
      {"byte order mark", "\xEF\xBB\xBFname\r\n", {{"name"}}, {1}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvRow> rows;
    std::string error;
    ASSERT_TRUE(ParseCsv(c.text, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].fields, c.rows[i]);
      EXPECT_EQ(rows[i].line, c.lines[i]);
    }
  }
  // Every field comes back as written, whatever it holds.
  const std::vector<std::string> fields = {"", ",", "\"", "a\r\nb", "\r", "\n", " x ", "\"\","};
  std::vector<CsvRow> rows;
  std::string error;
  // Two records in a row also show that the last field, which ends in a comma, does not run into
  // the next record.
  ASSERT_TRUE(ParseCsv(CsvRecord(fields) + CsvRecord(fields), &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fields, fields);
  EXPECT_EQ(rows[1].fields, fields);
}

TEST(CsvTest, MalformedQuotingIsRefusedWithItsLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case kCases[] = {
      {"a\r\n\"open,b\r\nc\r\n", "line 2: a quoted field is not closed"},
      {"a\r\n\"x\"y,b\r\n", "line 2: text after a closing quote"},
      {"a\r\nb\"c\r\n", "line 2: a quote inside a field that does not start with one"},
      {"\"multi\nline\" x\r\n", "line 2: text after a closing quote"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_FALSE(ParseCsv(c.text, &rows, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace velloran::exchange
