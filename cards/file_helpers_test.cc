#include "cards/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Looking never creates a file, and leaves the error trap as it was: the commands put it in force.
TEST_F(FileHelpersTest, FileExistsLeavesNothingBehind) {
  EXPECT_FALSE(FileExists("new.crd"));
  EXPECT_FALSE(FileExistsForWriting("new.crd"));
  EXPECT_FALSE(ErrorTrapInForce());
  EXPECT_EQ(Entries(), std::set<std::string>{});
  EXPECT_FALSE(FileExists("NEW.CRD"));
  EXPECT_EQ(Entries(), std::set<std::string>{});
  PutBytes("EMPTY.CRD", "");
  EXPECT_FALSE(FileExists("empty.crd"));
}

// Reading needs only the right to read, and less for looking: a read-only card and index, a card
// of no rights at all (as another user's may be), and a link to a regular file are looked at and
// read. A FIFO, a device, a folder or a dangling link is error 75 at once.
TEST_F(FileHelpersTest, FileExistsNeedsNoRightToWriteAndFollowsALinkToAFile) {
  PutBytes("CARDS.IDX", "FIRE.CRD\r\nsummary\r\n");
  PutBytes("FIRE.CRD", "L\r\nForest\r\n\r\n");
  ASSERT_EQ(::chmod("CARDS.IDX", 0444), 0);
  // An ordinary user cannot open a file of mode 0 for reading, so its length must be found without
  // doing that.
  ASSERT_EQ(::chmod("FIRE.CRD", 0), 0);
  ASSERT_EQ(::symlink("FIRE.CRD", "LINK.CRD"), 0);
  EXPECT_TRUE(FileExists("cards.idx"));
  EXPECT_TRUE(FileExists("fire.crd"));
  EXPECT_TRUE(FileExists("link.crd"));
  EXPECT_EQ(CountLines("cards.idx"), 2);
  ASSERT_EQ(::mkfifo("PIPE.CRD", 0644), 0);
  ASSERT_EQ(::symlink("NOWHERE.CRD", "DANGLING.CRD"), 0);
  // A plain blocking open of a FIFO with no writer would hang the test instead of failing it.
  EXPECT_EQ(ErrorOf([] { FileExists("pipe.crd"); }), 75);
  // An error, not the false that a missing name gets.
  EXPECT_EQ(ErrorOf([] { FileExists("dangling.crd"); }), 75);
  EXPECT_EQ(ErrorOf([] { FileExists("/dev/null"); }), 75);
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX", "FIRE.CRD", "LINK.CRD", "PIPE.CRD",
                                              "DANGLING.CRD"}));
}

// The save's check goes by the writing rules: what it could not write is error 75 before anything
// is asked, and a missing name is left missing.
TEST_F(FileHelpersTest, FileExistsForWritingRefusesWhatASaveCouldNotWrite) {
  PutBytes("FIRE.CRD", "L\r\nForest\r\n\r\n");
  PutBytes("EMPTY.CRD", "");
  ASSERT_EQ(::symlink("FIRE.CRD", "LINK.CRD"), 0);
  ASSERT_EQ(::mkfifo("PIPE.CRD", 0644), 0);
  ASSERT_EQ(::mkdir("DIR.CRD", 0755), 0);
  EXPECT_TRUE(FileExistsForWriting("fire.crd"));
  EXPECT_FALSE(FileExistsForWriting("empty.crd"));
  EXPECT_FALSE(FileExistsForWriting("new.crd"));
  for (const char* name : {"link.crd", "pipe.crd", "dir.crd", "/dev/null"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { FileExistsForWriting(name); }), 75);
  }
  // A missing folder is an error, while a missing name in a folder that exists is just false.
  EXPECT_EQ(ErrorOf([] { FileExistsForWriting("nowhere/x.crd"); }), 76);
  // Root passes permission checks, so the read-only file would not be refused there.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod("FIRE.CRD", 0444), 0);
    EXPECT_EQ(ErrorOf([] { FileExistsForWriting("fire.crd"); }), 75);
  }
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"FIRE.CRD", "EMPTY.CRD", "LINK.CRD", "PIPE.CRD", "DIR.CRD"}));
  EXPECT_EQ(Bytes("FIRE.CRD"), "L\r\nForest\r\n\r\n");
}

TEST_F(FileHelpersTest, FileExistsIsTrueForAnyByteAndChangesNothing) {
  // The lone 0x1A byte makes the file exist here, though CountLines would find no line in it.
  for (const std::string bytes : {" ", "\r\n", "\x1a", "card\r\nlines\r\n"}) {
    PutBytes("card.crd", bytes);
    EXPECT_TRUE(FileExists("CARD.CRD"));
    EXPECT_TRUE(FileExists("card.crd"));
    EXPECT_EQ(Bytes("card.crd"), bytes);
  }
  // One lower-case entry: looking under the upper-case spelling made no second file.
  EXPECT_EQ(Entries(), (std::set<std::string>{"card.crd"}));
}

TEST_F(FileHelpersTest, FileExistsErrors) {
  ASSERT_EQ(::mkdir("CARDS.IDX", 0755), 0);
  EXPECT_EQ(ErrorOf([] { FileExists("cards.idx"); }), 75);
  EXPECT_EQ(ErrorOf([] { FileExists("nowhere/x"); }), 76);
  EXPECT_EQ(ErrorOf([] { FileExists("   "); }), 52);
  EXPECT_EQ(ErrorOf([] { FileExists("a*b"); }), 64);
}

TEST_F(FileHelpersTest, CountLinesByTheTextFileRules) {
  struct Case {
    std::string bytes;
    int lines;
  };
  // CR ends a line, with or without an LF after it; a lone LF does not, so "a\nb\nc\n" is one
  // unterminated line. 0x1A ends the text, and a NUL is ordinary data. The 0x1A literal is split
  // before "b" because the hex escape would otherwise take that letter as a digit.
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
  // A last line without a line end counts too, so it also passes the limit.
  PutBytes("BIG.IDX", lines + "one more");
  EXPECT_EQ(ErrorOf([] { CountLines("big.idx"); }), 6);
  EXPECT_EQ(ErrorOf([] { CountLines("missing.idx"); }), 53);
  EXPECT_EQ(Entries().count("MISSING.IDX"), 0u);
}

TEST(RecordCountTest, HalfTheLinesAHalfGoingToTheEvenNeighbour) {
  // Indexed by the line count: 1 gives 0, 3 gives 2, 5 gives 2, 7 gives 4.
  const int kExpected[] = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6};
  for (int lines = 0; lines < 12; ++lines) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(RecordCount(static_cast<int16_t>(lines)), kExpected[lines]);
  }
  EXPECT_EQ(RecordCount(32766), 16383);
  // 16383 is odd and goes up to 16384, which still fits int16_t.
  EXPECT_EQ(RecordCount(32767), 16384);
}

}  // namespace
}  // namespace velloran::cards
