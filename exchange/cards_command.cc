#include "exchange/cards_command.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "base/command_options.h"
#include "base/run_time_error.h"
#include "cards/card_record.h"
#include "cards/set_outputs.h"
#include "exchange/card_table.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/import.h"
#include "exchange/json_writer.h"
#include "exchange/set_stats.h"
#include "exchange/tidy.h"
#include "files/text_file.h"
#include "files/whole_file.h"

namespace velloran::exchange {
namespace {

// What the options of a subcommand said.
struct Options {
  bool json = false;     // list, stats
  std::string output;    // export: -o, "" for standard output
  std::string format;    // export, import: "csv" or "json"; "" for the default
  bool dry_run = false;  // import, tidy
  bool replace = false;  // import
  // The NAMEs of export or the one FILE of import; list and tidy take none.
  std::vector<std::string> operands;
};

// The options as the command's row of the command-line table read them; false with *problem
// for a format that is neither.
bool TakeOptions(const ParsedLine& line, Options* options, std::string* problem) {
  for (const ParsedArgument& argument : line.arguments) {
    if (argument.option == nullptr) options->operands.push_back(argument.value);
    if (argument.Is("json")) options->json = true;
    if (argument.Is("output")) options->output = argument.value;
    if (argument.Is("format")) options->format = argument.value;
    if (argument.Is("dry-run")) options->dry_run = true;
    if (argument.Is("replace")) options->replace = true;
  }
  if (!options->format.empty() && options->format != "csv" && options->format != "json") {
    *problem = "unknown format '" + ShownUtf8(options->format) + "' (csv or json)";
    return false;
  }
  return true;
}

std::string HelpText(std::string_view command) {
  if (command == "list") {
    return "Usage: velloran list [--json]\n"
           "Print the cards of this folder, one a line, in index order, each card file once\n"
           "(its latest record): file name, name, casting cost and type. Aligned columns on\n"
           "a terminal, tab-separated when piped.\n"
           "\n"
           "      --json      one JSON array of objects with every field of each card\n"
           "  -h, --help      show this help and exit\n"
           "  -V, --version   show the version and exit\n"
           "\n"
           "Exit status: 0, or 1 when the index or a card file cannot be read.\n";
  }
  if (command == "export") {
    return "Usage: velloran export [-o FILE] [--format csv|json] [NAME]...\n"
           "Write the cards of this folder (or those NAMEs pick: a card file's name, or part\n"
           "of a card's name) as CSV with a header row, or as JSON, in UTF-8.\n"
           "\n"
           "  -o, --output FILE      write to FILE instead of standard output\n"
           "      --format FORMAT    csv (the default) or json\n"
           "  -h, --help             show this help and exit\n"
           "  -V, --version          show the version and exit\n"
           "\n"
           "Exit status: 0, or 1 when a card cannot be read or a NAME picks none.\n";
  }
  if (command == "stats") {
    return "Usage: velloran stats [--json] [NAME]...\n"
           "Count the cards of this folder (or those NAMEs pick, as for export) by type, by\n"
           "colour (a card counts under each colour of its cost; multicolour and colourless\n"
           "apart) and by converted cost (the number plus one for each coloured symbol,\n"
           "0 to 6 and 7+): the numbers the gallery page shows.\n"
           "\n"
           "      --json      one JSON object of the counts\n"
           "  -h, --help      show this help and exit\n"
           "  -V, --version   show the version and exit\n"
           "\n"
           "Exit status: 0, or 1 when a card cannot be read or a NAME picks none.\n";
  }
  if (command == "import") {
    return "Usage: velloran import [--dry-run] [--replace] [--format csv|json] FILE\n"
           "Save each row of a CSV or JSON table (as export writes it; FILE - reads standard\n"
           "input) as a card in this folder, by the form's rules. A row that breaks one is\n"
           "reported with its number and nothing of it is written.\n"
           "\n"
           "  -n, --dry-run          tell what would be written, write nothing\n"
           "      --replace          save over card files that exist (else they are skipped)\n"
           "      --format FORMAT    csv or json (by default, told from the contents)\n"
           "  -h, --help             show this help and exit\n"
           "  -V, --version          show the version and exit\n"
           "\n"
           "Exit status: 0 when every row was saved or unchanged, 1 otherwise.\n";
  }
  return "Usage: velloran tidy [--dry-run]\n"
         "Rewrite CARDS.IDX with one record per card file (its latest), dropping the\n"
         "records of files that are gone, each summary worked out again from its card\n"
         "file. The old index is kept as CARDS.IDX.BAK.\n"
         "\n"
         "  -n, --dry-run   tell what would change, change nothing\n"
         "  -h, --help      show this help and exit\n"
         "  -V, --version   show the version and exit\n"
         "\n"
         "Exit status: 0, or 1 when a record or card file cannot be read (and nothing\n"
         "is changed).\n";
}

// The flush brings out errors that buffering has held back, such as a full disk; ferror also tells
// of an earlier write that failed.
bool Written(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }

void ReportProblems(const CardSet& set, std::string_view command, std::FILE* err) {
  for (const std::string& problem : set.problems) {
    std::fprintf(err, "%s: %s\n", CommandLabel(command).c_str(), problem.c_str());
  }
}

// The cards' JSON array to a stream, written card by card as it is formatted.
void StreamJson(const std::vector<Card>& cards, std::FILE* out) {
  JsonCardWriter writer(
      [out](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), out); });
  for (const Card& card : cards) writer.Add(card);
  writer.End();
}

