// The harness proved on small shell scripts, so a failing end-to-end test points at the program,
// not at the pty or the emulator.
#include "e2e/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

namespace velloran::e2e {
namespace {

// Options not set here keep their defaults; the resize test, for one, counts on a terminal of 25
// rows by 80 columns.
PtyOptions Shell(const std::string& script) {
  PtyOptions options;
  options.binary = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

TEST(PtySessionTest, ScreenShowsTextColoursAndCursor) {
  // The octal bytes 342 225 220 are U+2550 in UTF-8. The cursor is moved and hidden after all the
  // text, so once the wait below sees both, the cells are drawn. The sleep keeps the child alive
  // during the checks.
  PtySession s(
      Shell("printf '\\033[1;31mred\\033[0m \\033[7;94;44mrev\\033[0m\\r\\n\\342\\225\\220x'"
            "; printf '\\033[5;10H\\033[?25l\\033[4 q'; sleep 5"));
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 5 && !s.CursorVisible(); }))
      << s.ScreenText();
  EXPECT_EQ(s.RowText(1), "red rev");
  EXPECT_EQ(s.RowText(2), "\u2550x");
  EXPECT_EQ(s.CharAt(2, 1), U'\u2550');
  EXPECT_EQ(s.TextAt(1, 4, 3), " re");
  // Bold is reported apart from the colour: 31 stays colour 1 and is not brightened to 9.
  EXPECT_EQ(s.FgAt(1, 1), 1);
  EXPECT_TRUE(s.BoldAt(1, 1));
  EXPECT_FALSE(s.ReverseAt(1, 1));
  EXPECT_EQ(s.BgAt(1, 1), PtySession::kDefaultColor);
  // With a default background the cell has no CGA attribute, hence -1.
  EXPECT_EQ(s.AttrAt(1, 1), -1);
  // SGR 94 is bright blue, 8 + 4 = 12. Reverse video is only a flag here: foreground and
  // background are not swapped.
  EXPECT_EQ(s.FgAt(1, 5), 12);
  EXPECT_EQ(s.BgAt(1, 5), 4);
  EXPECT_TRUE(s.ReverseAt(1, 5));
  // ANSI blue on ANSI blue background is CGA 9 on 1.
  EXPECT_EQ(s.AttrAt(1, 5), 1 * 16 + 9);
  EXPECT_EQ(s.CursorCol(), 10);
  EXPECT_EQ(s.GetCursorShape(), PtySession::CursorShape::kUnderline);
}

TEST(PtySessionTest, CountsBytesSinceAMark) {
  // No newline is sent, so cat, reading by lines, gets nothing to copy; the bytes counted are the
  // terminal's echo, one for each key.
  PtySession s({.binary = "/bin/cat"});
  s.Send("abc");
  ASSERT_TRUE(s.WaitForText(1, 1, "abc"));
  // A late echo of "abc" would otherwise be counted after the mark.
  ASSERT_TRUE(s.WaitForQuiet(std::chrono::milliseconds{50}));
  s.Mark();
  s.Send("de");
  ASSERT_TRUE(s.WaitForText(1, 1, "abcde"));
  EXPECT_EQ(s.BytesSinceMark(), 2u);
  EXPECT_EQ(s.OutputSinceMark(), "de");
  EXPECT_EQ(s.BytesReceived(), 5u);
}

TEST(PtySessionTest, WaitsGiveUpOnTime) {
  PtySession s(Shell("sleep 5"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.WaitForText(1, 1, "never", std::chrono::milliseconds{200}));
  // A wait that times out reports ended as false and leaves the child running.
  EXPECT_FALSE(s.WaitForExit(std::chrono::milliseconds{200}).ended);
  EXPECT_TRUE(s.Running());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
}

TEST(PtySessionTest, ExitStatusAndSignals) {
  struct Case {
    const char* script;
    int signal;  // sent after start; 0 for none
    const char* status;
  };
  const Case kCases[] = {
      {"exit 3", 0, "exit 3"},
      {"kill -TERM $$", 0, "signal 15"},
      {"exec sleep 5", SIGTERM, "signal 15"},
      {"exec sleep 5", SIGHUP, "signal 1"},
  };
  for (const Case& c : kCases) {
    PtySession s(Shell(c.script));
    // The signal may land before or after the exec; either way it hits the same process, so no
    // shell is left between the signal and the status.
    if (c.signal != 0) s.Signal(c.signal);
    EXPECT_EQ(s.WaitForExit().Describe(), c.status) << c.script;
  }
}

TEST(PtySessionTest, ClosingTheTerminalHangsUpTheChild) {
  PtySession s(Shell("echo ready; exec sleep 5"));
  ASSERT_TRUE(s.WaitForText(1, 1, "ready"));
  s.CloseMaster();
  ExitStatus status = s.WaitForExit(std::chrono::seconds{1});
  EXPECT_EQ(status.Describe(), "signal 1");
}

TEST(PtySessionTest, ResizeReachesTheChild) {
  // A shell runs a trap only after its foreground command returns, so the loop sleeps in short
  // steps. The trap is set before the first size is printed, so seeing "25 80" means a resize will
  // be caught.
  PtySession s(Shell("trap 'stty size' WINCH; stty size; while :; do sleep 0.02; done"));
  ASSERT_TRUE(s.WaitForText(1, 1, "25 80")) << s.ScreenText();
  s.Resize(30, 100);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.cols(), 100);
  EXPECT_TRUE(s.WaitForText(2, 1, "30 100")) << s.ScreenText();
}

