// The command line of the real binary: help and version on stdout with status 0, a bad option or
// a stray argument as two lines on stderr with status 2, and in every case the terminal left
// exactly as it was, without a single escape byte written to it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

struct Case {
  std::vector<std::string> args;
  int status;
  bool on_stdout;        // the text goes to stdout (else to stderr)
  std::string starts;    // the text's first line starts so
  std::string contains;  // and somewhere holds this
};

const Case kCases[] = {
    {{"--help"}, 0, true, "Usage: velloran [OPTION]", "  -V, --version"},
    {{"-h"}, 0, true, "Usage: velloran [OPTION]", "velloran print"},
    {{"--version"}, 0, true, "velloran (Velloran Card Creator) 1.1.0", ""},
    {{"-V"}, 0, true, "velloran (Velloran Card Creator) 1.1.0", ""},
    {{"--bogus"}, 2, false, "velloran: unknown option '--bogus'\n", "\nTry 'velloran --help'.\n"},
    {{"-x"}, 2, false, "velloran: unknown option '-x'\n", "\nTry 'velloran --help'.\n"},
    {{"extra"}, 2, false, "velloran: unexpected argument 'extra'\n", "\nTry 'velloran --help'.\n"},
    {{"--", "--help"}, 2, false, "velloran: unexpected argument '--help'\n", "Try 'velloran"},
    {{"\x1b[2J"}, 2, false, "velloran: unexpected argument '\\033[2J'\n", "Try 'velloran"},
};

std::string Describe(const Case& c) {
  std::string text;
  for (const std::string& a : c.args) text += "[" + a + "] ";
  return text;
}

TEST(CommandLineE2eTest, EachCaseWritesItsStreamAndStatus) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c));
    PlainRun run = RunWithoutTerminal(c.args);
    EXPECT_TRUE(run.status.Is(c.status)) << run.status.Describe();
    const std::string& text = c.on_stdout ? run.out : run.err;
    const std::string& other = c.on_stdout ? run.err : run.out;
    EXPECT_EQ(other, "");
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    if (!c.on_stdout) {
      EXPECT_EQ(text.find("\nTry 'velloran --help'.\n"), text.find('\n')) << "two lines";
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(CommandLineE2eTest, InATerminalNoEscapeByteIsWrittenAndNothingChanges) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c));
    PtyOptions options;
    options.args = c.args;
    PtySession s(options);
    EXPECT_TRUE(s.WaitForExit().Is(c.status)) << s.WaitForExit().Describe();
    EXPECT_EQ(s.RawOutput().find('\x1b'), std::string::npos) << s.RawOutput();
    EXPECT_NE(s.RawOutput().find(c.starts.substr(0, c.starts.find('\n'))), std::string::npos)
        << s.RawOutput();
    EXPECT_FALSE(s.AltScreen());
    EXPECT_EQ(s.RestoreProblems(), "");
  }
}

TEST(CommandLineE2eTest, AFailedWriteOfTheHelpIsAnError) {
  PlainRun run = RunWithoutTerminal({"-c", "exec \"$0\" --help >/dev/full", VelloranBinary()},
                                    "/dev/null", "/bin/sh");
  EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
  EXPECT_EQ(run.err, "velloran: write error\n");
}

}  // namespace
}  // namespace velloran::e2e
