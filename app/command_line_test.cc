#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::app {
namespace {

TEST(CommandLineTest, ActionsAndMessages) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::string message;
  };
  const Case kCases[] = {
      {{}, Action::kRun, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-V"}, Action::kVersion, ""},
      {{"--version"}, Action::kVersion, ""},
      // The first option decides, and options are read before other arguments.
      {{"--version", "--help"}, Action::kVersion, ""},
      {{"-hV"}, Action::kHelp, ""},
      {{"-Vx"}, Action::kVersion, ""},
      {{"extra", "--help"}, Action::kHelp, ""},
      {{"--help", "--bogus"}, Action::kHelp, ""},
      {{"--bogus", "--help"}, Action::kUsageError, "unknown option '--bogus'"},
      {{"--bogus"}, Action::kUsageError, "unknown option '--bogus'"},
      {{"--bogus=1"}, Action::kUsageError, "unknown option '--bogus'"},
      // A long option may be cut to any prefix that names one option only.
      {{"--he"}, Action::kHelp, ""},
      {{"--vers"}, Action::kVersion, ""},
      {{"--x"}, Action::kUsageError, "unknown option '--x'"},
      {{"-x"}, Action::kUsageError, "unknown option '-x'"},
      {{"-xh"}, Action::kUsageError, "unknown option '-x'"},
      {{"--help=all"}, Action::kUsageError, "option '--help' takes no value"},
      {{"extra"}, Action::kUsageError, "unexpected argument 'extra'"},
      {{"one", "two"}, Action::kUsageError, "unexpected argument 'one'"},
      {{"-"}, Action::kUsageError, "unexpected argument '-'"},
      {{""}, Action::kUsageError, "unexpected argument ''"},
      // "--" ends the options: what follows is an argument, even when it looks like an option.
      {{"--"}, Action::kRun, ""},
      {{"--", "--help"}, Action::kUsageError, "unexpected argument '--help'"},
      {{"--", "print"}, Action::kUsageError, "unexpected argument 'print'"},
      // "print" first is the print subcommand, whatever follows it.
      {{"print"}, Action::kSubcommand, ""},
      {{"print", "--bogus", "extra"}, Action::kSubcommand, ""},
      {{"extra", "print"}, Action::kUsageError, "unexpected argument 'extra'"},
      // The card set subcommands, likewise, whatever follows them.
      {{"list"}, Action::kSubcommand, ""},
      {{"export", "-o", "x.csv", "--bogus"}, Action::kSubcommand, ""},
      {{"import", "x.csv"}, Action::kSubcommand, ""},
      {{"tidy", "--dry-run"}, Action::kSubcommand, ""},
      {{"stats", "--json"}, Action::kSubcommand, ""},
      {{"gallery", "-o", "web", "--bogus"}, Action::kSubcommand, ""},
      {{"--", "gallery"}, Action::kUsageError, "unexpected argument 'gallery'"},
      {{"--", "list"}, Action::kUsageError, "unexpected argument 'list'"},
      {{"LIST"}, Action::kUsageError, "unexpected argument 'LIST'"},
      {{"PRINT"}, Action::kUsageError, "unexpected argument 'PRINT'"},
      // Control bytes in a message are written out, never sent as they are.
      {{"\x1b[2J"}, Action::kUsageError, "unexpected argument '\\033[2J'"},
      {{"--\x1b]0;x\x07"}, Action::kUsageError, "unknown option '--\\033]0;x\\007'"},
      {{"a\x7f\n"}, Action::kUsageError, "unexpected argument 'a\\177\\012'"},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (std::string_view a : c.args) trace += "[" + std::string(a) + "]";
    SCOPED_TRACE(trace);
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.message, c.message);
  }
}

// Each subcommand of the table, and only those, is handed on, by its own name.
TEST(CommandLineTest, EachSubcommandIsHandedOn) {
  for (const CommandSpec& command : Commands()) {
    if (command.name.empty()) continue;
    SCOPED_TRACE(command.name);
    CommandLine line = ParseCommandLine({command.name, "--bogus"});
    EXPECT_EQ(line.action, Action::kSubcommand);
    ASSERT_NE(line.subcommand, nullptr);
    EXPECT_EQ(line.subcommand->name, command.name);
    EXPECT_NE(HelpText().find("velloran " + std::string(command.name) + " ["), std::string::npos);
  }
}

TEST(CommandLineTest, TextsFitEightyColumnsAndEndInALineEnd) {
  for (const std::string& text :
       {HelpText(), VersionText(), UsageErrorText("", "unknown option '--bogus'")}) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
    }
  }
}

TEST(CommandLineTest, HelpNamesEveryOptionAndThePrintCommand) {
  std::string help = HelpText();
  EXPECT_TRUE(help.starts_with("Usage: velloran"));
  for (const char* word :
       {"-h, --help", "-V, --version", "velloran print", "velloran list", "velloran export",
        "velloran import", "velloran tidy", "velloran gallery", "velloran stats", "man velloran"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(VersionText(), "velloran (Velloran Card Creator) 1.1.0\n");
  EXPECT_EQ(UsageErrorText("", "unexpected argument 'extra'"),
            "velloran: unexpected argument 'extra'\nTry 'velloran --help'.\n");
}

}  // namespace
}  // namespace velloran::app
