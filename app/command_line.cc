#include "app/command_line.h"

#include <cstdio>

namespace velloran::app {

namespace {

constexpr std::string_view kPrintCommand = "print";
constexpr std::string_view kGalleryCommand = "gallery";
constexpr std::string_view kCardsCommands[] = {"list", "export", "import", "tidy", "stats"};

// The argument as it may appear in a message: printable bytes as they are, control bytes (the
// escape byte above all) as octal escapes, so a message cannot send a control sequence.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

CommandLine UsageError(std::string_view what, std::string_view arg) {
  return {Action::kUsageError, std::string(what) + " '" + Shown(arg) + "'"};
}

// The meaning of one long option ("--help", "--version=x" ...).
CommandLine LongOption(std::string_view arg) {
  std::string_view name = arg.substr(0, arg.find('='));
  bool has_value = name.size() != arg.size();
  Action action;
  if (name == "--help") {
    action = Action::kHelp;
  } else if (name == "--version") {
    action = Action::kVersion;
  } else {
    return UsageError("unknown option", name);
  }
  if (has_value) return {Action::kUsageError, "option '" + Shown(name) + "' takes no value"};
  return {action, {}};
}

// The meaning of a cluster of short options ("-h", "-Vh" ...): its first letter decides.
CommandLine ShortOptions(std::string_view arg) {
  switch (arg[1]) {
    case 'h':
      return {Action::kHelp, {}};
    case 'V':
      return {Action::kVersion, {}};
    default:
      return UsageError("unknown option", std::string("-") + arg[1]);
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string_view>& args) {
  if (!args.empty() && args[0] == kPrintCommand) return {Action::kPrint, {}};
  if (!args.empty() && args[0] == kGalleryCommand) return {Action::kGallery, {}};
  for (std::string_view command : kCardsCommands) {
    if (!args.empty() && args[0] == command) return {Action::kCards, {}};
  }
  const std::string_view* first_operand = nullptr;
  bool options_ended = false;
  for (const std::string_view& arg : args) {
    bool is_option = !options_ended && arg.size() >= 2 && arg[0] == '-';
    if (!is_option) {
      if (first_operand == nullptr) first_operand = &arg;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    return arg[1] == '-' ? LongOption(arg) : ShortOptions(arg);
  }
  if (first_operand != nullptr) return UsageError("unexpected argument", *first_operand);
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

std::string VersionText(std::string_view version) {
  return "velloran (Velloran Card Creator) " + std::string(version) + "\n";
}

std::string UsageErrorText(std::string_view message) {
  return "velloran: " + std::string(message) + "\nTry 'velloran --help'.\n";
}

}  // namespace velloran::app
