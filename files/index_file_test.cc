#include "files/index_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::Bytes;
using testing::PutBytes;
using IndexFileTest = testing::ScratchFolder;

std::vector<std::string> ReaderLines(const std::string& name) {
  std::vector<std::string> lines;
  for (TextReader reader(name); !reader.AtEnd();) lines.push_back(reader.ReadLine());
  return lines;
}

// The lines of bytes in memory are the lines the file reader gives for the same bytes.
TEST_F(IndexFileTest, TextLinesAreTheReadersLines) {
  const std::string kCases[] = {
      "",         "a",          "a\r\n", "a\r",         "a\n",     "a\r\nb",
      "\r\n\r\n", "a\0b\r\n",   "\0",    "a\r\0",       "a\x1a b", "a\r\n\x1a\r\nb\r\n",
      "a\n\r\nb", "a\r\r\nb\r", "\x1a",  "x\0\0\0\r\n", "\r",      "a\nb\nc",
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    PutBytes("T.TXT", bytes);
    EXPECT_EQ(TextLines(bytes), ReaderLines("T.TXT"));
  }
  const std::string with_nuls("a\0\r\n\0b", 6);
  PutBytes("T.TXT", with_nuls);
  EXPECT_EQ(TextLines(with_nuls), ReaderLines("T.TXT"));
}

// A short addition is appended (the file keeps its inode and the bytes before it); anything else,
// and an addition a reader would not see (behind a byte 26 further in than an append starts), is
// the whole file rewritten in place, still the same file with its mode.
TEST_F(IndexFileTest, WriteAppendsWhereItCanAndRewritesInPlaceOtherwise) {
  struct Case {
    std::string name, before;
    std::vector<std::string> lines;
    std::string after;
  };
  const Case kCases[] = {
      {"appended", "a\r\nb\r\n", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
      {"a last line ended first", "a\r\nb", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
      {"from a byte 26 near the end", "a\r\n\x1a\x1a", {"a", "c"}, "a\r\nc\r\n"},
      {"a byte 26 further in than an append looks",
       "a\r\n\x1a" + std::string(200, 'p'),
       {"a", "c"},
       "a\r\nc\r\n"},
      {"a record replaced", "a\r\nb\r\nc\r\nd\r\n", {"a", "B", "c", "d"}, "a\r\nB\r\nc\r\nd\r\n"},
      {"records dropped", "a\r\nb\r\nc\r\nd\r\n", {"c", "d"}, "c\r\nd\r\n"},
      {"a long addition",
       "a\r\n",
       {"a", std::string(130, 'x')},
       "a\r\n" + std::string(130, 'x') + "\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PutBytes("CARDS.IDX", c.before);
    ASSERT_EQ(::chmod("CARDS.IDX", 0664), 0);
    ASSERT_EQ(::link("CARDS.IDX", "OTHER.LNK"), 0);
    struct stat st_before, st_after;
    ASSERT_EQ(::stat("CARDS.IDX", &st_before), 0);
    {
      LockedLines file("cards.idx");
      EXPECT_EQ(file.lines(), TextLines(c.before));
      EXPECT_TRUE(file.Write(c.lines));
      EXPECT_FALSE(file.Write(c.lines)) << "the same lines again: nothing to write";
    }
    EXPECT_EQ(Bytes("CARDS.IDX"), c.after);
    EXPECT_EQ(Bytes("OTHER.LNK"), c.after) << "the other link shares the file";
    ASSERT_EQ(::stat("CARDS.IDX", &st_after), 0);
    EXPECT_EQ(st_after.st_ino, st_before.st_ino);
    EXPECT_EQ(st_after.st_mode & 07777, 0664u);
    ::unlink("OTHER.LNK");
  }
}

TEST_F(IndexFileTest, NewFileNeverReplacesAnother) {
  EXPECT_EQ(WriteNewFile("CARDS.IDX.BAK", "one", 0640), "CARDS.IDX.BAK");
  EXPECT_EQ(WriteNewFile("CARDS.IDX.BAK", "two", 0640), "CARDS.IDX.BAK.2");
  EXPECT_EQ(WriteNewFile("CARDS.IDX.BAK", "three", 0640), "CARDS.IDX.BAK.3");
  EXPECT_EQ(Bytes("CARDS.IDX.BAK"), "one");
  EXPECT_EQ(Bytes("CARDS.IDX.BAK.3"), "three");
  struct stat st;
  ASSERT_EQ(::stat("CARDS.IDX.BAK.2", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A journal of the index that another user's interrupted rewrite left, and that the sweep leaves
// alone: the index may be torn, so nothing is written.
TEST_F(IndexFileTest, AnotherUsersJournalOfTheIndexStopsEveryWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
  PutBytes("CARDS.IDX", "a\r\nb\r\n");
  struct stat st;
  ASSERT_EQ(::stat("CARDS.IDX", &st), 0);
  auto number = [](uint64_t n) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out;
  };
  auto checksum = [](std::string_view bytes) {
    uint64_t sum = 14695981039346656037ull;
    for (char c : bytes) {
      sum ^= static_cast<unsigned char>(c);
      sum *= 1099511628211ull;
    }
    return sum;
  };
  const std::string old_bytes = "a\r\nb\r\n", new_bytes = "x\r\ny\r\n", path = "CARDS.IDX";
  // The index as a save in place leaves it while it writes: carrying the save's new generation.
  const uint64_t generation = 0x1234567890ABCDEFull;
  const std::string value = number(generation);
  ASSERT_EQ(::setxattr("CARDS.IDX", "user.velloran.generation", value.data(), value.size(), 0), 0);
  std::string journal = "VELLORAN ROLLBACK JOURNAL 2\n" + number(st.st_dev) + number(st.st_ino) +
                        number(old_bytes.size()) + number(checksum(old_bytes)) +
                        number(new_bytes.size()) + number(checksum(new_bytes)) +
                        number(path.size()) + number(7) + number(generation) + number(0) + path +
                        old_bytes + new_bytes;
  journal += number(checksum(journal));
  PutBytes(".velloran-99999-1.jnl", journal);
  ASSERT_EQ(::chown(".velloran-99999-1.jnl", 12345, 12345), 0);
  RemoveStaleTemporaries(".");
  ASSERT_EQ(Bytes(".velloran-99999-1.jnl"), journal) << "the sweep acts for no other user";
  EXPECT_TRUE(JournalLeftFor("CARDS.IDX"));
  EXPECT_EQ(testing::ErrorOf([] { LockedLines file("CARDS.IDX"); }), 70);
  EXPECT_EQ(Bytes("CARDS.IDX"), old_bytes);
  // Once the index has been saved again (another generation), the journal belongs to a save that
  // is over, and stops nothing.
  const std::string later = number(generation + 1);
  ASSERT_EQ(::setxattr("CARDS.IDX", "user.velloran.generation", later.data(), later.size(), 0), 0);
  EXPECT_FALSE(JournalLeftFor("CARDS.IDX"));
  EXPECT_EQ(testing::ErrorOf([] { LockedLines file("CARDS.IDX"); }), 0);
  ::unlink(".velloran-99999-1.jnl");
  EXPECT_FALSE(JournalLeftFor("CARDS.IDX"));
}

}  // namespace
}  // namespace velloran::files
