/*
 * Runs the card commands inside the test process through RunCardsCommand and checks the exit
 * status and the text on both streams. RunCommand gives each run two fresh temporary files, and
 * Contents turns them into the strings a Result holds. One test walks a table of wrong command
 * lines, the other asks each subcommand for its help.
 */
#include "exchange/cards_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace velloran::exchange {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Rewinding comes first because the command leaves the position at the end of what it wrote, and C
// asks for a reposition between writing and reading one stream. Closing the file also deletes it,
// as tmpfile promises, so a handle can be passed in only once.
std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

Result RunCommand(const std::vector<std::string_view>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = RunCardsCommand(args, out, err, false);
  return {status, Contents(out), Contents(err)};
}

// Usage errors are told before anything is read or written: none of these touches a folder.
TEST(CardsCommandTest, UsageErrorsAreTwoLinesAndStatusTwo) {
  struct Case {
    std::vector<std::string_view> args;
    std::string err;
  };
  // An option is named by its long form even when the short one was typed, so -o is reported as
  // '--output'. After a lone -- even '-n' is an operand. The two cases with an escape character
  // expect none on err: '-x' is named without what follows it, and a command name shows the
  // character as \033.
  const Case kCases[] = {
      {{"list", "--bogus"},
       "velloran list: unknown option '--bogus'\nTry 'velloran list --help'.\n"},
      {{"list", "--json=yes"},
       "velloran list: option '--json' takes no value\nTry 'velloran list --help'.\n"},
      {{"list", "extra"},
       "velloran list: unexpected argument 'extra'\nTry 'velloran list --help'.\n"},
      {{"export", "-o"},
       "velloran export: option '--output' needs a value\n"
       "Try 'velloran export --help'.\n"},
      {{"export", "--format=xml"},
       "velloran export: unknown format 'xml' (csv or json)\nTry 'velloran export --help'.\n"},
      {{"export", "-x\x1b"},
       "velloran export: unknown option '-x'\nTry 'velloran export --help'.\n"},
      {{"import"}, "velloran import: a FILE to import is needed\nTry 'velloran import --help'.\n"},
      {{"import", "a.csv", "b.csv"},
       "velloran import: unexpected argument 'b.csv'\nTry 'velloran import --help'.\n"},
      {{"import", "--replace=1", "a.csv"},
       "velloran import: option '--replace' takes no value\nTry 'velloran import --help'.\n"},
      {{"tidy", "--json"}, "velloran tidy: unknown option '--json'\nTry 'velloran tidy --help'.\n"},
      {{"tidy", "--", "-n"},
       "velloran tidy: unexpected argument '-n'\nTry 'velloran tidy --help'.\n"},
      {{"lists"}, "velloran: unknown command 'lists'\nTry 'velloran --help'.\n"},
      {{"\x1b[2J"}, "velloran: unknown command '\\033[2J'\nTry 'velloran --help'.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.args[0]) + (c.args.size() > 1 ? " " + std::string(c.args[1]) : ""));
    Result result = RunCommand(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CardsCommandTest, EachCommandHasAHelpThatFitsEightyColumns) {
  for (std::string_view command : {"list", "export", "import", "tidy"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(IsCardsCommand(command));
    for (std::string_view help : {"--help", "-h"}) {
      // The extra operand shows that asking for help wins over an argument that list, for one,
      // refuses.
      Result result = RunCommand({command, help, "ignored-operand"});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(result.out.rfind("Usage: velloran " + std::string(command), 0), 0u) << result.out;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
  }
  EXPECT_FALSE(IsCardsCommand("print"));
}

}  // namespace
}  // namespace velloran::exchange
