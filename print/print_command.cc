#include "print/print_command.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_options.h"
#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/set_outputs.h"
#include "files/dos_names.h"
#include "files/whole_file.h"
#include "print/art.h"
#include "print/card_set.h"
#include "print/input_file.h"
#include "print/png_encode.h"
#include "print/png_folder.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

constexpr char kDefaultOutput[] = "CARDS.pdf";
constexpr char kStandardOutput[] = "-";
constexpr size_t kLargestDeckList = 1u << 20;
constexpr double kLargestBleedMm = 10;
constexpr double kLargestGapMm = 20;
constexpr double kLargestDuplexOffsetMm = 10;
// Art that prints at fewer pixels per inch than this looks soft on paper.
constexpr double kSharpArtPpi = 150;

constexpr char kHelp[] =
    "Usage: velloran print [OPTION...] [NAME[:COUNT]...]\n"
    "Draw the cards of the current folder's CARDS.IDX as card faces to cut out for a\n"
    "playtest: poker-size cards (63 x 88 mm), 3 x 3 to a page, with cut marks.\n"
    "\n"
    "  -o, --output FILE    write the PDF to FILE (default CARDS.pdf; - for stdout)\n"
    "      --paper SIZE     page size, a4 (the default) or letter\n"
    "      --deck FILE      print the cards of a deck list: COUNT NAME a line\n"
    "      --art DIR        take each card's art from DIR instead of beside its file\n"
    "      --art-fit HOW    fill (the default: the art cropped to its window) or fit\n"
    "                       (the whole picture, with bars)\n"
    "      --art-anchor AT  top, center (the default) or bottom: the part of a tall\n"
    "                       picture kept, or where it sits in its bars\n"
    "      --bleed MM       run each card's background MM past its cut (0 to 10)\n"
    "      --gap MM         space between the cards (default twice the bleed)\n"
    "      --backs          a page of card backs after each page of faces, mirrored\n"
    "                       for long-edge duplex; --back IMAGE draws IMAGE on them\n"
    "      --back IMAGE     the card back (PNG or JPEG), for deck sheets and for the\n"
    "                       backs (it implies --backs)\n"
    "      --duplex-offset X,Y  move the backs X mm right and Y mm down (-10 to\n"
    "                       10 each), for a printer whose two sides do not meet\n"
    "      --stamp TEXT     add TEXT (a version, a date) to every card's foot\n"
    "      --png DIR        write each card as a 300 dpi PNG into DIR, named after\n"
    "                       its card file, instead of the PDF (with -o too: both)\n"
    "      --deck-sheet FILE.png  write 10 x 7 deck sheets for virtual tables, the\n"
    "                       back in the last cell (FILE-2.png ... for more cards);\n"
    "                       FILE.jpg or FILE.jpeg writes them as JPEG\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "A NAME picks the card whose file it names, else the cards whose name it is,\n"
    "else those whose name holds it, ignoring letter case; :COUNT prints that many\n"
    "copies. Cards are printed in the order asked; with no NAME or deck list every\n"
    "card is printed once. Art is the image beside a card's file with the same\n"
    "base name and .png, .jpg or .jpeg.\n"
    "\n"
    "Text is shrunk to fit down to 6 pt (6.5 pt for the name and the type line);\n"
    "a card whose text was set below 7 pt or cut to fit is named, as is art that\n"
    "prints below 150 ppi.\n"
    "\n"
    "Exit status: 0 when every card was printed, 1 when a card file, a NAME, a deck\n"
    "line, an image or the output failed, or a card's text was cut (the rest is\n"
    "still printed), 2 for a bad option.\n";

// A source of wanted cards, in command-line order.
struct Source {
  // True for --deck, where text is a path still to be read; false for a name, whose count
  // ParseOptions has checked already.
  bool deck = false;
  std::string text;  // the NAME[:COUNT] or the deck list's path
};

struct Options {
  std::string output;  // empty: the default, unless only PNGs or deck sheets are asked for
  Paper paper = Paper::kA4;
  std::string png_folder;
  std::string deck_sheet;
  std::string art_folder;
  std::string back_image;
  std::string stamp;
  bool backs = false;
  ArtFit art_fit = ArtFit::kFill;
  ArtAnchor art_anchor = ArtAnchor::kCenter;
  double duplex_x_mm = 0, duplex_y_mm = 0;
  bool deck_sheet_jpeg = false;
  double bleed_mm = 0;
  double gap_mm = -1;
  std::vector<Source> sources;
  ParsedLine::Outcome outcome = ParsedLine::Outcome::kRun;
};

