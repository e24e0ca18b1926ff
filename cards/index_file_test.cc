#include "cards/index_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace velloran::cards
