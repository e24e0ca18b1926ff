#include "base/command_options.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace velloran {
namespace {

using enum ValueKind;

constexpr OptionSpec kPrintOptions[] = {
    {"output", 'o', kFile, {}, false, "the PDF to write (- for standard output)"},
    {"paper", 0, kChoice, "a4 letter", false, "the page size"},
    {"deck", 0, kFile, {}, false, "print the cards of a deck list"},
    {"art", 0, kFolder, {}, false, "the folder of the cards' art"},
    {"art-fit", 0, kChoice, "fill fit", false, "crop the art to its window or fit it whole"},
    {"art-anchor", 0, kChoice, "top center bottom", false, "the part of tall art kept"},
    {"bleed", 0, kText, {}, false, "millimetres of background past each cut"},
    {"gap", 0, kText, {}, false, "millimetres between the cards"},
    {"backs", 0, kNone, {}, false, "a page of card backs after each page of faces"},
    {"back", 0, kFile, {}, false, "the image of the card back"},
    {"duplex-offset", 0, kText, {}, false, "move the backs X,Y millimetres"},
    {"stamp", 0, kText, {}, true, "text for every card's foot"},
    {"png", 0, kFolder, {}, false, "a folder for one PNG per card"},
    {"deck-sheet", 0, kFile, {}, false, "deck sheets for virtual tables"},
};

constexpr OptionSpec kGalleryOptions[] = {
    {"output", 'o', kFolder, {}, false, "the folder of the page"},
    {"title", 0, kText, {}, true, "the page's title"},
};

constexpr OptionSpec kListOptions[] = {
    {"json", 0, kNone, {}, false, "every field as JSON"},
};

// An empty FILE for -o is standard output, as "-" is; an empty format is the default.
constexpr OptionSpec kExportOptions[] = {
    {"output", 'o', kFile, {}, true, "write to FILE"},
    {"format", 0, kChoice, "csv json", true, "csv or json"},
};

constexpr OptionSpec kImportOptions[] = {
    {"dry-run", 'n', kNone, {}, false, "write nothing"},
    {"replace", 0, kNone, {}, false, "save over card files that exist"},
    {"format", 0, kChoice, "csv json", true, "csv or json"},
};

constexpr OptionSpec kTidyOptions[] = {
    {"dry-run", 'n', kNone, {}, false, "change nothing"},
};

constexpr OptionSpec kStatsOptions[] = {
    {"json", 0, kNone, {}, false, "the counts as JSON"},
};

constexpr OptionSpec kCommonOptions[] = {
    {"help", 'h', kNone, {}, false, "show the help"},
    {"version", 'V', kNone, {}, false, "show the version"},
};

constexpr CommandSpec kCommands[] = {
    {"", Program::kSelf, {}, OperandKind::kCommands},
    {"print", Program::kPrint, kPrintOptions, OperandKind::kCardNames},
    {"gallery", Program::kPrint, kGalleryOptions, OperandKind::kCardNames},
    {"list", Program::kCards, kListOptions, OperandKind::kNone},
    {"export", Program::kCards, kExportOptions, OperandKind::kCardNames},
    {"import", Program::kCards, kImportOptions, OperandKind::kFile},
    {"tidy", Program::kCards, kTidyOptions, OperandKind::kNone},
    {"stats", Program::kCards, kStatsOptions, OperandKind::kCardNames},
};

std::string Quoted(std::string_view text) { return "'" + ShownArgument(text) + "'"; }

ParsedLine Mistake(std::string message) {
  ParsedLine line;
  line.outcome = ParsedLine::Outcome::kMistake;
  line.mistake = std::move(message);
  return line;
}

// The option a long name (without "--") names: itself, else the only option it is a prefix of.
// nullptr with *mistake when there is none or more than one.
const OptionSpec* FindLong(const CommandSpec& command, std::string_view name,
                           std::string* mistake) {
  std::vector<const OptionSpec*> prefixed;
  for (std::span<const OptionSpec> options : {command.options, CommonOptions()}) {
    for (const OptionSpec& option : options) {
      if (option.name == name) return &option;
      if (!name.empty() && option.name.starts_with(name)) prefixed.push_back(&option);
    }
  }
  if (prefixed.size() == 1) return prefixed[0];
  if (prefixed.empty()) {
    *mistake = "unknown option " + Quoted("--" + std::string(name));
    return nullptr;
  }
  std::string names;
  for (size_t i = 0; i < prefixed.size(); ++i) {
    names += i == 0 ? "" : i + 1 == prefixed.size() ? " or " : ", ";
    names += "--" + std::string(prefixed[i]->name);
  }
  *mistake = "option " + Quoted("--" + std::string(name)) + " is ambiguous (" + names + ")";
  return nullptr;
}

const OptionSpec* FindShort(const CommandSpec& command, char letter) {
  for (std::span<const OptionSpec> options : {command.options, CommonOptions()}) {
    for (const OptionSpec& option : options) {
      if (option.letter != 0 && option.letter == letter) return &option;
    }
  }
  return nullptr;
}

// Whether the reading ends at this option: --help or --version.
bool Ends(const OptionSpec& option, ParsedLine* line) {
  if (option.name == "help") line->outcome = ParsedLine::Outcome::kHelp;
  if (option.name == "version") line->outcome = ParsedLine::Outcome::kVersion;
  return line->outcome != ParsedLine::Outcome::kRun;
}

std::string NeedsAValue(const OptionSpec& option) {
  return "option '--" + std::string(option.name) + "' needs a value";
}

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

const CommandSpec* FindSubcommand(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    if (!name.empty() && command.name == name) return &command;
  }
  return nullptr;
}