// A path or option from the command line as a message may show it: control bytes as '?'.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
    // negative, count as less than 32 and turn into '?'.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// The whole text must be one number from 0 to largest, both included: "2.5" passes, "2.5mm" stops
// at the m and fails, and the "nan" and "inf" that strtod accepts fail the finite test. *value is
// written only on success, so a refused text leaves the default in place.
bool ParseMillimetres(const std::string& text, double largest, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0 ||
      v > largest) {
    return false;
  }
  *value = v;
  return true;
}

// A duplex offset: millimetres, below 0 too.
bool ParseOffset(const std::string& text, double* value) {
  const bool negative = text.starts_with('-');
  double v = 0;
  if (!ParseMillimetres(negative ? text.substr(1) : text, kLargestDuplexOffsetMm, &v)) return false;
  *value = negative ? -v : v;
  return true;
}

// The extension of a deck sheet's name, in lower case: "png" for "deck.PNG".
std::string SheetExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Parses argv into options; false with a message in error for a bad command line. --help and
// --version end the reading (options->outcome).
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  const ParsedLine line = ParseArguments(*FindSubcommand("print"), argc, argv, 1);
  if (line.outcome == ParsedLine::Outcome::kMistake) {
    *error = line.mistake;
    return false;
  }
  options->outcome = line.outcome;
  for (const ParsedArgument& argument : line.arguments) {
    const std::string& value = argument.value;
    if (argument.option == nullptr) {
      Wanted wanted;
      if (!value.empty() && !ParseNameCount(value, &wanted)) {
        *error = "the count of '" + Shown(value) + "' must be 1 to " + std::to_string(kMostCopies);
        return false;
      }
      if (value.empty() || wanted.name.empty()) {
        *error = "an empty NAME picks no card";
        return false;
      }
      options->sources.push_back({false, value});
      continue;
    }
    const std::string key = "--" + std::string(argument.option->name);
    if (key == "--paper") {
      if (value == "a4" || value == "A4") {
        options->paper = Paper::kA4;
      } else if (value == "letter" || value == "Letter") {
        options->paper = Paper::kLetter;
      } else {
        *error = "unknown paper '" + Shown(value) + "' (a4 or letter)";
        return false;
      }
    } else if (key == "--bleed" || key == "--gap") {
      const bool bleed = key == "--bleed";
      const double largest = bleed ? kLargestBleedMm : kLargestGapMm;
      if (!ParseMillimetres(value, largest, bleed ? &options->bleed_mm : &options->gap_mm)) {
        *error = "option '" + key + "' takes millimetres from 0 to " +
                 std::to_string(static_cast<int>(largest)) + ", not '" + Shown(value) + "'";
        return false;
      }
    } else if (key == "--backs") {
      options->backs = true;
    } else if (key == "--png") {
      options->png_folder = value;
    } else if (key == "--deck") {
      options->sources.push_back({true, value});
    } else if (key == "--art") {
      options->art_folder = value;
    } else if (key == "--back") {
      options->back_image = value;
    } else if (key == "--stamp") {
      options->stamp = value;
    } else if (key == "--art-fit") {
      if (value != "fill" && value != "fit") {
        *error = "option '--art-fit' takes fill or fit, not '" + Shown(value) + "'";
        return false;
      }
      options->art_fit = value == "fit" ? ArtFit::kFit : ArtFit::kFill;
    } else if (key == "--art-anchor") {
      if (value == "top") {
        options->art_anchor = ArtAnchor::kTop;
      } else if (value == "center" || value == "centre") {
        options->art_anchor = ArtAnchor::kCenter;
      } else if (value == "bottom") {
        options->art_anchor = ArtAnchor::kBottom;
      } else {
        *error = "option '--art-anchor' takes top, center or bottom, not '" + Shown(value) + "'";
        return false;
      }
    } else if (key == "--duplex-offset") {
      const size_t comma = value.find(',');
      if (comma == std::string::npos ||
          !ParseOffset(value.substr(0, comma), &options->duplex_x_mm) ||
          !ParseOffset(value.substr(comma + 1), &options->duplex_y_mm)) {
        *error = "option '--duplex-offset' takes X,Y in millimetres from -" +
                 std::to_string(static_cast<int>(kLargestDuplexOffsetMm)) + " to " +
                 std::to_string(static_cast<int>(kLargestDuplexOffsetMm)) + ", not '" +
                 Shown(value) + "'";
        return false;
      }
    } else if (key == "--deck-sheet") {
      const std::string extension = SheetExtension(value);
      if (extension != "png" && extension != "jpg" && extension != "jpeg") {
        *error = "a deck sheet is a .png or a .jpg file, not '" + Shown(value) + "'";
        return false;
      }
      options->deck_sheet = value;
      options->deck_sheet_jpeg = extension != "png";
    } else {
      options->output = value;
    }
  }
  return true;
}