TEST(PtySessionTest, KittyQueryIsAnsweredOnlyWhenAskedFor) {
  // Raw mode lets dd read the reply without a newline, and -echo keeps it off the screen. The five
  // bytes ESC [ ? 0 u come out of od and tr as "033[?0u". Without a reply dd blocks and "got" is
  // never printed.
  const std::string kScript =
      "stty raw -echo; printf '\\033[?u'; "
      "r=$(dd bs=1 count=5 2>/dev/null | od -An -c | tr -d ' \\n'); "
      "stty sane; printf 'got %s\\n' \"$r\"";
  PtyOptions answered = Shell(kScript);
  answered.answer_kitty_query = true;
  PtySession a(answered);
  EXPECT_TRUE(a.WaitForText(1, 1, "got 033[?0u")) << a.ScreenText();
  EXPECT_EQ(a.KittyQueries(), 1);

  PtySession u(Shell(kScript));
  // Seeing the query first makes the 200 ms below count from a child already waiting for its
  // answer.
  ASSERT_TRUE(u.WaitUntil([&] { return u.KittyQueries() == 1; }));
  EXPECT_FALSE(u.WaitForScreenText("got", std::chrono::milliseconds{200}));
}

TEST(PtySessionTest, TracksKittyFlags) {
  PtySession s(Shell("printf '\\033[>1u'; sleep 0.1; printf '\\033[>3u'; sleep 5"));
  ASSERT_TRUE(s.WaitUntil([&] { return s.KittyFlags() == 3; }));
  // Two pushes and a pop of two leave the stack empty, which reads as flags 0.
  PtySession popped(Shell("printf '\\033[>1u\\033[>3u\\033[<2u'"));
  popped.WaitForExit();
  EXPECT_EQ(popped.KittyFlags(), 0);
  EXPECT_EQ(popped.RestoreProblems(), "");
}

// Cursor keys go as a terminal sends them in the mode the program asked for: CSI before smkx,
// SS3 after it, CSI again after rmkx. Other keys are never changed.
TEST(PtySessionTest, CursorKeysFollowTheProgramsMode) {
  PtySession s(
      Shell("printf 'normal'; sleep 0.3; printf '\\033[?1happ'; sleep 0.3; "
            "printf '\\033[?1lback'; sleep 5"));
  ASSERT_TRUE(s.WaitForScreenText("normal"));
  EXPECT_FALSE(s.CursorKeysApplication());
  EXPECT_EQ(s.AsTerminalSends(kDown), kDown);
  ASSERT_TRUE(s.WaitForScreenText("app"));
  EXPECT_TRUE(s.CursorKeysApplication());
  EXPECT_EQ(s.AsTerminalSends(kDown), "\x1bOB");
  EXPECT_EQ(s.AsTerminalSends(kUp), "\x1bOA");
  EXPECT_EQ(s.AsTerminalSends(kHome), "\x1bOH");
  EXPECT_EQ(s.AsTerminalSends(kPgDn), kPgDn);
  EXPECT_EQ(s.AsTerminalSends(kCtrlEnd), kCtrlEnd);
  EXPECT_EQ(s.AsTerminalSends("a"), "a");
  ASSERT_TRUE(s.WaitForScreenText("back"));
  EXPECT_EQ(s.AsTerminalSends(kDown), kDown);
}

TEST(PtySessionTest, RestoreProblemsNamesWhatWasLeftBehind) {
  struct Case {
    const char* script;
    const char* problems;
  };
  // Problems are listed one to a line in a fixed order, whatever order the script caused them in.
  // Either ESC = or mode 1 alone counts as keypad transmit mode.
  const Case kCases[] = {
      {"printf '\\033[?1049h\\033[?25l\\033[4 q\\033[31m'; t=$(stty -g);"
       " stty raw -echo; stty \"$t\"; printf '\\033[0 q\\033[0m\\033[?25h\\033[?1049l'",
       ""},
      {"printf '\\033[?1049h\\033[?25l\\033[4 q\\033[>1u'; stty raw -echo",
       "still on the alternate screen\ncursor hidden\ncursor shape left at DECSCUSR 4\n"
       "kitty keyboard flags left pushed\ntermios not restored\n"},
      {"printf '\\033[1;31m'", "colours not reset\n"},
      {"printf '\\033[?2004h\\033[?1h\\033=\\033[?2004l\\033[?1l\\033>'", ""},
      {"printf '\\033[?2004h\\033='", "bracketed paste left on\nkeypad left in transmit mode\n"},
      {"printf '\\033[?1h'", "keypad left in transmit mode\n"},
  };
  for (const Case& c : kCases) {
    PtySession s(Shell(c.script));
    EXPECT_TRUE(s.WaitForExit().Is(0)) << c.script;
    EXPECT_EQ(s.RestoreProblems(), c.problems) << c.script;
  }
}

TEST(PtySessionTest, ChildRunsInItsOwnFolderWithACleanEnvironment) {
  // The form ${NAME-unset} prints "unset" only for a variable that does not exist, so the line
  // shows whether each option reached the environment.
  PtyOptions options = Shell("pwd; echo \"$TERM ${NO_COLOR-unset} ${HELP-unset}\"; sleep 5");
  options.no_color = true;
  options.help_dir = "/h";
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(2, 1, "xterm-256color 1 /h")) << s.ScreenText();
  EXPECT_EQ(s.RowText(1), s.dir());
  WriteFile(s.File("A.TXT"), "x\r\n");
  EXPECT_EQ(ReadFile(s.File("A.TXT")), "x\r\n");
}

TEST(RunWithoutTerminalTest, CapturesOutputAndStatus) {
  // Standard input is no terminal, so test -t 0 fails and the shell exits with 4.
  PlainRun run = RunWithoutTerminal({"-c", "echo out; echo err >&2; test -t 0 || exit 4"},
                                    "/dev/null", "/bin/sh");
  EXPECT_EQ(run.status.Describe(), "exit 4");
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
}

}  // namespace
}  // namespace velloran::e2e
