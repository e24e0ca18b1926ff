// The main menu and the program's life in a real terminal: start-up, keys, every way out, small
// terminals, and running without a terminal at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

constexpr std::string_view kMenu[] = {
    "Velloran Card Creator v1.1 by Daskoval",
    "",
    "C)reate a Card",
    "L)ist Cards Created",
    "V)iew a Card",
    "Q)uit Velloran Card Creator v1.0",
};

bool MenuShown(const PtySession& s) {
  for (int row = 1; row <= 6; ++row) {
    if (s.RowText(row) != kMenu[row - 1]) return false;
  }
  return true;
}

// Waits for the whole menu and for the program to finish drawing it.
void WaitForMenu(PtySession& s) {
  ASSERT_TRUE(s.WaitUntil([&] { return MenuShown(s); })) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
}

// The parameters of every SGR sequence in bytes ("\x1b[1;37m" gives 1 and 37; "\x1b[m" gives 0).
std::vector<int> SgrParameters(std::string_view bytes) {
  std::vector<int> params;
  for (size_t pos = bytes.find("\x1b["); pos != std::string_view::npos;
       pos = bytes.find("\x1b[", pos + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;", pos + 2);
    if (end == std::string_view::npos || bytes[end] != 'm') continue;
    std::string_view list = bytes.substr(pos + 2, end - pos - 2);
    int value = 0;
    for (char c : list) {
      if (c == ';') {
        params.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (c - '0');
      }
    }
    params.push_back(value);
  }
  return params;
}

// Every way out must leave the terminal as the user had it; the raw bytes must hold the resets,
// not just leave libvterm in the right state by luck.
void ExpectRestored(const PtySession& s) {
  EXPECT_EQ(s.RestoreProblems(), "") << s.RawOutput().size() << " bytes received";
  const std::string& raw = s.RawOutput();
  size_t entered = raw.rfind("\x1b[?1049h");
  ASSERT_NE(entered, std::string::npos) << "the alternate screen was never used";
  EXPECT_NE(raw.find("\x1b[?1049l", entered), std::string::npos);
  EXPECT_NE(raw.find("\x1b[?25h", entered), std::string::npos);
}

TEST(MenuE2eTest, MenuInLightGreyOnBlackAtTheTopLeft) {
  PtySession s;
  WaitForMenu(s);
  EXPECT_TRUE(s.AltScreen());
  EXPECT_FALSE(s.CursorVisible());
  for (int row = 1; row <= 25; ++row) {
    std::string_view expected = row <= 6 ? kMenu[row - 1] : "";
    EXPECT_EQ(s.RowText(row), expected) << "row " << row;
  }
  for (int row = 1; row <= 6; ++row) {
    for (int col = 1; col <= static_cast<int>(kMenu[row - 1].size()); ++col) {
      ASSERT_EQ(s.AttrAt(row, col), 7) << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(s.Bells(), 0);
}

TEST(MenuE2eTest, IgnoredKeysSendNothingAndChangeNothing) {
  struct Case {
    const char* name;
    std::string_view key;
  };
  const Case kCases[] = {
      {"x", "x"},
      {"digit", "7"},
      {"Enter", kEnter},
      {"Tab", kTab},
      {"Up", kUp},
      {"Left", kLeft},
      // Keys whose scan codes are the bytes of Q, C, L and V (81, 67, 76, 86) or of Esc (27).
      {"PgDn", kPgDn},
      {"F9", "\x1b[20~"},
      {"keypad 5 without Num Lock", "\x1b[E"},
      {"Shift+F3", "\x1b[1;2R"},
      {"Alt+] as xterm sends it", "\x1b]"},
      {"Del", kDel},
      {"F1", kF1},
      {"F5", kF5},
      {"Shift+Tab", kShiftTab},
      {"Ctrl+S", kCtrlS},
      {"space", " "},
      {"Ctrl+End", kCtrlEnd},
  };
  PtySession s;
  WaitForMenu(s);
  for (const Case& c : kCases) {
    s.Mark();
    s.Send(c.key);
    ASSERT_TRUE(s.WaitForQuiet(Millis{100}));
    EXPECT_EQ(s.BytesSinceMark(), 0u) << c.name;
    EXPECT_TRUE(s.Running()) << c.name;
  }
  EXPECT_TRUE(MenuShown(s)) << s.ScreenText();
  EXPECT_EQ(s.Bells(), 0);
  // The ignored keys left nothing half-read behind: the next key acts alone.
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(MenuE2eTest, QuitKeysEndWithStatusZeroAndRestoreTheTerminal) {
  struct Case {
    const char* name;
    std::string_view key;
    bool answer_kitty_query;
  };
  const Case kCases[] = {
      {"q", "q", false},
      {"Q", "Q", false},
      {"Esc", kEsc, false},
      {"Esc with the kitty protocol", kEsc, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession s({.answer_kitty_query = c.answer_kitty_query});
    WaitForMenu(s);
    // A terminal that takes the kitty protocol sends Esc unambiguously once asked to.
    bool kitty_esc = c.key == kEsc && (s.KittyFlags() & 1) != 0;
    s.Send(kitty_esc ? kKittyEsc : c.key);
    ExitStatus status = s.WaitForExit(Millis{2000});
    EXPECT_TRUE(status.Is(0)) << status.Describe();
    ExpectRestored(s);
  }
}

TEST(MenuE2eTest, TerminationSignalsAndAbortRestoreTheTerminal) {
  for (int signal : {SIGTERM, SIGHUP, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession s;
    WaitForMenu(s);
    s.Signal(signal);
    ExitStatus status = s.WaitForExit(Millis{2000});
    ASSERT_TRUE(status.ended);
    // Ending by the signal itself (re-raised after the restore) or by exit are both fine.
    EXPECT_TRUE(status.exited || status.signal == signal) << status.Describe();
    ExpectRestored(s);
  }
}

TEST(MenuE2eTest, LowerCaseLListsAndTheAnswerKeyIsNotAMenuChoice) {
  PtySession s;
  WaitForMenu(s);
  s.Send("l");
  ASSERT_TRUE(s.WaitForScreenText("Press a key to continue")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  // q answers the prompt; it must not end the program.
  s.Send("q");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuShown(s); })) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(s.RowText(7), "");
  s.Send("Q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(MenuE2eTest, LargerTerminalsShowTheMenuAtTheTopLeft) {
  for (auto [rows, cols] : {std::pair{30, 100}, std::pair{50, 132}}) {
    PtySession s({.rows = rows, .cols = cols});
    WaitForMenu(s);
    EXPECT_EQ(s.RowText(7), "");
    EXPECT_EQ(s.RowText(rows), "");
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// The notice is one line of text that is not the menu.
bool NoticeShown(const PtySession& s) {
  int lines = 0;
  for (int row = 1; row <= s.rows(); ++row) lines += !s.RowText(row).empty();
  return lines == 1 && s.RowText(1) != kMenu[0];
}

TEST(MenuE2eTest, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  struct Case {
    const char* name;
    int rows;
    int cols;
  };
  const Case kCases[] = {{"narrow", 25, 79}, {"short", 24, 80}, {"both", 20, 60}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession s({.rows = c.rows, .cols = c.cols});
    ASSERT_TRUE(s.WaitUntil([&] { return NoticeShown(s); })) << s.ScreenText();
    ASSERT_TRUE(s.WaitForQuiet());
    EXPECT_TRUE(NoticeShown(s)) << s.ScreenText();
    s.Resize(25, 80);
    ASSERT_TRUE(s.WaitUntil([&] { return MenuShown(s); })) << s.ScreenText();
    ASSERT_TRUE(s.WaitForQuiet());
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(s.RowText(row), "") << "row " << row;
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
    ExpectRestored(s);
  }
}

TEST(MenuE2eTest, ShrinkingAndGrowingRedrawsTheMenu) {
  PtySession s;
  WaitForMenu(s);
  s.Resize(20, 60);
  ASSERT_TRUE(s.WaitUntil([&] { return NoticeShown(s); })) << s.ScreenText();
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitUntil([&] { return MenuShown(s); })) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.AttrAt(1, 1), 7);
  // Keys typed while the terminal was small are not needed to carry on: the menu still acts.
  s.Send(kEsc);
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(MenuE2eTest, ClosingTheTerminalEndsTheProgramPromptly) {
  PtySession s;
  WaitForMenu(s);
  s.CloseMaster();
  ExitStatus status = s.WaitForExit(Millis{1000});
  ASSERT_TRUE(status.ended) << "still running 1 s after the terminal went away";
  EXPECT_TRUE(status.exited || status.signal == SIGHUP) << status.Describe();
}

TEST(MenuE2eTest, NoColorMenuHasNoColourButReadsTheSame) {
  PtySession s({.no_color = true});
  WaitForMenu(s);
  for (int param : SgrParameters(s.RawOutput())) {
    EXPECT_FALSE((param >= 30 && param <= 49) || (param >= 90 && param <= 107))
        << "colour SGR " << param;
  }
  EXPECT_EQ(s.FgAt(1, 1), PtySession::kDefaultColor);
  EXPECT_EQ(s.BgAt(1, 1), PtySession::kDefaultColor);
  EXPECT_FALSE(s.ReverseAt(1, 1));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  ExpectRestored(s);
}

TEST(MenuE2eTest, StdinNotATerminalIsOneLineOnStderrAndStatusOne) {
  for (const char* input : {"/dev/null", "/etc/passwd"}) {
    SCOPED_TRACE(input);
    PlainRun run = RunWithoutTerminal({}, input);
    EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "escape sequences on a non-terminal";
  }
}

}  // namespace
}  // namespace velloran::e2e