// The folder for --png: used when it exists, made when it does not (its parent must exist).
std::string PrepareFolder(const std::string& folder) {
  return files::StatusText(files::MakeFolder(folder));
}

// "Rendering 400/1000 cards", rewritten in place with a carriage return (no escape sequence), on
// a terminal only, for large sets only. Each card counts once, however many outputs it goes to.
class ProgressLine {
 public:
  // outputs is raised to at least 1 because Step divides by it.
  ProgressLine(std::FILE* err, int cards, int outputs)
      : err_(err),
        total_(cards),
        outputs_(outputs > 0 ? outputs : 1),
        shown_(cards >= kProgressFrom && ::isatty(::fileno(err))) {}
  // Counts one call for each card in each output and shows their quotient. With 1000 cards and 2
  // outputs, call 1000 shows 500/1000 and call 2000 ends the line.
  void Step() {
    ++steps_;
    if (!shown_ || steps_ % outputs_ != 0) return;
    const int done = steps_ / outputs_;
    // Shows every 50th card and the last: for 120 cards that is 50, 100 and 120. The last must get
    // through, since it writes the newline that ends the line.
    if (done % 50 != 0 && done != total_) return;
    std::fprintf(err_, "\rRendering %d/%d cards", done, total_);
    if (done == total_) std::fputc('\n', err_);
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  int total_;
  int outputs_;
  bool shown_;
  int steps_ = 0;
};

// SOURCE_DATE_EPOCH, the reproducible-builds convention for the date of a made file; -1 when it
// is unset or not a plain number of seconds.
long long SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // At most 12 digits are taken, so the sum stays below 10^12 and cannot overflow. A sign, a space
  // or a decimal point gives -1 in the loop.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 12) return -1;
  long long seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    seconds = seconds * 10 + (*c - '0');
  }
  return seconds;
}

}  // namespace

