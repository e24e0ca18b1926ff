#include "cards/index_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "files/syscalls.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using Lines = std::vector<std::string>;

// The new index worked out in memory: a record in place of those naming the same file (as the
// file layer's names go), appended otherwise; a cut record completed; a broken index refused.
TEST(IndexPlanTest, RecordsReplacedInTheFirstOnesPlaceOrAppended) {
  struct Case {
    std::string name;
    Lines before;
    std::string file, summary;
    IndexPlan::State state;
    Lines after;
  };
  const Case kCases[] = {
      {"a new file appended",
       {"a.crd", "A"},
       "b.crd",
       "B",
       IndexPlan::State::kWhole,
       {"a.crd", "A", "b.crd", "B"}},
      {"any spelling of the file replaced, the others kept byte for byte",
       {"fire.crd", "F1", "x.crd", "X ", "FIRE.CRD", "F2", "Fire.Crd  ", "F3"},
       "Fire.crd",
       "F4",
       IndexPlan::State::kWhole,
       {"Fire.crd", "F4", "x.crd", "X "}},
      {"an empty index", {}, "a.crd", "A", IndexPlan::State::kWhole, {"a.crd", "A"}},
      {"a cut last record completed",
       {"a.crd", "A", "cut.crd"},
       "b.crd",
       "B",
       IndexPlan::State::kCompleted,
       {"a.crd", "A", "cut.crd", "", "b.crd", "B"}},
      {"the cut record is the file saved",
       {"a.crd", "A", "b.crd"},
       "b.crd",
       "B",
       IndexPlan::State::kCompleted,
       {"a.crd", "A", "b.crd", "B"}},
      {"a line lost in the middle",
       {"a.crd", "A                     - Land", "B                     - Land"},
       "c.crd",
       "C",
       IndexPlan::State::kBroken,
       {"a.crd", "A                     - Land", "b.crd"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    IndexPlan plan(c.before);
    EXPECT_EQ(plan.state(), c.state);
    EXPECT_EQ(plan.Put(c.file, c.summary), c.state != IndexPlan::State::kBroken);
    if (c.state != IndexPlan::State::kBroken) {
      EXPECT_EQ(plan.Lines(), c.after);
    }
    EXPECT_FALSE(plan.merged());
  }
}

// At the limit the duplicates of each file are merged (the latest, in the first one's place) to
// make room, and a record that still does not fit is refused, nothing changed.
TEST(IndexPlanTest, TheLimitMergesDuplicatesThenRefuses) {
  Lines full;
  for (size_t i = 0; i + 4 < kMostIndexLines; i += 2) {
    full.push_back("C" + std::to_string(i) + ".CRD");
    full.push_back("S");
  }
  full.push_back("c0.crd");  // an older record of the first file, at the very end
  full.push_back("latest");
  ASSERT_EQ(full.size(), kMostIndexLines - 1);
  IndexPlan plan(full);
  EXPECT_TRUE(plan.Put("new.crd", "N"));
  EXPECT_TRUE(plan.merged());
  const Lines lines = plan.Lines();
  EXPECT_EQ(lines.size(), kMostIndexLines - 1);
  EXPECT_EQ(lines[0], "c0.crd");
  EXPECT_EQ(lines[1], "latest");
  EXPECT_EQ(lines[lines.size() - 2], "new.crd");
  EXPECT_FALSE(plan.Put("other.crd", "O")) << "16,383 cards, the most there is room for";
  EXPECT_EQ(plan.Lines(), lines);
  EXPECT_TRUE(plan.Put("C2.CRD", "replaced")) << "a replacement needs no room";
}

TEST(IndexPlanTest, RecordFileLines) {
  for (const char* line : {"fire.crd", "FIREBALLCARD", "sub/x.crd", "A"}) {
    EXPECT_TRUE(IsRecordFileLine(line)) << line;
  }
  for (const char* line : {"", "a+b", "Goblin number 1       - Summon Goblin  2/1", "a.b.c"}) {
    EXPECT_FALSE(IsRecordFileLine(line)) << line;
  }
}

using files::testing::Bytes;
using files::testing::Entries;
using files::testing::ErrorOf;
using files::testing::PutBytes;
using IndexUpdateTest = files::testing::ScratchFolder;

// Tidy's rewrite: the index locked from the moment it is read, the old bytes kept as they were
// under the backup's name, the new lines in the index, which keeps its mode.
TEST_F(IndexUpdateTest, ReplaceKeepsTheOldBytesAsABackupFirst) {
  PutBytes("CARDS.IDX", "a\r\nb\r\na\r\nc\r\n\x1a");
  ASSERT_EQ(::chmod("CARDS.IDX", 0640), 0);
  {
    IndexUpdate update;
    EXPECT_EQ(update.lines(), (Lines{"a", "b", "a", "c"}));
    // The lock is held: another open of the file cannot take it.
    int other = ::open("CARDS.IDX", O_RDONLY);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    ::close(other);
    EXPECT_EQ(update.Replace({"a", "c"}), "CARDS.IDX.BAK");
  }
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nc\r\n");
  EXPECT_EQ(Bytes("CARDS.IDX.BAK"), "a\r\nb\r\na\r\nc\r\n\x1a");
  struct stat st;
  ASSERT_EQ(::stat("CARDS.IDX", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX", "CARDS.IDX.BAK"}));
}

// An update that writes nothing (tidy finding the index tidy) leaves the index, makes no backup,
// and takes away the empty index it made for a folder that had none.
TEST_F(IndexUpdateTest, NothingWrittenLeavesEverythingAsItWas) {
  PutBytes("CARDS.IDX", "a\r\nb\r\n");
  { IndexUpdate update; }
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX"}));
  ASSERT_EQ(::unlink("CARDS.IDX"), 0);
  { IndexUpdate update; }
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

TEST_F(IndexUpdateTest, RefusalsAndFailuresLeaveTheIndexAsItWas) {
  const Lines kNew = {"x.crd", "X"};
  ASSERT_EQ(::symlink("ELSEWHERE", "CARDS.IDX"), 0);
  EXPECT_EQ(ErrorOf([&] { IndexUpdate update; }), kPathFileAccessError);
  ASSERT_EQ(::unlink("CARDS.IDX"), 0);

  // A holder that keeps the lock without appending: error 70 once the wait is over.
  PutBytes("CARDS.IDX", "old\r\nrecord\r\n");
  files::SetLockWaitForTesting(std::chrono::milliseconds(50));
  int holder = ::open("CARDS.IDX", O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(ErrorOf([&] { IndexUpdate update; }), kFileLocked);
  ::close(holder);
  EXPECT_EQ(Bytes("CARDS.IDX"), "old\r\nrecord\r\n");

  // The disk fills at any write of the backup or the new index: the old index stays, and nothing
  // is left but it and a whole backup.
  files::ClearFaultPlanForTesting();
  { IndexUpdate(IndexUpdate::Sweep::kFirst).Replace(kNew); }
  const int writes = files::CallCountForTesting(files::CallKind::kPwrite);
  ASSERT_GE(writes, 2);
  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE(::testing::Message() << "write " << nth << " fails");
    for (const std::string& name : Entries()) ::unlink(name.c_str());
    PutBytes("CARDS.IDX", "old\r\nrecord\r\n");
    files::SetFaultPlanForTesting({files::CallKind::kPwrite, nth, ENOSPC});
    EXPECT_EQ(ErrorOf([&] { IndexUpdate(IndexUpdate::Sweep::kFirst).Replace(kNew); }), kDiskFull);
    files::ClearFaultPlanForTesting();
    EXPECT_EQ(Bytes("CARDS.IDX"), "old\r\nrecord\r\n");
    std::set<std::string> left = Entries();
    left.erase("CARDS.IDX");
    if (left.contains("CARDS.IDX.BAK")) {
      EXPECT_EQ(Bytes("CARDS.IDX.BAK"), "old\r\nrecord\r\n");
      left.erase("CARDS.IDX.BAK");
    }
    EXPECT_EQ(left, std::set<std::string>{});
  }
}

}  // namespace
}  // namespace velloran::cards
