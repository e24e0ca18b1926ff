#include "print/print_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "print/card_set.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

constexpr char kDefaultOutput[] = "CARDS.pdf";

constexpr char kHelp[] =
    "Usage: velloran print [-o FILE.pdf] [--paper a4|letter] [--png DIR] [NAME...]\n"
    "Draw the cards of the current folder's CARDS.IDX as card faces to cut out for a\n"
    "playtest: 3 x 3 poker-size cards (63 x 88 mm) per page, with cut marks.\n"
    "\n"
    "  -o, --output FILE  write the PDF to FILE (default CARDS.pdf)\n"
    "      --paper SIZE   page size, a4 (the default) or letter\n"
    "      --png DIR      write each card as a 300 dpi PNG into DIR, named after its\n"
    "                     card file, instead of the PDF (with -o too: both)\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "A NAME picks the cards whose file it names or whose name holds it, ignoring\n"
    "letter case, as the viewer finds cards; with no NAME every card is printed.\n"
    "A card saved several times is printed once, as its file holds it now.\n"
    "\n"
    "Exit status: 0 when every card was printed, 1 when a card file, a NAME or the\n"
    "output failed (the rest is still printed), 2 for a bad option.\n";

struct Options {
  std::string output;  // empty: the default, unless only PNGs are asked for
  Paper paper = Paper::kA4;
  std::string png_folder;
  std::vector<std::string> names;
  bool help = false;
};

// A path or option from the command line as a message may show it: control bytes as '?'.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// Parses argv into options; false with a message in error for a bad command line.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      options->names.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      continue;
    }
    // An option with a value: "-o FILE", "-oFILE", "--output FILE", "--output=FILE".
    std::string_view key = arg;
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        key = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      key = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    if (key != "-o" && key != "--output" && key != "--paper" && key != "--png") {
      *error = arg.rfind("--", 0) == 0 ? "unknown option '" + Shown(key) + "'"
                                       : "invalid option -- '" + Shown(arg.substr(1, 1)) + "'";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        *error = "option '" + std::string(key) + "' needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (value.empty()) {
      *error = "option '" + std::string(key) + "' needs a value";
      return false;
    }
    if (key == "--paper") {
      if (value == "a4" || value == "A4") {
        options->paper = Paper::kA4;
      } else if (value == "letter" || value == "Letter") {
        options->paper = Paper::kLetter;
      } else {
        *error = "unknown paper '" + Shown(value) + "' (a4 or letter)";
        return false;
      }
    } else if (key == "--png") {
      options->png_folder = value;
    } else {
      options->output = value;
    }
  }
  return true;
}

// The folder for --png: used when it exists, made when it does not (its parent must exist).
std::string PrepareFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? "" : std::strerror(ENOTDIR);
  }
  if (::mkdir(folder.c_str(), 0777) != 0) return std::strerror(errno);
  return "";
}

// "Rendering 400/1000 cards", rewritten in place with a carriage return (no escape sequence), on
// a terminal only, for large sets only.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, int total)
      : err_(err), total_(total), shown_(total >= kProgressFrom && ::isatty(::fileno(err))) {}
  void Update(int done) {
    if (!shown_ || (done % 50 != 0 && done != total_)) return;
    std::fprintf(err_, "\rRendering %d/%d cards", done, total_);
    if (done == total_) std::fputc('\n', err_);
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  int total_;
  bool shown_;
};

// Whether path is where the folder's cards live: the index or a card file it names, the same file
// under any name or link, or a name the file layer takes for one of them whatever its letter case.
// Such a file is never written over with a sheet.
bool HoldsCards(const std::string& path, const std::vector<cards::IndexRecord>& entries) {
  std::string normalised;
  try {
    normalised = files::NormaliseName(path);
  } catch (const RunTimeError&) {
    // Not a name the file layer can give a card file; only a link to one is left to find.
  }
  struct stat target;
  const bool exists = ::stat(path.c_str(), &target) == 0;
  auto same = [&](std::string_view name) {
    try {
      if (!normalised.empty() && files::NormaliseName(name) == normalised) return true;
      struct stat info;
      return exists && ::stat(files::ResolveName(name).c_str(), &info) == 0 &&
             info.st_dev == target.st_dev && info.st_ino == target.st_ino;
    } catch (const RunTimeError&) {
      return false;
    }
  };
  if (same(cards::kIndexFileName)) return true;
  for (const cards::IndexRecord& entry : entries) {
    if (same(entry.file_name)) return true;
  }
  return false;
}

}  // namespace

int RunPrint(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Options options;
  std::string usage_error;
  if (!ParseOptions(argc, argv, &options, &usage_error)) {
    std::fprintf(err, "velloran print: %s\nTry 'velloran print --help'.\n", usage_error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kHelp, out);
    return std::fflush(out) == 0 ? 0 : 1;
  }
  const bool write_pdf = options.png_folder.empty() || !options.output.empty();
  if (options.output.empty()) options.output = kDefaultOutput;

  int status = 0;
  auto report = [&](const std::string& message) {
    std::fprintf(err, "velloran: %s\n", message.c_str());
    status = 1;
  };
  IndexRead index = ReadIndex();
  for (const std::string& problem : index.problems) report(problem);
  if (index.entries.empty()) {
    if (index.missing) report("no cards in this folder");
    return 1;
  }
  std::vector<std::string> names;
  for (const std::string& name : options.names) names.push_back(Cp437FromUtf8(name));
  std::vector<std::string> unmatched;
  std::vector<cards::IndexRecord> chosen = ChooseEntries(index.entries, names, &unmatched);
  for (const std::string& name : unmatched) {
    report("no card called " + ShownName(name) + " was found");
  }
  std::vector<std::string> file_names;
  std::vector<std::string> problems;
  std::vector<FaceText> faces = ReadFaces(chosen, &file_names, &problems);
  for (const std::string& problem : problems) report(problem);
  if (faces.empty()) {
    report("no card to print");
    return 1;
  }

  if (write_pdf && HoldsCards(options.output, index.entries)) {
    report("will not write over " + Shown(options.output) + ": it holds cards");
    return 1;
  }

  RemoveTemporaryOnSignals();
  const int total =
      static_cast<int>(faces.size()) * ((write_pdf ? 1 : 0) + (options.png_folder.empty() ? 0 : 1));
  ProgressLine progress(err, total);
  int done = 0;
  if (write_pdf) {
    std::string error =
        WritePdf(faces, options.paper, options.output, [&](int, int) { progress.Update(++done); });
    if (!error.empty()) report("cannot write " + Shown(options.output) + ": " + error);
  }
  if (!options.png_folder.empty()) {
    std::string error = PrepareFolder(options.png_folder);
    if (!error.empty()) {
      report("cannot use folder " + Shown(options.png_folder) + ": " + error);
      return 1;
    }
    for (size_t i = 0; i < faces.size(); ++i) {
      std::string path = options.png_folder + "/" + PngName(file_names[i]);
      error = WritePng(faces[i], path);
      if (!error.empty()) report("cannot write " + Shown(path) + ": " + error);
      progress.Update(++done);
    }
  }
  return status;
}

}  // namespace velloran::print