std::string CsvTable(const std::vector<Card>& cards) {
  std::vector<std::string> fields;
  // Writes the header and also sizes the vector, which the loop below reuses, overwriting every
  // field for each card.
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) fields.emplace_back(ColumnName(slot));
  std::string data = CsvRecord(fields);
  for (const Card& card : cards) {
    for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
      fields[static_cast<size_t>(slot - 1)] = ColumnValue(card, slot);
    }
    data += CsvRecord(fields);
  }
  return data;
}

int List(const Options& options, std::FILE* out, std::FILE* err, bool terminal) {
  CardSet set = ReadCardSet({});
  std::string text;
  if (options.json) {
    StreamJson(set.cards, out);
  } else if (!terminal) {
    // Tab-separated, one line a card, nothing lined up (the whole list goes out in one write, as
    // the table does). A pipe's last column keeps its blanks, as the card has them.
    for (const Card& card : set.cards) {
      text += ShownText(card.file_name);
      text += '\t';
      text += ShownText(card.record.slot(cards::kNameSlot));
      text += '\t';
      text += ShownText(card.record.slot(cards::kCostSlot));
      text += '\t';
      text += ShownText(cards::TypeSummary(card.record));
      text += '\n';
    }
  } else {
    std::vector<std::array<std::string, 4>> rows;
    rows.reserve(set.cards.size() + 1);
    if (!set.cards.empty()) rows.push_back({"FILE", "NAME", "COST", "TYPE"});
    for (const Card& card : set.cards) {
      rows.push_back({ShownText(card.file_name), ShownText(card.record.slot(cards::kNameSlot)),
                      ShownText(card.record.slot(cards::kCostSlot)),
                      ShownText(cards::TypeSummary(card.record))});
    }
    std::array<size_t, 4> widths = {};
    for (const auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Utf8Length(row[c]));
    }
    for (const auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        text += row[c];
        if (c + 1 == row.size()) break;
        text.append(widths[c] - Utf8Length(row[c]) + 2, ' ');
      }
      // The last column may end in blanks.
      text += '\n';
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  ReportProblems(set, "list", err);
  return set.problems.empty() ? 0 : 1;
}

int Export(const Options& options, std::FILE* out, std::FILE* err) {
  CardSet set = ReadCardSet(options.operands);
  ReportProblems(set, "export", err);
  const bool json = options.format == "json";
  if (options.output.empty() || options.output == "-") {
    if (json) {
      StreamJson(set.cards, out);
    } else {
      std::string data = CsvTable(set.cards);
      std::fwrite(data.data(), 1, data.size(), out);
    }
  } else {
    std::string data = json ? JsonArray(set.cards) : CsvTable(set.cards);
    // Never over the set itself; then through the file layer's replace (a locked temporary,
    // synced and renamed, the folder synced): a failed export leaves no half-written file.
    cards::SetPart part = cards::OutputFileOnSet(options.output, cards::CurrentSetPlaces());
    files::FileStatus written;
    if (part == cards::SetPart::kNone) written = files::ReplaceWholeFile(options.output, data);
    if (part != cards::SetPart::kNone || !written.ok()) {
      if (part != cards::SetPart::kNone) {
        std::fprintf(err, "velloran export: will not write over %s: %s\n",
                     ShownUtf8(options.output).c_str(), cards::SetPartText(part).c_str());
      } else {
        std::fprintf(err, "velloran export: %s: %s\n", ShownUtf8(options.output).c_str(),
                     files::StatusText(written).c_str());
      }
      return 1;
    }
  }
  return set.problems.empty() ? 0 : 1;
}

