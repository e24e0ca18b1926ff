// The program inside GNU screen and tmux, each run in the pseudo-terminal harness: the keys go
// through the multiplexer as a user's terminal sends them, and libvterm shows what the
// multiplexer draws on the outer terminal. GNU screen keeps its default `bce off`, so erased
// cells come out in the terminal's default colours unless the program writes them; tmux fills
// erased cells with the current background. A test is skipped when its multiplexer is not
// installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

extern char** environ;

namespace velloran::e2e {
namespace {

// A multiplexer takes its time to start and to pass a lone Esc on (tmux waits 500 ms).
constexpr Millis kSlow{10000};
// Backgrounds as the outer terminal was told them (ANSI indexes).
constexpr int kBlack = 0;
constexpr int kLightGrey = 7;

// The full path of an executable on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a command with extra environment entries, without a terminal, and waits for it.
void RunQuietly(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

struct Multiplexer {
  const char* name;  // the executable, and the test's name
};

const Multiplexer kMultiplexers[] = {{"screen"}, {"tmux"}};

void PrintTo(const Multiplexer& m, std::ostream* out) { *out << m.name; }

// One multiplexer session with the program in its only window, in a fresh card folder. Its
// sockets live in a folder of their own, and the server is stopped when the test ends, however
// it ends.
class MultiplexerE2eTest : public testing::TestWithParam<Multiplexer> {
 protected:
  void SetUp() override {
    binary_ = FindOnPath(GetParam().name);
    if (binary_.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    PtyOptions options;
    options.binary = binary_;
    options.dir = cards_.path();
    if (std::string_view(GetParam().name) == "screen") {
      WriteFile(sockets_.File("screenrc"), "startup_message off\n");
      env_ = {"SCREENDIR=" + sockets_.File("screens")};
      mkdir(sockets_.File("screens").c_str(), 0700);
      options.args = {"-c", sockets_.File("screenrc"), "-S", "velloran", VelloranBinary()};
      stop_ = {binary_, "-S", "velloran", "-X", "quit"};
    } else {
      WriteFile(sockets_.File("tmux.conf"), "set -g status off\n");
      options.args = {"-S",          sockets_.File("tmux"), "-f", sockets_.File("tmux.conf"),
                      "new-session", VelloranBinary()};
      stop_ = {binary_, "-S", sockets_.File("tmux"), "kill-server"};
    }
    options.env = env_;
    session_ = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session_->WaitForText(1, 1, kMenuTitle, kSlow)) << session_->ScreenText();
  }

  void TearDown() override {
    session_.reset();
    if (!stop_.empty()) RunQuietly(stop_, env_);
  }

  PtySession& s() { return *session_; }

  void OpenForm() {
    s().Send("c");
    ASSERT_TRUE(s().WaitForText(1, 1, kFormTitle, kSlow)) << s().ScreenText();
    ASSERT_TRUE(s().WaitUntil([&] { return s().CursorRow() == 3 && s().CursorCol() == 15; }))
        << s().ScreenText();
  }

  void Type(std::string_view text) {
    std::vector<std::string_view> keys;
    for (size_t i = 0; i < text.size(); ++i) keys.push_back(text.substr(i, 1));
    s().SendKeys(keys, Millis{5});
  }

  std::string binary_;
  TempDir cards_;
  TempDir sockets_;
  std::vector<std::string> env_;
  std::vector<std::string> stop_;
  std::unique_ptr<PtySession> session_;
};

// Every editing and moving key of the form, through the multiplexer; the saved files prove each.
TEST_P(MultiplexerE2eTest, CardTypedWithEveryEditingKeyIsSaved) {
  ASSERT_NO_FATAL_FAILURE(OpenForm());
  Type("Gobblin Kxng");
  s().SendKeys({kLeft, kLeft, kBackspace});  // Gobblin K ng
  Type("i");
  s().SendKeys({kHome, kRight, kRight, kRight, kDel});  // Goblin King
  s().SendKeys({kHome, kIns});
  Type("Old ");  // inserted
  s().SendKeys({kIns});
  Type("G");  // overwrites the G
  s().SendKeys({kEnd});
  Type("XYZ");
  s().SendKeys({kLeft, kLeft, kLeft, kCtrlEnd, kTab});  // Old Goblin King
  Type("2rg");
  s().SendKeys({kEnter});
  Type("s");
  s().SendKeys({kDown});
  Type("Goblin");
  s().SendKeys({kF2});
  Type("2");
  s().SendKeys({kTab});
  Type("1");
  s().SendKeys({kShiftTab});
  Type("3");
  s().SendKeys({kDown, kDown, kDown});
  Type("Haste");
  s().SendKeys({kIns, kHome});
  Type("Fear, ");
  s().SendKeys({kIns, kDown});
  Type("Tramples walls");
  s().SendKeys({kUp});
  Type("Dread");
  s().SendKeys({kPgDn});
  Type("gob.crd");
  s().SendKeys({kPgUp, kCtrlS});
  ASSERT_TRUE(s().WaitForText(1, 1, kMenuTitle, kSlow)) << s().ScreenText();
  EXPECT_EQ(ReadFile(s().File("GOB.CRD")),
            "S\r\nOld Goblin King\r\n2RG\r\nGoblin\r\n3\r\n1\r\nDread Haste\r\nTramples walls\r\n");
  EXPECT_EQ(ReadFile(s().File("CARDS.IDX")),
            "gob.crd\r\nOld Goblin King       - Summon Goblin  3/1\r\n");
  s().Send("q");
  EXPECT_TRUE(s().WaitForExit(kSlow).ended);
}

// The form in the program's colours whatever the multiplexer does with erased cells: every
// field a light grey box, everything around it black. Blank cells are checked by their
// background only, the one colour they show (a multiplexer may leave their foreground at the
// default). Under GNU screen this needs the drawing for terminals without back-colour erase.
TEST_P(MultiplexerE2eTest, FormShowsLightGreyBoxesOnBlack) {
  ASSERT_NO_FATAL_FAILURE(OpenForm());
  s().WaitForQuiet();
  for (const Box& b : kFieldBoxes) {
    for (int col = b.column; col < b.column + b.width; ++col) {
      ASSERT_EQ(s().BgAt(b.row, col), kLightGrey) << "row " << b.row << " col " << col;
    }
  }
  const Box kBackground[] = {{10, 1, 80}, {25, 1, 80}, {3, 45, 36}, {5, 14, 67}, {24, 34, 47}};
  for (const Box& b : kBackground) {
    for (int col = b.column; col < b.column + b.width; ++col) {
      ASSERT_EQ(s().BgAt(b.row, col), kBlack) << "row " << b.row << " col " << col;
    }
  }
  // The menu after Esc: light grey on black all over.
  s().SendKeys({kEsc});
  ASSERT_TRUE(s().WaitForText(1, 1, kMenuTitle, kSlow)) << s().ScreenText();
  s().WaitForQuiet();
  for (int row : {1, 10, 25}) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(s().BgAt(row, col), kBlack) << "menu row " << row << " col " << col;
    }
  }
}

// The cursor stands on its cell in the blank part of a wide field, an underline in overwrite
// mode and a block in insert mode; Esc, passed on alone by the multiplexer, asks, and y throws the
// card away.
TEST_P(MultiplexerE2eTest, CursorShapeFollowsInsertModeAndEscDiscards) {
  ASSERT_NO_FATAL_FAILURE(OpenForm());
  Type("Ab");
  ASSERT_TRUE(s().WaitUntil([&] {
    return s().CursorCol() == 17 && s().GetCursorShape() == PtySession::CursorShape::kUnderline;
  })) << "cursor at "
      << s().CursorRow() << "," << s().CursorCol();
  EXPECT_EQ(s().CursorRow(), 3);
  EXPECT_TRUE(s().CursorVisible());
  s().SendKeys({kIns});
  EXPECT_TRUE(
      s().WaitUntil([&] { return s().GetCursorShape() == PtySession::CursorShape::kBlock; }));
  EXPECT_TRUE(s().CursorVisible());
  EXPECT_EQ(s().CursorCol(), 17);
  s().SendKeys({kEsc});
  ASSERT_TRUE(s().WaitForText(25, 1, kDiscardQuestion, kSlow)) << s().ScreenText();
  s().Send("y");
  ASSERT_TRUE(s().WaitForText(1, 1, kMenuTitle, kSlow)) << s().ScreenText();
  EXPECT_FALSE(FileExistsAt(s().File("CARDS.IDX")));
  s().Send("q");
  EXPECT_TRUE(s().WaitForExit(kSlow).ended);
}

INSTANTIATE_TEST_SUITE_P(Multiplexers, MultiplexerE2eTest, testing::ValuesIn(kMultiplexers),
                         [](const testing::TestParamInfo<Multiplexer>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace velloran::e2e