const CommandSpec& MainCommand() { return kCommands[0]; }

std::span<const OptionSpec> CommonOptions() { return kCommonOptions; }

std::vector<std::string> ParsedLine::Operands() const {
  std::vector<std::string> operands;
  for (const ParsedArgument& argument : arguments) {
    if (argument.option == nullptr) operands.push_back(argument.value);
  }
  return operands;
}

ParsedLine ParseArguments(const CommandSpec& command, std::span<const std::string_view> args) {
  ParsedLine line;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (ended || arg.size() < 2 || arg[0] != '-') {
      line.arguments.push_back({nullptr, std::string(arg)});
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      std::string mistake;
      const OptionSpec* option = FindLong(command, name, &mistake);
      if (option == nullptr) return Mistake(mistake);
      const bool has_value = equals != std::string_view::npos;
      if (option->value == kNone && has_value) {
        return Mistake("option '--" + std::string(option->name) + "' takes no value");
      }
      if (Ends(*option, &line)) return line;
      std::string value;
      if (has_value) {
        value = body.substr(equals + 1);
      } else if (option->value != kNone) {
        if (i + 1 >= args.size()) return Mistake(NeedsAValue(*option));
        value = args[++i];
      }
      if (option->value != kNone && value.empty() && !option->empty_allowed) {
        return Mistake(NeedsAValue(*option));
      }
      line.arguments.push_back({option, std::move(value)});
      continue;
    }
    // A group of short options.
    for (size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* option = FindShort(command, arg[j]);
      if (option == nullptr)
        return Mistake("unknown option " + Quoted("-" + std::string(1, arg[j])));
      if (Ends(*option, &line)) return line;
      if (option->value == kNone) {
        line.arguments.push_back({option, ""});
        continue;
      }
      std::string value(arg.substr(j + 1));
      if (j + 1 == arg.size()) {
        if (i + 1 >= args.size()) return Mistake(NeedsAValue(*option));
        value = args[++i];
      }
      if (value.empty() && !option->empty_allowed) return Mistake(NeedsAValue(*option));
      line.arguments.push_back({option, std::move(value)});
      break;
    }
  }
  return line;
}

ParsedLine ParseArguments(const CommandSpec& command, int argc, char** argv, int first) {
  std::vector<std::string_view> args;
  for (int i = first; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseArguments(command, args);
}

std::string CommandLabel(std::string_view command) {
  return command.empty() ? "velloran" : "velloran " + std::string(command);
}

std::string UsageErrorText(std::string_view command, std::string_view message) {
  const std::string label = CommandLabel(command);
  return label + ": " + std::string(message) + "\nTry '" + label + " --help'.\n";
}

std::string VersionText() {
  return "velloran (Velloran Card Creator) " + std::string(VELLORAN_VERSION) + "\n";
}

std::string ShownArgument(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t code_point = utf8::DecodeUtf8(text, i);
    const std::string_view sequence = text.substr(start, i - start);
    const bool malformed = code_point == U'\uFFFD' && sequence != "\xEF\xBF\xBD";
    if (malformed || code_point < 32 || (code_point >= 127 && code_point < 0xA0)) {
      for (char c : sequence) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<uint8_t>(c));
        out += escaped;
      }
    } else {
      out += sequence;
    }
  }
  return out;
}

}  // namespace velloran
