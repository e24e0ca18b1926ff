// Readers beside an in-place rewrite, through the real binaries: `velloran import --replace` of a
// card with a second link (so that it is rewritten in place) slowed by strace's delay injection
// right after the card's new bytes go in, with `velloran export` run meanwhile; and the same
// import killed by strace's signal injection before the card is cut to its new length, with
// list, export, print and tidy run after it. A reader sees the old card or the new one, never a
// mix; after the kill it sees the old card, names it on stderr and changes nothing; tidy rolls
// the card back and its index agrees with the card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The old card: an enchantment with twelve long rules lines; the new one, the import's, is a short
// land, so its bytes go in over the old card's head and the file is cut after them.
class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    std::vector<std::string> card = {"E", "Old Ward", "1W"};
    for (int n = 1; n <= 12; ++n) card.push_back("old rules line " + std::to_string(n));
    old_card_ = CrLf(card);
    WriteFile(folder_.File("FIRE.CRD"), old_card_);
    fs::permissions(folder_.File("FIRE.CRD"), fs::perms(0664));
    fs::create_hard_link(folder_.File("FIRE.CRD"), folder_.File("COPY.CRD"));
    WriteFile(folder_.File("CARDS.IDX"), CrLf({"fire.crd", "Old Ward              - Enchantment"}));
    WriteFile(input_.File("rows.csv"),
              std::string(kTableHeader) + "New Land,,L" + std::string(17, ',') + "fire.crd\r\n");
  }

  // The import under strace with this injection, in the background.
  pid_t StartImport(const std::string& injection) {
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     injection,
                                     VelloranBinary(),
                                     "import",
                                     "--replace",
                                     input_.File("rows.csv")};
    return StartCommand(folder_.path(), argv, input_.File("import.out"), input_.File("import.err"));
  }

  // What a reader's CSV export says of the card: "old", "new", or "mixed: ..." .
  static std::string WhichCard(const std::string& csv) {
    const bool new_name = csv.find("New Land") != std::string::npos;
    const bool old_name = csv.find("Old Ward") != std::string::npos;
    int old_lines = 0;
    for (int n = 1; n <= 12; ++n) {
      if (csv.find("old rules line " + std::to_string(n) + ",") != std::string::npos ||
          csv.find("old rules line " + std::to_string(n) + "\r") != std::string::npos) {
        ++old_lines;
      }
    }
    if (old_name && !new_name && old_lines == 12) return "old";
    if (new_name && !old_name && old_lines == 0) return "new";
    return "mixed: " + csv;
  }

  TempDir folder_;
  TempDir input_;
  std::string old_card_;
};

TEST_F(ReadersTest, AReaderBesideASlowedRewriteSeesTheOldCardOrTheNew) {
  // The second pwrite is the card's (the first, its journal's): the import stands still for a
  // second with the new head over the old tail.
  pid_t import = StartImport("inject=pwrite64:delay_exit=1000000:when=2");
  const std::string card = folder_.File("FIRE.CRD");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ReadFile(card).starts_with("L\r\nNew Land") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(ReadFile(card).starts_with("L\r\nNew Land")) << "the rewrite never started";
  ASSERT_NE(ReadFile(card).find("old rules line 12"), std::string::npos)
      << "the file was not torn while the test read";
  // The journal of a card anyone may read is its writer's alone all the same.
  int journals = 0;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    if (!entry.path().filename().string().ends_with(".jnl")) continue;
    ++journals;
    EXPECT_EQ(entry.status().permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(journals, 1);
  Ran during = Velloran(folder_.path(), {"export"});
  EXPECT_TRUE(WaitForCommand(import).Is(0)) << ReadFile(input_.File("import.err"));
  EXPECT_TRUE(during.status.Is(0)) << during.err;
  EXPECT_EQ(WhichCard(during.out), "new");  // it waited for the writer's lock
  EXPECT_EQ(WhichCard(Velloran(folder_.path(), {"export"}).out), "new");
}

TEST_F(ReadersTest, AfterTheWriterIsKilledReadersTakeTheOldCardAndTidyRollsItBack) {
  // Killed at the truncate that would have cut the card to its new length.
  pid_t import = StartImport("inject=ftruncate:signal=SIGKILL:when=1");
  ExitStatus killed = WaitForCommand(import);
  ASSERT_FALSE(killed.Is(0)) << killed.Describe();
  const std::string torn = ReadFile(folder_.File("FIRE.CRD"));
  ASSERT_TRUE(torn.starts_with("L\r\nNew Land")) << torn;
  ASSERT_NE(torn.find("old rules line 12"), std::string::npos) << torn;
  auto journals = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      n += entry.path().filename().string().ends_with(".jnl") ? 1 : 0;
    }
    return n;
  };
  ASSERT_EQ(journals(), 1);

  Ran exported = Velloran(folder_.path(), {"export"});
  EXPECT_TRUE(exported.status.Is(0)) << exported.err;
  EXPECT_EQ(WhichCard(exported.out), "old");
  EXPECT_NE(exported.err.find("FIRE.CRD was left half written by an interrupted save"),
            std::string::npos)
      << exported.err;
  Ran listed = Velloran(folder_.path(), {"list"});
  EXPECT_NE(listed.out.find("Old Ward"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("New Land"), std::string::npos) << listed.out;
  Ran printed = Velloran(folder_.path(), {"print", "-o", input_.File("cards.pdf")});
  EXPECT_TRUE(printed.status.Is(0)) << printed.err;
  EXPECT_NE(printed.err.find("interrupted save"), std::string::npos) << printed.err;
  // Readers never write.
  EXPECT_EQ(ReadFile(folder_.File("FIRE.CRD")), torn);
  EXPECT_EQ(journals(), 1);

  Ran tidied = Velloran(folder_.path(), {"tidy"});
  EXPECT_TRUE(tidied.status.Is(0)) << tidied.err;
  EXPECT_EQ(ReadFile(folder_.File("FIRE.CRD")), old_card_);
  EXPECT_EQ(ReadFile(folder_.File("COPY.CRD")), old_card_);
  EXPECT_EQ(journals(), 0);
  const std::string index = ReadFile(folder_.File("CARDS.IDX"));
  EXPECT_NE(index.find("Old Ward"), std::string::npos) << index;
  EXPECT_EQ(index.find("New Land"), std::string::npos) << index;
}

