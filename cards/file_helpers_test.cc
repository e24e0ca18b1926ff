#include "cards/file_helpers.h"

#include <sys/stat.h>

#include <string>

#include "base/run_time_error.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;

class FileHelpersTest : public files::testing::ScratchFolder {
 protected:
};

using files::testing::ErrorOf;

TEST_F(FileHelpersTest, FileExistsPutsTheTrapInForceAndLeavesAMissingFileEmpty) {
  EXPECT_FALSE(ErrorTrapInForce());
  EXPECT_FALSE(FileExists("new.crd"));
  EXPECT_TRUE(ErrorTrapInForce());
  EXPECT_EQ(Entries(), (std::set<std::string>{"NEW.CRD"}));
  EXPECT_EQ(Bytes("NEW.CRD"), "");
  EXPECT_FALSE(FileExists("NEW.CRD"));
  EXPECT_EQ(Entries(), (std::set<std::string>{"NEW.CRD"}));
}

TEST_F(FileHelpersTest, FileExistsIsTrueForAnyByteAndChangesNothing) {
  for (const std::string bytes : {" ", "\r\n", "\x1a", "card\r\nlines\r\n"}) {
    PutBytes("card.crd", bytes);
    EXPECT_TRUE(FileExists("CARD.CRD"));
    EXPECT_TRUE(FileExists("card.crd"));
    EXPECT_EQ(Bytes("card.crd"), bytes);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"card.crd"}));
}

TEST_F(FileHelpersTest, FileExistsErrors) {
  ASSERT_EQ(::mkdir("CARDS.IDX", 0755), 0);
  EXPECT_EQ(ErrorOf([] { FileExists("cards.idx"); }), 75);
  EXPECT_TRUE(ErrorTrapInForce());
  EXPECT_EQ(ErrorOf([] { FileExists("nowhere/x"); }), 76);
  EXPECT_EQ(ErrorOf([] { FileExists("   "); }), 52);
  EXPECT_EQ(ErrorOf([] { FileExists("a*b"); }), 64);
}

TEST_F(FileHelpersTest, CountLinesByTheTextFileRules) {
  struct Case {
    std::string bytes;
    int lines;
  };
  const Case kCases[] = {
      {"a\r\nb\r\n", 2},
      {"a\r\nb", 2},
      {"\r\n", 1},
      {"", 0},
      {"a\rb\rc\r", 3},
      {"a\nb\nc\n", 1},
      {"a\r\n\x1a"
       "b\r\nc\r\n",
       1},
      {"\x1a\r\n", 0},
      {std::string("\0", 1), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    PutBytes("CARDS.IDX", c.bytes);
    EXPECT_EQ(CountLines("cards.idx"), c.lines);
  }
}

TEST_F(FileHelpersTest, CountLinesLimitAndMissingFile) {
  std::string lines;
  for (int i = 0; i < 32767; ++i) lines += "line\r\n";
  PutBytes("BIG.IDX", lines);
  EXPECT_EQ(CountLines("big.idx"), 32767);
  PutBytes("BIG.IDX", lines + "one more\r\n");
  EXPECT_EQ(ErrorOf([] { CountLines("big.idx"); }), 6);
  PutBytes("BIG.IDX", lines + "one more");
  EXPECT_EQ(ErrorOf([] { CountLines("big.idx"); }), 6);
  EXPECT_EQ(ErrorOf([] { CountLines("missing.idx"); }), 53);
  EXPECT_EQ(Entries().count("MISSING.IDX"), 0u);
}

TEST(RecordCountTest, HalfTheLinesAHalfGoingToTheEvenNeighbour) {
  const int kExpected[] = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6};
  for (int lines = 0; lines < 12; ++lines) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(RecordCount(static_cast<int16_t>(lines)), kExpected[lines]);
  }
  EXPECT_EQ(RecordCount(32766), 16383);
  EXPECT_EQ(RecordCount(32767), 16384);
}

}  // namespace
}  // namespace velloran::cards