// The largest table an import reads: some 800,000 rows of the longest cards.
constexpr size_t kLargestTable = size_t{256} << 20;

// The whole of a file, or of standard input for "-"; false with *error. Only a regular file is
// read (a FIFO or device under the name is refused, never waited on).
bool ReadInput(const std::string& path, std::string* data, std::string* error) {
  files::FileStatus status = path == "-" ? files::ReadWholeStream(0, kLargestTable, data)
                                         : files::ReadWholeFile(path, kLargestTable, data);
  if (status.ok()) return true;
  *error = files::StatusText(status);
  return false;
}

int Import(const Options& options, std::FILE* out, std::FILE* err) {
  const std::string& path = options.operands[0];
  std::string data, error;
  if (!ReadInput(path, &data, &error)) {
    std::fprintf(err, "velloran import: %s: %s\n", ShownUtf8(path).c_str(), error.c_str());
    return 1;
  }
  TableFormat format = options.format == "csv"    ? TableFormat::kCsv
                       : options.format == "json" ? TableFormat::kJson
                                                  : TableFormat::kGuess;
  std::vector<ImportRow> rows;
  if (!ReadTable(data, format, &rows, &error)) {
    std::fprintf(err, "velloran import: %s: %s; nothing imported\n", ShownUtf8(path).c_str(),
                 error.c_str());
    return 1;
  }
  ImportOptions import_options{.dry_run = options.dry_run, .replace = options.replace};
  ImportCounts counts = ImportRows(rows, import_options, out, err);
  std::fprintf(out, "%s\n", ImportSummary(counts, options.dry_run).c_str());
  return counts.skipped == 0 && counts.refused == 0 && !counts.index_cut ? 0 : 1;
}

}  // namespace

bool IsCardsCommand(std::string_view name) {
  const CommandSpec* command = FindSubcommand(name);
  return command != nullptr && command->program == Program::kCards;
}

int RunCardsCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err,
                    bool out_is_terminal) {
  std::string_view command = args.empty() ? "" : args[0];
  auto usage_error = [&](const std::string& problem) {
    std::fputs(UsageErrorText(IsCardsCommand(command) ? command : "", problem).c_str(), err);
    return kUsageStatus;
  };
  if (!IsCardsCommand(command)) return usage_error("unknown command '" + ShownUtf8(command) + "'");
  const ParsedLine line = ParseArguments(*FindSubcommand(command), std::span(args).subspan(1));
  if (line.outcome == ParsedLine::Outcome::kMistake) return usage_error(line.mistake);
  Options options;
  std::string problem;
  if (!TakeOptions(line, &options, &problem)) return usage_error(problem);
  int status;
  if (line.outcome == ParsedLine::Outcome::kHelp) {
    std::fputs(HelpText(command).c_str(), out);
    status = 0;
  } else if (line.outcome == ParsedLine::Outcome::kVersion) {
    std::fputs(VersionText().c_str(), out);
    status = 0;
  } else if (command == "import") {
    if (options.operands.size() != 1) {
      return usage_error(options.operands.empty()
                             ? std::string("a FILE to import is needed")
                             : "unexpected argument '" + ShownUtf8(options.operands[1]) + "'");
    }
    status = Import(options, out, err);
  } else if (command == "stats") {
    CardSet set = ReadCardSet(options.operands);
    ReportProblems(set, command, err);
    const cards::SetCounts counts = CountCards(set.cards);
    std::fputs((options.json ? StatsJson(counts) : StatsTable(counts)).c_str(), out);
    status = set.problems.empty() ? 0 : 1;
  } else if (command != "export" && !options.operands.empty()) {
    return usage_error("unexpected argument '" + ShownUtf8(options.operands[0]) + "'");
  } else if (command == "list") {
    status = List(options, out, err, out_is_terminal);
  } else if (command == "export") {
    status = Export(options, out, err);
  } else {
    status = Tidy(options.dry_run, out, err);
  }
  if (!Written(out)) {
    std::fprintf(err, "%s: write error\n", CommandLabel(command).c_str());
    return 1;
  }
  return status;
}

}  // namespace velloran::exchange