// A card with links in folders A and B. An import in A is killed (by strace's signal injection)
// after it wrote the card and before it removed its journal, or in the middle of the rewrite, at
// the truncate; the card is then imported again from B, bytes that the killed save's old and new
// bytes could have made together (the power of one, the toughness of the other). The next writer
// in A (a tidy, whose sweep rolls back what dead writers left) keeps the later save.
TEST(StaleJournalTest, ALaterSaveFromAnotherFolderIsNeverUndone) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string header = kTableHeader;
  auto row = [&](const char* power, const char* toughness) {
    return header + "Goblin,1R,S,Goblin," + power + "," + toughness + std::string(14, ',') +
           "fire.crd\r\n";
  };
  struct Case {
    const char* what;
    const char* injection;
    const char* killed_name;  // a shorter one makes the rewrite truncate the card
  };
  const Case kCases[] = {
      {"killed at the journal's removal", "inject=unlink:signal=SIGKILL:when=1", "Goblin"},
      {"killed mid-rewrite, at the truncate", "inject=ftruncate:signal=SIGKILL:when=1", "Gob"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir base, input;
    const std::string a = base.File("A"), b = base.File("B");
    fs::create_directory(a);
    fs::create_directory(b);
    WriteFile(input.File("old.csv"), row("2", "2"));
    WriteFile(input.File("later.csv"), row("3", "2"));
    ASSERT_TRUE(Velloran(a, {"import", input.File("old.csv")}).status.Is(0));
    fs::create_hard_link(a + "/FIRE.CRD", b + "/FIRE.CRD");
    const std::string old_card = ReadFile(a + "/FIRE.CRD");
    WriteFile(input.File("killed.csv"),
              header + c.killed_name + ",1R,S,Goblin,3,3" + std::string(14, ',') + "fire.crd\r\n");
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     c.injection,
                                     VelloranBinary(),
                                     "import",
                                     "--replace",
                                     input.File("killed.csv")};
    ExitStatus killed = WaitForCommand(StartCommand(a, argv, input.File("out"), input.File("err")));
    ASSERT_FALSE(killed.Is(0)) << killed.Describe() << ReadFile(input.File("err"));
    int journals = 0;
    for (const auto& entry : fs::directory_iterator(a)) {
      journals += entry.path().filename().string().ends_with(".jnl") ? 1 : 0;
    }
    ASSERT_EQ(journals, 1) << "the kill left no journal";
    ASSERT_NE(ReadFile(a + "/FIRE.CRD"), old_card);

    Ran later = Velloran(b, {"import", "--replace", input.File("later.csv")});
    ASSERT_TRUE(later.status.Is(0)) << later.err;
    const std::string later_card = ReadFile(b + "/FIRE.CRD");
    ASSERT_NE(later_card.find("Goblin\r\n3\r\n2\r\n"), std::string::npos) << later_card;

    Ran tidied = Velloran(a, {"tidy"});
    EXPECT_TRUE(tidied.status.Is(0)) << tidied.err;
    EXPECT_EQ(ReadFile(a + "/FIRE.CRD"), later_card) << "the later save was undone";
    EXPECT_NE(tidied.err.find("saved since"), std::string::npos) << tidied.err;
    for (const auto& entry : fs::directory_iterator(a)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".jnl")) << "the journal stayed";
    }
  }
}

}  // namespace
}  // namespace velloran::e2e
