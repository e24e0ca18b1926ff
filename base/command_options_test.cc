#include "base/command_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {
namespace {

// A command with every kind of option, and two that share a prefix.
constexpr OptionSpec kOptions[] = {
    {"output", 'o', ValueKind::kFile},        {"deck", 0, ValueKind::kFile},
    {"deck-sheet", 0, ValueKind::kFile},      {"dry-run", 'n'},
    {"stamp", 0, ValueKind::kText, {}, true},
};
constexpr CommandSpec kCommand = {"try", Program::kCards, kOptions, OperandKind::kCardNames};

// The arguments as read, one word each: "--output=FILE" for an option, "FILE" for an operand.
std::string Read(const std::vector<std::string_view>& args) {
  ParsedLine line = ParseArguments(kCommand, args);
  switch (line.outcome) {
    case ParsedLine::Outcome::kHelp:
      return "HELP";
    case ParsedLine::Outcome::kVersion:
      return "VERSION";
    case ParsedLine::Outcome::kMistake:
      return "! " + line.mistake;
    case ParsedLine::Outcome::kRun:
      break;
  }
  std::string text;
  for (const ParsedArgument& argument : line.arguments) {
    if (!text.empty()) text += ' ';
    if (argument.option == nullptr) {
      text += "[" + argument.value + "]";
    } else {
      text += "--" + std::string(argument.option->name);
      if (argument.option->value != ValueKind::kNone) text += "=" + argument.value;
    }
  }
  return text;
}

TEST(CommandOptionsTest, ReadsAsGetoptLongDoes) {
  struct Case {
    std::vector<std::string_view> args;
    std::string read;
  };
  const Case kCases[] = {
      {{}, ""},
      // Options and operands in any order, each where it was.
      {{"a", "-o", "x.pdf", "b", "--deck", "d.txt"}, "[a] --output=x.pdf [b] --deck=d.txt"},
      {{"-ox.pdf", "--output=y.pdf", "--output", "z"}, "--output=x.pdf --output=y.pdf --output=z"},
      // Values that look like options are still values.
      {{"-o", "-n"}, "--output=-n"},
      {{"--output", "--deck"}, "--output=--deck"},
      // Groups of short options; the one with a value takes the rest of the group.
      {{"-nn"}, "--dry-run --dry-run"},
      {{"-noout.pdf"}, "--dry-run --output=out.pdf"},
      {{"-no", "f"}, "--dry-run --output=f"},
      // "-" is an operand; "--" ends the options.
      {{"-"}, "[-]"},
      {{""}, "[]"},
      {{"--", "-n", "--help", "--"}, "[-n] [--help] [--]"},
      // Abbreviations: a unique prefix, or an exact name among longer ones.
      {{"--out", "f", "--dry"}, "--output=f --dry-run"},
      {{"--deck", "a", "--deck-", "b", "--o=c"}, "--deck=a --deck-sheet=b --output=c"},
      {{"--de"}, "! option '--de' is ambiguous (--deck or --deck-sheet)"},
      {{"--d"}, "! option '--d' is ambiguous (--deck, --deck-sheet or --dry-run)"},
      {{"--h"}, "HELP"},
      {{"--vers"}, "VERSION"},
      // The first of --help, --version or a mistake decides.
      {{"a", "-h", "--bogus"}, "HELP"},
      {{"-nVh"}, "VERSION"},
      {{"--bogus", "--help"}, "! unknown option '--bogus'"},
      {{"-x", "--help"}, "! unknown option '-x'"},
      {{"-nx"}, "! unknown option '-x'"},
      {{"--bogus=1"}, "! unknown option '--bogus'"},
      {{"--=1"}, "! unknown option '--'"},
      // Values: needed, refused, and empty only where allowed.
      {{"-o"}, "! option '--output' needs a value"},
      {{"--output"}, "! option '--output' needs a value"},
      {{"-no"}, "! option '--output' needs a value"},
      {{"--output="}, "! option '--output' needs a value"},
      {{"-o", ""}, "! option '--output' needs a value"},
      {{"--stamp="}, "--stamp="},
      {{"--stamp", ""}, "--stamp="},
      {{"--dry-run=yes"}, "! option '--dry-run' takes no value"},
      {{"--help=all"}, "! option '--help' takes no value"},
      {{"--he=all"}, "! option '--help' takes no value"},
      // What a message shows of an argument cannot drive a terminal.
      {{"--\x1b]0;x\x07"}, "! unknown option '--\\033]0;x\\007'"},
      {{"-\x9b"}, "! unknown option '-\\233'"},
      {{"--caf\xc3\xa9"}, "! unknown option '--caf\xc3\xa9'"},
      {{"--\xc2\x9b"
        "2J"},
       "! unknown option '--\\302\\2332J'"},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (std::string_view a : c.args) trace += "[" + std::string(a) + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(Read(c.args), c.read);
  }
}

TEST(CommandOptionsTest, TheTableNamesEachOptionOnce) {
  std::set<std::string_view> names;
  for (const CommandSpec& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(names.insert(command.name).second) << "a command twice";
    std::set<std::string_view> long_names;
    std::set<char> letters;
    for (std::span<const OptionSpec> options : {command.options, CommonOptions()}) {
      for (const OptionSpec& option : options) {
        EXPECT_TRUE(long_names.insert(option.name).second) << option.name;
        if (option.letter != 0) {
          EXPECT_TRUE(letters.insert(option.letter).second) << option.name;
        }
        EXPECT_EQ(option.value == ValueKind::kChoice, !option.choices.empty()) << option.name;
        EXPECT_FALSE(option.about.empty()) << option.name;
      }
    }
    if (!command.name.empty()) {
      EXPECT_EQ(FindSubcommand(command.name), &command);
    }
  }
  EXPECT_EQ(&MainCommand(), &Commands()[0]);
  EXPECT_EQ(MainCommand().name, "");
  EXPECT_EQ(FindSubcommand(""), nullptr);
  EXPECT_EQ(FindSubcommand("PRINT"), nullptr);
}

TEST(CommandOptionsTest, MessagesNameTheCommand) {
  EXPECT_EQ(UsageErrorText("print", "unknown option '-x'"),
            "velloran print: unknown option '-x'\nTry 'velloran print --help'.\n");
  EXPECT_EQ(UsageErrorText("", "unexpected argument 'a'"),
            "velloran: unexpected argument 'a'\nTry 'velloran --help'.\n");
  EXPECT_EQ(CommandLabel("tidy"), "velloran tidy");
  EXPECT_TRUE(VersionText().starts_with("velloran (Velloran Card Creator) "));
  EXPECT_TRUE(VersionText().ends_with("\n"));
}

}  // namespace
}  // namespace velloran
