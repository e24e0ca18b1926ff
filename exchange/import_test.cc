#include "exchange/import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::exchange {
namespace {

// The tables a user may hand in, read into rows (nothing is saved here).
TEST(ImportTest, TablesAreReadByColumnName) {
  struct Case {
    std::string name;
    std::string text;
    TableFormat format;
    std::vector<std::string> labels;
    std::vector<std::string> names;  // the name column of each row
    std::vector<std::string> files;
    std::vector<std::string> first_problem;  // per row, "" for none
  };
  // In the second case the header is row 1 and a is row 2; the row holding only a comma counts as
  // row 3 though it is left out, while the blank line takes no number, so b is row 4. In the JSON
  // case "no" is not an object but still gives an item, with empty values and a problem.
  const Case kCases[] = {
      {"headings in any order and case, blanks around them",
       "\xEF\xBB\xBF File , NAME,summary\r\nfire.crd,Fireball,ignored\r\n",
       TableFormat::kGuess,
       {"row 2"},
       {"Fireball"},
       {"fire.crd"},
       {""}},
      {"empty rows skipped, numbers kept as a spreadsheet has them",
       "name,file\r\na,a.crd\r\n,\r\n\r\nb,b.crd\r\n",
       TableFormat::kCsv,
       {"row 2", "row 4"},
       {"a", "b"},
       {"a.crd", "b.crd"},
       {"", ""}},
      {"a row of another width",
       "name,file\r\na\r\n",
       TableFormat::kGuess,
       {"row 2"},
       {""},
       {""},
       {"1 fields, the header has 2"}},
      {"json: strings, numbers, null, worked-out keys",
       " [ {\"file\": \"a.crd\", \"power\": 3, \"name\": null, \"summary\": \"x\"},"
       "{\"file\": \"b\", \"name\": true}, \"no\", {\"fiel\": 1} ]",
       TableFormat::kGuess,
       {"item 1", "item 2", "item 3", "item 4"},
       {"", "", "", ""},
       {"a.crd", "b", "", ""},
       {"", "not a text", "not an object", "unknown key 'fiel'"}},
      {"an empty table", "", TableFormat::kGuess, {}, {}, {}, {}},
      {"a header only", "name,file\r\n", TableFormat::kGuess, {}, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<ImportRow> rows;
    std::string error;
    ASSERT_TRUE(ReadTable(c.text, c.format, &rows, &error)) << error;
    // Stops the case before the loop indexes past a list; only labels is measured, so names, files
    // and first_problem need as many entries.
    ASSERT_EQ(rows.size(), c.labels.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].label, c.labels[i]);
      // Values stand in column order: seven columns from name to enchant (0 to 6, power being 4),
      // text1 to text12 (7 to 18), then file at 19.
      EXPECT_EQ(rows[i].values[0], c.names[i]);
      EXPECT_EQ(rows[i].values[19], c.files[i]);
      EXPECT_EQ(rows[i].problems.empty() ? "" : rows[i].problems[0].what, c.first_problem[i]);
    }
  }
  std::vector<ImportRow> rows;
  std::string error;
  ASSERT_TRUE(ReadTable("[{\"file\": \"x\", \"power\": 3}]", TableFormat::kJson, &rows, &error));
  EXPECT_EQ(rows[0].values[4], "3");
}

TEST(ImportTest, TablesThatCannotBeReadAreRefusedWhole) {
  struct Case {
    std::string text;
    TableFormat format;
    std::string error;
  };
  // The lone object names kJson because guessing would take text starting with '{' for CSV.
  const Case kCases[] = {
      {"name,cots,file\r\n", TableFormat::kCsv,
       "unknown column 'cots' (the columns are name, cost, type, summon, power, toughness, "
       "enchant, text1, text2, text3, text4, text5, text6, text7, text8, text9, text10, text11, "
       "text12, file)"},
      {"name,cost\r\nx,1\r\n", TableFormat::kCsv,
       "no column 'file': a card needs the name of its file"},
      {"file,name,Name\r\n", TableFormat::kCsv, "the column 'name' appears twice"},
      {"file\r\n\"x\r\n", TableFormat::kCsv, "line 2: a quoted field is not closed"},
      {"{\"file\": \"x\"}", TableFormat::kJson,
       "a JSON table is an array of objects, one per card"},
      {"[{\"file\": \"x\"}", TableFormat::kGuess, "not valid JSON: "},
      {"[\"\xFF\"]", TableFormat::kGuess, "not valid JSON: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<ImportRow> rows;
    std::string error;
    EXPECT_FALSE(ReadTable(c.text, c.format, &rows, &error));
    // Only as much of the error is compared as the case gives, so a case may end at ": " where
    // details follow.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    if (c.error.ends_with(": ")) {
      EXPECT_GT(error.size(), c.error.size()) << "says where";
    }
  }
}

TEST(ImportTest, SummaryLineCountsTheRows) {
  EXPECT_EQ(ImportSummary({12, 2, 1}, false), "12 saved, 2 skipped, 1 refused");
  EXPECT_EQ(ImportSummary({3, 0, 0}, true),
            "3 to save, 0 skipped, 0 refused (dry run: nothing written)");
}

// A row whose card must be rewritten in place (it has a second link) where the file system keeps
// no extended attributes: refused before anything is written, and the row says why in the words
// of the failed-save line, not only "refused".
class ImportInPlaceTest : public files::testing::ScratchFolder {};

TEST_F(ImportInPlaceTest, ARowThatCannotBeSavedInPlaceSaysWhy) {
  const std::string old_card = "L\r\nOld\r\n\r\n";
  files::testing::PutBytes("FIRE.CRD", old_card);
  ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
  files::SyscallsForTesting().fgetxattr = [](int, const char*, void*, size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  files::SyscallsForTesting().flistxattr = [](int, char*, size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  ImportRow row;
  row.label = "row 2";
  row.values[cards::kNameSlot - 1] = "Fire";
  row.values[cards::kTypeCodeSlot - 1] = "L";
  row.values[cards::kFileNameSlot - 1] = "fire.crd";
  ImportOptions options;
  options.replace = true;
  std::FILE* err = std::tmpfile();
  ImportCounts counts = ImportRows({row}, options, stdout, err);
  files::ResetSyscallsForTesting();
  std::rewind(err);
  std::string said;
  for (int c; (c = std::fgetc(err)) != EOF;) said.push_back(static_cast<char>(c));
  std::fclose(err);
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_NE(said.find(std::string(files::kWhyNoSaveMark) + ", not saved"), std::string::npos)
      << said;
  EXPECT_EQ(files::testing::Bytes("FIRE.CRD"), old_card);
}

}  // namespace
}  // namespace velloran::exchange
