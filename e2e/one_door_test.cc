// Every file through the file layer, seen from the real binaries: a FIFO as every input (a table to
// import, a deck list, a card back, a card's art, a card file, the index) is refused at once and
// never waited on; a missing, a refused and a locked file read the same in every card-set command
// and in print; and exports run beside imports in the same folder never fail (an export's
// temporary is locked, so an import's sweep leaves it alone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/commands_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

namespace fs = std::filesystem;

void CopyExamples(const std::string& to) {
  for (const auto& entry : fs::directory_iterator(std::string(VELLORAN_SOURCE_DIR) + "/examples")) {
    fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

// The sample set with a FIFO for one card file (WARD.CRD) and for one card's art (GROVE.PNG), and
// FIFOs as inputs beside it.
class OneDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyExamples(folder_.path());
    fs::remove(folder_.File("WARD.CRD"));
    fs::remove(folder_.File("GROVE.PNG"));
    for (const char* fifo : {"WARD.CRD", "GROVE.PNG", "table.csv", "deck.txt", "back.png"}) {
      ASSERT_EQ(mkfifo(folder_.File(fifo).c_str(), 0600), 0) << fifo;
    }
  }
  TempDir folder_;
};

TEST_F(OneDoorTest, AFifoAsEveryInputIsRefusedAtOnceInTheSameWords) {
  const std::string refused = "refused: not a regular file";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;  // each a part of stderr
  };
  const Case kCases[] = {
      {{"import", "table.csv"}, {"velloran import: table.csv: " + refused}},
      {{"import", "--format", "json", "table.csv"}, {"velloran import: table.csv: " + refused}},
      {{"list"}, {"velloran list: card file ward.crd: " + refused + ", skipped"}},
      {{"export"}, {"velloran export: card file ward.crd: " + refused + ", skipped"}},
      {{"print", "-o", "out.pdf", "--deck", "deck.txt"}, {"deck list deck.txt: " + refused}},
      {{"print", "-o", "out.pdf", "--back", "back.png", "fire"},
       {"card back back.png: " + refused}},
      {{"print", "-o", "out.pdf"},
       {"velloran print: card file ward.crd: " + refused + ", skipped", "GROVE.PNG", refused}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    auto start = std::chrono::steady_clock::now();
    Ran ran = Velloran(folder_.path(), c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "it waited";
    EXPECT_TRUE(ran.status.ended) << ran.err;
    EXPECT_FALSE(ran.status.Is(0)) << ran.err;
    for (const std::string& message : c.messages) {
      EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
    }
  }
  // The index itself as a FIFO.
  TempDir other;
  ASSERT_EQ(mkfifo(other.File("CARDS.IDX").c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"export"},
        std::vector<std::string>{"print", "-o", "out.pdf"}}) {
    SCOPED_TRACE(args[0]);
    Ran ran = Velloran(other.path(), args);
    EXPECT_TRUE(ran.status.Is(1)) << ran.status.Describe() << ran.err;
    EXPECT_NE(ran.err.find("CARDS.IDX: " + refused), std::string::npos) << ran.err;
  }
}

TEST_F(OneDoorTest, AMissingAndALockedFileReadTheSameEverywhere) {
  // Missing: a table, a deck list, a card file, a card file in a folder that is not there.
  std::string index = ReadFile(folder_.File("CARDS.IDX"));
  WriteFile(folder_.File("CARDS.IDX"),
            index + CrLf({"gone.crd", "Gone", "nofolder\\x.crd", "No Folder"}));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  const Case kCases[] = {
      {{"import", "none.csv"}, {"velloran import: none.csv: not found"}},
      {{"print", "-o", "out.pdf", "--deck", "none.txt"}, {"deck list none.txt: not found"}},
      {{"list"}, {"card file gone.crd: not found, skipped", "x.crd: not found, skipped"}},
      {{"export"}, {"card file gone.crd: not found, skipped", "x.crd: not found, skipped"}},
      {{"print", "-o", "out.pdf"},
       {"card file gone.crd: not found, skipped", "x.crd: not found, skipped"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    Ran ran = Velloran(folder_.path(), c.args);
    for (const std::string& message : c.messages) {
      EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
    }
  }
  // Locked: a writer holds the card and lets it stand still.
  int held = open(folder_.File("FIREBALL.CRD").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"print", "-o", "out.pdf"}}) {
    SCOPED_TRACE(args[0]);
    Ran ran = Velloran(folder_.path(), args);
    EXPECT_NE(ran.err.find("card file fireball.crd: locked by another program, skipped"),
              std::string::npos)
        << ran.err;
  }
  close(held);
}

// 150 exports beside imports that keep saving into the same folder: none fails.
TEST(OneDoorExportTest, ExportsBesideImportsNeverFail) {
  TempDir folder;
  CopyExamples(folder.path());
  TempDir input;
  std::string csv = kTableHeader;
  for (int n = 0; n < 20; ++n) {
    csv += "Card " + std::to_string(n) + ",,L" + std::string(17, ',') + "c" + std::to_string(n) +
           ".crd\r\n";
  }
  WriteFile(input.File("rows.csv"), csv);
  std::atomic<bool> done = false;
  std::atomic<int> imports = 0;
  std::thread importer([&] {
    while (!done) {
      Velloran(folder.path(), {"import", "--replace", input.File("rows.csv")});
      ++imports;
    }
  });
  int failed = 0;
  std::string first_failure;
  for (int n = 0; n < 150; ++n) {
    Ran ran = Velloran(folder.path(), {"export", "-o", "out.csv"});
    if (!ran.status.Is(0)) {
      if (failed++ == 0) first_failure = ran.status.Describe() + "\n" + ran.err;
    }
  }
  done = true;
  importer.join();
  EXPECT_EQ(failed, 0) << first_failure;
  EXPECT_GT(imports.load(), 0);
  std::printf("[ figures  ] 150 exports beside %d imports: %d failed\n", imports.load(), failed);
}

}  // namespace
}  // namespace velloran::e2e
