// The command line of velloran, read the GNU way: -h/--help and -V/--version print their text on
// standard output and end with status 0; any other option or any argument is a usage error, told
// in two lines on standard error ("velloran: unknown option '--bogus'", "Try 'velloran --help'.")
// with status 2. A first argument "print" names the print subcommand, "gallery" the gallery, and
// "list", "export", "import", "tidy" or "stats" the card set subcommands; their own arguments are
// not read here. Parsing is pure: it looks at the arguments only, writes nothing and touches no
// terminal, so main() can settle the command line before the terminal is started.
#ifndef VELLORAN_APP_COMMAND_LINE_H_
#define VELLORAN_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velloran::app {

// Exit status of a command line that could not be used.
inline constexpr int kUsageStatus = 2;

enum class Action {
  kRun,         // no arguments: the full-screen program
  kHelp,        // print HelpText() on stdout, exit 0
  kVersion,     // print VersionText(version) on stdout, exit 0
  kPrint,       // "print ...": hand the arguments after it to the print subcommand
  kGallery,     // "gallery ...": hand the arguments after it to the gallery
  kCards,       // "list", "export", "import", "tidy", "stats" ...: to the card set subcommands
  kUsageError,  // print UsageErrorText(message) on stderr, exit kUsageStatus
};

struct CommandLine {
  Action action = Action::kRun;
  // For kUsageError: what was wrong, e.g. "unknown option '--bogus'", the argument's control
  // bytes written as octal escapes so that the message can never drive the user's terminal.
  std::string message;
};

// Reads the arguments after the program name. Options are read before other arguments, in
// order, as getopt does: the first of --help, --version or an unknown option decides; "--" ends
// the options. An argument that is not an option is an error of its own.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args);

// The --help text: lines of at most 80 columns, each ending in '\n'.
std::string HelpText();
// The --version text for this version number ("1.1.0"), ending in '\n'.
std::string VersionText(std::string_view version);
// The two lines of a usage error: "velloran: " + message, then the pointer to --help.
std::string UsageErrorText(std::string_view message);

}  // namespace velloran::app

#endif  // VELLORAN_APP_COMMAND_LINE_H_
