// The command line of velloran, read by the one reader every command shares
// (base/command_options.h): -h/--help and -V/--version print their text on standard output and
// end with status 0; any other option or any argument is a usage error, told in two lines on
// standard error ("velloran: unknown option '--bogus'", "Try 'velloran --help'.") with status 2. A
// first argument that names a subcommand (print, gallery, list, export, import, tidy, stats: the
// rows of Commands()) hands the arguments to the program that runs it; they are not read here.
// Parsing is pure: it looks at the arguments only, writes nothing and touches no terminal, so
// main() can settle the command line before the terminal is started.
#ifndef VELLORAN_APP_COMMAND_LINE_H_
#define VELLORAN_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/command_options.h"

namespace velloran::app {

enum class Action {
  kRun,         // no arguments: the full-screen program
  kHelp,        // print HelpText() on stdout, exit 0
  kVersion,     // print VersionText() on stdout, exit 0
  kSubcommand,  // the first argument names CommandLine::subcommand: its program runs it
  kUsageError,  // print UsageErrorText("", message) on stderr, exit kUsageStatus
};

struct CommandLine {
  Action action = Action::kRun;
  // For kUsageError: what was wrong, e.g. "unknown option '--bogus'", the argument's control
  // bytes written as octal escapes so that the message can never drive the user's terminal.
  std::string message;
  const CommandSpec* subcommand = nullptr;  // for kSubcommand
};

// Reads the arguments after the program name: the first of --help, --version or a mistake
// decides; else an argument that is not an option is an error of its own.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args);

// The --help text: lines of at most 80 columns, each ending in '\n'.
std::string HelpText();

}  // namespace velloran::app

#endif  // VELLORAN_APP_COMMAND_LINE_H_
