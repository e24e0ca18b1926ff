#include "app/command_line.h"

namespace velloran::app {

CommandLine ParseCommandLine(const std::vector<std::string_view>& args) {
  if (!args.empty()) {
    if (const CommandSpec* subcommand = FindSubcommand(args[0])) {
      return {Action::kSubcommand, {}, subcommand};
    }
  }
  const ParsedLine line = ParseArguments(MainCommand(), args);
  switch (line.outcome) {
    case ParsedLine::Outcome::kHelp:
      return {Action::kHelp, {}};
    case ParsedLine::Outcome::kVersion:
      return {Action::kVersion, {}};
    case ParsedLine::Outcome::kMistake:
      return {Action::kUsageError, line.mistake};
    case ParsedLine::Outcome::kRun:
      break;
  }
  const std::vector<std::string> operands = line.Operands();
  if (!operands.empty()) {
    return {Action::kUsageError, "unexpected argument '" + ShownArgument(operands[0]) + "'"};
  }
  return {Action::kRun, {}};
}

std::string HelpText() {
  return "Usage: velloran [OPTION]\n"
         "       velloran print [OPTION]... [NAME]...\n"
         "       velloran gallery [OPTION]... [NAME]...\n"
         "       velloran list|export|import|tidy|stats [OPTION]... [ARGUMENT]...\n"
         "Design cards for the Velloran collectible card game. velloran is a full-screen\n"
         "program for a terminal of at least 80 x 25 characters; it keeps each card in a\n"
         "file of its own in the current folder, with the shared index CARDS.IDX.\n"
         "\n"
         "  -h, --help      show this help and exit\n"
         "  -V, --version   show the version and exit\n"
         "\n"
         "  velloran print [options] [NAME...]   print cards as a PDF sheet\n"
         "                                       (see velloran print --help)\n"
         "  velloran gallery [-o DIR] [NAME...]  the cards as a web page with charts\n"
         "  velloran list [--json]               the cards of this folder, one a line\n"
         "  velloran export [-o FILE] [NAME...]  the cards as CSV (--format json: JSON)\n"
         "  velloran import [--dry-run] FILE     save the rows of a CSV or JSON file\n"
         "  velloran tidy [--dry-run]            one index record per card file\n"
         "  velloran stats [--json] [NAME...]    cards by type, colour and cost\n"
         "                                       (see velloran COMMAND --help)\n"
         "\n"
         "Environment: HELP names the folder of the help files; NO_COLOR set draws the\n"
         "screen in monochrome.\n"
         "Exit status: 0 when you quit, 1 without a terminal or on a fatal error, 2 for\n"
         "a command line that cannot be used.\n"
         "More in the manual: man velloran\n";
}

}  // namespace velloran::app