int RunPrint(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Options options;
  std::string usage_error;
  if (!ParseOptions(argc, argv, &options, &usage_error)) {
    std::fputs(UsageErrorText("print", usage_error).c_str(), err);
    return kUsageStatus;
  }
  if (options.outcome != ParsedLine::Outcome::kRun) {
    std::fputs(options.outcome == ParsedLine::Outcome::kHelp ? kHelp : VersionText().c_str(), out);
    return std::fflush(out) == 0 ? 0 : 1;
  }
  if (!options.art_folder.empty()) {
    if (!files::IsFolder(options.art_folder)) {
      std::fprintf(err, "velloran print: no art folder %s\nTry 'velloran print --help'.\n",
                   Shown(options.art_folder).c_str());
      return 2;
    }
  }
  const bool write_pdf =
      !options.output.empty() || (options.png_folder.empty() && options.deck_sheet.empty());
  if (options.output.empty()) options.output = kDefaultOutput;
  if (write_pdf && !BleedFits(LayoutFor(options.paper, options.bleed_mm, options.gap_mm))) {
    const double largest = LargestBleedMm(options.paper, options.bleed_mm, options.gap_mm);
    char text[256];
    std::snprintf(text, sizeof text,
                  "a bleed of %g mm does not fit %s paper with these gaps (the cards and their "
                  "bleed keep 6.35 mm from its edges); the largest that fits is %g mm",
                  options.bleed_mm, options.paper == Paper::kLetter ? "Letter" : "A4", largest);
    std::fprintf(err, "velloran print: %s\nTry 'velloran print --help'.\n", text);
    return 2;
  }
  const bool to_stdout = options.output == kStandardOutput;

  int status = 0;
  auto warn = [&](const std::string& message) {
    std::fprintf(err, "velloran print: %s\n", message.c_str());
  };
  auto report = [&](const std::string& message) {
    warn(message);
    status = 1;
  };
  // What to print, in command-line order.
  std::vector<Wanted> wanted;
  for (const Source& source : options.sources) {
    if (!source.deck) {
      Wanted entry;
      ParseNameCount(source.text, &entry);
      entry.name = Cp437FromUtf8(entry.name);
      wanted.push_back(entry);
      continue;
    }
    std::string text;
    std::string error = ReadInputFile(source.text, kLargestDeckList, &text);
    if (!error.empty()) {
      report("deck list " + Shown(source.text) + ": " + error);
      continue;
    }
    std::vector<std::string> problems;
    std::vector<Wanted> lines = ParseDeckList(text, Shown(source.text), &problems);
    for (const std::string& problem : problems) report(problem);
    wanted.insert(wanted.end(), lines.begin(), lines.end());
  }
  const bool asked = !options.sources.empty();

  CardFolder folder = ReadCardFolder();
  for (const std::string& problem : folder.problems) report(problem);
  if (folder.cards.empty()) {
    if (folder.missing) report("no cards in this folder");
    return 1;
  }
  std::vector<std::string> problems;
  std::vector<size_t> chosen =
      asked && wanted.empty() ? std::vector<size_t>{} : ChooseCards(folder, wanted, &problems);
  for (const std::string& problem : problems) report(problem);
  if (chosen.empty()) {
    report("no card to print");
    return 1;
  }

  // Each card's face and art once, however many copies.
  ImageCache images;
  ArtFinder art_finder(options.art_folder);
  std::map<size_t, FaceText> by_card;
  const std::string stamp = GlyphText(Cp437FromUtf8(options.stamp));
  for (size_t index : chosen) {
    if (by_card.count(index) != 0) continue;
    const IndexedCard& card = folder.cards[index];
    FaceText face = FaceTextOf(card.record);
    face.stamp = stamp;
    // Its place in the set: the same in every print of the index, whatever is printed.
    face.number = std::to_string(index + 1) + "/" + std::to_string(folder.cards.size());
    face.art_fit = options.art_fit;
    face.art_anchor = options.art_anchor;
    std::string art = art_finder.Find(card.file_name);
    if (!art.empty()) {
      std::string error;
      face.art = images.Load(art, &error);
      if (face.art == nullptr) {
        report("art " + Shown(art) + " of card file " + ShownName(card.file_name) + ": " + error +
               "; printed without it");
      } else if (const double ppi = ArtResolution(face.art, face.art_fit); ppi < kSharpArtPpi) {
        char text[160];
        std::snprintf(text, sizeof text, "%d x %d pixels print at %.0f ppi (%.0f or more is sharp)",
                      cairo_image_surface_get_width(face.art),
                      cairo_image_surface_get_height(face.art), ppi, kSharpArtPpi);
        warn("art " + Shown(art) + " of card file " + ShownName(card.file_name) + ": " + text);
      }
    }
    by_card.emplace(index, std::move(face));
  }
  std::vector<FaceText> faces;
  std::vector<size_t> card_of;
  faces.reserve(chosen.size());
  for (size_t n = 0; n < chosen.size(); ++n) {
    faces.push_back(by_card.at(chosen[n]));
    card_of.push_back(chosen[n]);
  }
  // How each card's text was set, over every output it went to.
  std::map<size_t, TextFit> fits;
  auto learn = [&](const std::vector<TextFit>& set) {
    for (size_t i = 0; i < set.size() && i < card_of.size(); ++i) {
      auto [at, added] = fits.try_emplace(card_of[i], set[i]);
      if (!added) at->second.Merge(set[i]);
    }
  };
  cairo_surface_t* back = nullptr;
  if (!options.back_image.empty()) {
    std::string error;
    back = images.Load(options.back_image, &error);
    if (back == nullptr) {
      report("card back " + Shown(options.back_image) + ": " + error + "; the drawn back is used");
    }
  }

  // Every output is checked before any is written: none over the cards, none over a file the
  // user made read-only, no PDF to a terminal.
  std::vector<std::string> sheet_names;
  if (!options.deck_sheet.empty()) {
    sheet_names = DeckSheetNames(options.deck_sheet, static_cast<int>(faces.size()));
  }
  std::vector<std::string> targets = sheet_names;
  if (write_pdf && !to_stdout) targets.push_back(options.output);
  cards::SetPlaces set_places;
  set_places.art_folder = options.art_folder;
  for (const IndexedCard& card : folder.cards) set_places.card_files.push_back(card.file_name);
  cards::OutputCheck on_set(set_places);
  if (!options.png_folder.empty()) {
    cards::SetPart part = on_set.Folder(options.png_folder);
    if (part != cards::SetPart::kNone) {
      report("will not write PNGs into " + Shown(options.png_folder) + ": " +
             cards::SetPartText(part));
      return 1;
    }
  }
  for (const std::string& target : targets) {
    cards::SetPart part = on_set.File(target);
    if (part != cards::SetPart::kNone) {
      report("will not write over " + Shown(target) + ": " + cards::SetPartText(part));
      return 1;
    }
    std::string error = CheckReplaceable(target);
    if (!error.empty()) {
      report("cannot write " + Shown(target) + ": " + error);
      return 1;
    }
  }
  if (write_pdf && to_stdout && ::isatty(::fileno(out))) {
    report("will not write a PDF to a terminal; redirect standard output");
    return 1;
  }

  const int outputs =
      (write_pdf ? 1 : 0) + (options.png_folder.empty() ? 0 : 1) + (sheet_names.empty() ? 0 : 1);
  ProgressLine progress(err, static_cast<int>(faces.size()), outputs);
  if (write_pdf) {
    PdfJob job;
    job.faces = &faces;
    job.layout = LayoutFor(options.paper, options.bleed_mm, options.gap_mm);
    job.backs = options.backs || !options.back_image.empty();
    job.back_image = back;
    job.date = SourceDateEpoch();
    job.back_offset = {options.duplex_x_mm * kPointsPerMm, options.duplex_y_mm * kPointsPerMm};
    std::vector<TextFit> pdf_fits;
    job.fits = &pdf_fits;
    std::string bytes;
    std::string error = RenderPdf(job, &bytes, [&] { progress.Step(); });
    learn(pdf_fits);
    if (error.empty()) {
      if (to_stdout) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fflush(out) != 0) {
          error = std::strerror(errno);
        }
      } else {
        error = WriteAtomically(options.output, bytes);
      }
    }
    if (!error.empty()) {
      report("cannot write " +
             (to_stdout ? std::string("standard output") : Shown(options.output)) + ": " + error);
    }
  }
  if (!options.png_folder.empty()) {
    std::string error = PrepareFolder(options.png_folder);
    if (!error.empty()) {
      report("cannot use folder " + Shown(options.png_folder) + ": " + error);
      return 1;
    }
    // Each card's first face (a copy shares its card's PNG), drawn on every core, written in order.
    std::vector<size_t> firsts;
    std::vector<const FaceText*> drawn;
    std::vector<bool> seen(folder.cards.size(), false);
    for (size_t i = 0; i < faces.size(); ++i) {
      if (seen[card_of[i]]) continue;
      seen[card_of[i]] = true;
      std::string path = options.png_folder + "/" + PngName(folder.cards[card_of[i]].file_name);
      if (cards::SetPart part = on_set.File(path); part != cards::SetPart::kNone) {
        report("will not write over " + Shown(path) + ": " + cards::SetPartText(part));
        continue;
      }
      firsts.push_back(i);
      drawn.push_back(&faces[i]);
    }
    // Written into the folder together, made durable a group at a time.
    PngFolder pngs(options.png_folder, [&](const std::string& path, const std::string& why) {
      report("cannot write " + Shown(path) + ": " + why);
    });
    CardPngsInOrder(
        drawn, options.bleed_mm * kPointsPerMm, WorkerCount(), [&](size_t k, Made& png) {
          for (size_t i = firsts[k]; i < (k + 1 < firsts.size() ? firsts[k + 1] : faces.size());
               ++i) {
            progress.Step();
          }
          std::string path =
              options.png_folder + "/" + PngName(folder.cards[card_of[firsts[k]]].file_name);
          fits.try_emplace(card_of[firsts[k]], png.fit).first->second.Merge(png.fit);
          if (png.error.empty()) {
            pngs.Put(path, png.bytes);
          } else {
            report("cannot write " + Shown(path) + ": " + png.error);
          }
        });
    pngs.Finish();
  }
  std::vector<TextFit> sheet_fits(faces.size());
  for (size_t sheet = 0; sheet < sheet_names.size(); ++sheet) {
    std::string bytes;
    std::string error = RenderDeckSheet(
        faces, sheet * kDeckFacesPerSheet, back, &bytes, [&] { progress.Step(); }, &sheet_fits,
        options.deck_sheet_jpeg ? SheetFormat::kJpeg : SheetFormat::kPng);
    if (error.empty()) error = WriteAtomically(sheet_names[sheet], bytes);
    if (!error.empty()) report("cannot write " + Shown(sheet_names[sheet]) + ": " + error);
  }
  if (!sheet_names.empty()) learn(sheet_fits);
  // Each card whose text is smaller than reads well, or cut, once, in the order printed.
  for (size_t index : chosen) {
    auto at = fits.find(index);
    if (at == fits.end()) continue;
    const std::string problem = FitProblem(at->second);
    if (!problem.empty()) {
      const std::string message = ShownName(folder.cards[index].file_name) + ": " + problem;
      if (at->second.Cut()) {
        report(message);
      } else {
        warn(message);
      }
    }
    fits.erase(at);
  }
  return status;
}

}  // namespace velloran::print
