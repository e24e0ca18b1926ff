#include "print/png_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testing/scratch_folder_testing.h"

namespace velloran::print {
namespace {

using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;

class PngFolderTest : public files::testing::ScratchFolder {};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every kind of name a PNG goes to, in one run: new files, an old file (its mode kept), a
// read-only file (refused, left as it was, the others written all the same), a file with a second
// link (rewritten in place: both names see the new bytes), and a temporary left by a writer that
// died (swept once, when the folder is first used). Nothing of the run's own is left behind.
TEST_F(PngFolderTest, WritesEveryPngWholeAndLeavesNoTemporary) {
  ASSERT_EQ(::mkdir("out", 0777), 0);
  PutBytes("out/OLD.CRD.png", "old");
  ASSERT_EQ(::chmod("out/OLD.CRD.png", 0640), 0);
  PutBytes("out/KEPT.CRD.png", "kept");
  ASSERT_EQ(::chmod("out/KEPT.CRD.png", 0444), 0);
  PutBytes("out/TWO.CRD.png", "two");
  ASSERT_EQ(::link("out/TWO.CRD.png", "other-name.png"), 0);
  PutBytes("out/.velloran-999999-1.tmp", "left by a dead writer");
  std::map<std::string, std::string> failed;
  {
    PngFolder pngs("out",
                   [&](const std::string& path, const std::string& why) { failed[path] = why; });
    EXPECT_EQ(Entries("out").count(".velloran-999999-1.tmp"), 0u);
    for (const std::string name : {"A.CRD.png", "OLD.CRD.png", "KEPT.CRD.png", "TWO.CRD.png"}) {
      pngs.Put("out/" + name, "new " + name);
    }
    pngs.Finish();
  }
  EXPECT_EQ(failed,
            (std::map<std::string, std::string>{{"out/KEPT.CRD.png", "refused: read-only"}}));
  EXPECT_EQ(Entries("out"),
            (std::set<std::string>{"A.CRD.png", "OLD.CRD.png", "KEPT.CRD.png", "TWO.CRD.png"}));
  EXPECT_EQ(Bytes("out/A.CRD.png"), "new A.CRD.png");
  EXPECT_EQ(Bytes("out/OLD.CRD.png"), "new OLD.CRD.png");
  EXPECT_EQ(ModeOf("out/OLD.CRD.png"), 0640u);
  EXPECT_EQ(Bytes("out/KEPT.CRD.png"), "kept");
  EXPECT_EQ(Bytes("out/TWO.CRD.png"), "new TWO.CRD.png");
  EXPECT_EQ(Bytes("other-name.png"), "new TWO.CRD.png");
}

// More PNGs than a group holds: each group is made durable in turn, every file whole; and a run
// that ends before it finishes (an error, an exception) takes back what it had put: no temporary
// and no new name, the old file as it was.
TEST_F(PngFolderTest, GroupsInTurnAndAnUnfinishedGroupIsTakenBack) {
  ASSERT_EQ(::mkdir("out", 0777), 0);
  const size_t many = PngFolder::GroupSize() * 2 + 3;
  {
    PngFolder pngs("out", [](const std::string& path, const std::string& why) {
      ADD_FAILURE() << path << ": " << why;
    });
    for (size_t i = 0; i < many; ++i) pngs.Put("out/P" + std::to_string(i) + ".png", "png");
    pngs.Finish();
  }
  EXPECT_EQ(Entries("out").size(), many);
  for (size_t i = 0; i < many; ++i) EXPECT_EQ(Bytes("out/P" + std::to_string(i) + ".png"), "png");

  PutBytes("out/P0.png", "as it was");
  {
    PngFolder pngs("out", [](const std::string&, const std::string&) {});
    pngs.Put("out/P0.png", "never named");
    pngs.Put("out/NEW.png", "never named");
  }
  EXPECT_EQ(Entries("out").size(), many);
  EXPECT_EQ(Bytes("out/P0.png"), "as it was");
}

}  // namespace
}  // namespace velloran::print
