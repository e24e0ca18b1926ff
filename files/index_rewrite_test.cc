#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::Bytes;
using testing::Entries;
using testing::ErrorOf;
using testing::PutBytes;

class IndexRewriteTest : public testing::ScratchFolder {};

using Lines = std::optional<std::vector<std::string>>;

TEST_F(IndexRewriteTest, NewLinesReplaceTheFileAndTheOldBytesAreKept) {
  PutBytes("CARDS.IDX", "a\r\nb\r\na\r\nc\r\n\x1a");
  // Temporaries are created 0600, so finding 0640 afterwards proves the old mode was carried over.
  ASSERT_EQ(::chmod("CARDS.IDX", 0640), 0);
  bool called = false;
  EXPECT_TRUE(RewriteUnderLock("cards.idx", ".BAK", [&]() -> Lines {
    called = true;
    // The lock is held: another open of the file cannot take it.
    int other = ::open("CARDS.IDX", O_RDONLY);
    // A flock belongs to the open file description, not the process, so a second open conflicts
    // even here.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    ::close(other);
    return std::vector<std::string>{"a", "c"};
  }));
  EXPECT_TRUE(called);
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nc\r\n");
  EXPECT_EQ(Bytes("CARDS.IDX.BAK"), "a\r\nb\r\na\r\nc\r\n\x1a");
  struct stat st;
  ASSERT_EQ(::stat("CARDS.IDX", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX", "CARDS.IDX.BAK"}));
}

TEST_F(IndexRewriteTest, NothingProducedLeavesTheFileAndWritesNoBackup) {
  PutBytes("CARDS.IDX", "a\r\nb\r\n");
  // An empty optional declines the rewrite; an engaged but empty vector would replace the file
  // with zero bytes.
  EXPECT_FALSE(RewriteUnderLock("CARDS.IDX", ".BAK", [] { return Lines(); }));
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX"}));
}

TEST_F(IndexRewriteTest, RefusalsAndFailuresLeaveEverythingAsItWas) {
  auto produce = [] { return Lines(std::vector<std::string>{"x"}); };
  EXPECT_EQ(ErrorOf([&] { RewriteUnderLock("CARDS.IDX", ".BAK", produce); }), kFileNotFound);
  ASSERT_EQ(::symlink("ELSEWHERE", "CARDS.IDX"), 0);
  EXPECT_EQ(ErrorOf([&] { RewriteUnderLock("CARDS.IDX", ".BAK", produce); }), kPathFileAccessError);
  ASSERT_EQ(::unlink("CARDS.IDX"), 0);

  PutBytes("CARDS.IDX", "old\r\n");
  ASSERT_EQ(::link("CARDS.IDX", "SECOND"), 0);
  EXPECT_EQ(ErrorOf([&] { RewriteUnderLock("CARDS.IDX", ".BAK", produce); }), kPathFileAccessError)
      << "a rename would break the other link";
  ASSERT_EQ(::unlink("SECOND"), 0);

  // A holder that keeps the lock without appending: error 70 once the wait is over.
  SetLockWaitForTesting(std::chrono::milliseconds(50));
  int holder = ::open("CARDS.IDX", O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(ErrorOf([&] { RewriteUnderLock("CARDS.IDX", ".BAK", produce); }), kFileLocked);
  ::close(holder);

  // The disk fills while the new index is written: the old one stays, and no temporary.
  SetFaultPlanForTesting({CallKind::kPwrite, 2, ENOSPC});
  EXPECT_EQ(ErrorOf([&] { RewriteUnderLock("CARDS.IDX", ".BAK", produce); }), kDiskFull);
  ClearFaultPlanForTesting();
  EXPECT_EQ(Bytes("CARDS.IDX"), "old\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX", "CARDS.IDX.BAK"}));
}

TEST_F(IndexRewriteTest, FileLengthLooksWithoutCreating) {
  PutBytes("FIVE.CRD", "12345");
  PutBytes("EMPTY.CRD", "");
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  ASSERT_EQ(::symlink("FIVE.CRD", "LINK.CRD"), 0);
  ASSERT_EQ(::symlink("NOWHERE", "DANGLE.CRD"), 0);
  struct Case {
    const char* name;
    // Compared only when error is 0; -1 stands for a file that does not exist.
    long long length;
    int error;
  };
  const Case kCases[] = {
      {"five.crd", 5, 0},
      {"EMPTY.CRD", 0, 0},
      {"missing.crd", -1, 0},
      {"link.crd", 5, 0},
      {"sub", 0, kPathFileAccessError},
      {"dangle.crd", 0, kPathFileAccessError},
      {"nofolder/x.crd", 0, kPathNotFound},
      {"a+b", 0, kBadFileName},
      {"", 0, kBadFileNameEmpty},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    long long length = 0;
    EXPECT_EQ(ErrorOf([&] { length = FileLength(c.name); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(length, c.length);
    }
  }
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"DANGLE.CRD", "EMPTY.CRD", "FIVE.CRD", "LINK.CRD", "SUB"}));
}

}  // namespace
}  // namespace velloran::files
