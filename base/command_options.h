// The command lines of velloran and its subcommands, read one way. Every command (velloran itself,
// print, gallery, list, export, import, tidy, stats) is a row of one table, Commands(), with the
// options it takes; the programs read their arguments with ParseArguments on their row, the usage
// texts come from UsageErrorText, and the shell completions are generated from the same rows at
// build time, so an option is declared in one place.
//
// The reading is getopt_long's: options and other arguments in any order; "--" ends the options
// (what follows is an argument, even "-x"); "-" alone is an argument; a long option may be
// abbreviated to any prefix that names one option only, and takes its value as "--output FILE" or
// "--output=FILE"; short options may be grouped ("-nh"), and the one that takes a value takes the
// rest of its group or the next argument ("-oFILE", "-o FILE"). Every command takes -h/--help and
// -V/--version: the first of them, or the first mistake, ends the reading.
#ifndef VELLORAN_BASE_COMMAND_OPTIONS_H_
#define VELLORAN_BASE_COMMAND_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// The exit status of a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

// What an option's value is, for the reading (kNone: no value) and for completion.
enum class ValueKind {
  kNone,
  kText,    // any text
  kFile,    // a file name: completion offers files
  kFolder,  // a folder name: completion offers folders
  kChoice,  // one of OptionSpec::choices
};

struct OptionSpec {
  std::string_view name;  // the long name without "--": "output"
  char letter = 0;        // the short name, 0 for none: 'o'
  ValueKind value = ValueKind::kNone;
  std::string_view choices = {};  // kChoice: the words completion offers, blank-separated
  bool empty_allowed = false;     // "" is a value; else "--output=" needs a value
  std::string_view about = {};    // a few words for completion menus
};

// What a command's arguments that are not options are, for completion.
enum class OperandKind { kNone, kCardNames, kFile, kCommands };

// The program that runs a command: velloran itself, velloran-print or velloran-cards.
enum class Program { kSelf, kPrint, kCards };

struct CommandSpec {
  std::string_view name;  // "print"; "" for velloran itself
  Program program;
  std::span<const OptionSpec> options;  // besides --help and --version, which every command has
  OperandKind operands;
};

// velloran itself first, then each subcommand in the order its help lists them.
std::span<const CommandSpec> Commands();
// The subcommand of that name; nullptr for none (and for "", which is velloran itself).
const CommandSpec* FindSubcommand(std::string_view name);
// velloran's own row.
const CommandSpec& MainCommand();

// The options every command takes, after its own.
std::span<const OptionSpec> CommonOptions();

// One argument as read: an option with its value ("" for none), or an operand (option null).
struct ParsedArgument {
  const OptionSpec* option;
  std::string value;
  bool Is(std::string_view name) const { return option != nullptr && option->name == name; }
};

struct ParsedLine {
  enum class Outcome { kRun, kHelp, kVersion, kMistake };
  Outcome outcome = Outcome::kRun;
  std::string mistake;  // kMistake: "unknown option '-x'", control bytes written as octal escapes
  std::vector<ParsedArgument> arguments;  // kRun: options and operands in command-line order
  std::vector<std::string> Operands() const;
};

// Reads the arguments after the command's name.
ParsedLine ParseArguments(const CommandSpec& command, std::span<const std::string_view> args);
ParsedLine ParseArguments(const CommandSpec& command, int argc, char** argv, int first);

// "velloran print", or "velloran" for velloran itself: how every message of the command starts.
std::string CommandLabel(std::string_view command);
// The two lines of a usage error: "velloran CMD: " + message, then "Try 'velloran CMD --help'.".
std::string UsageErrorText(std::string_view command, std::string_view message);
// The --version text of every command, ending in '\n'.
std::string VersionText();
// An argument as a message may show it: control characters and bytes that are not UTF-8 as octal
// escapes, so that a message cannot drive the terminal.
std::string ShownArgument(std::string_view text);

}  // namespace velloran

#endif  // VELLORAN_BASE_COMMAND_OPTIONS_H_
