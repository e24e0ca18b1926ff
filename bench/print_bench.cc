// What printing costs: `velloran-print` turning a folder of 1,000 cards of every type, each with
// art (one 1024 x 1024 PNG and one JPEG, shared by links), into one PDF (seconds, cards per second,
// bytes per page with the fonts embedded and the images apart, how often each image is embedded),
// set against a floor in the same run: the same pages drawn straight with cairo and pango (the
// same boxes, fonts, texts and images, each text laid out once at its size, nothing else),
// a 60-card deck sheet, and what the print command costs the interactive program that dispatches
// it: its start to the first menu frame, set against a binary built without it when
// VELLORAN_BEFORE_BINARY names one. Prints figures; never fails.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"
#include "print/art.h"
#include "print/card_face.h"
#include "print/image_testing.h"
#include "print/sheet.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;
using velloran::bench::PtyProgram;
using velloran::e2e::PtySession;

constexpr int kCards = 1000;
constexpr int kPrintRuns = 5;
constexpr int kStartRuns = 41;
constexpr int kCardsPerPage = 9;

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

// What the floor draws of a card.
struct FloorCard {
  std::string name, cost, type_line, text, foot;
  bool jpeg = false;
};

// A set of every type, with one to twelve text lines each, as a designer's folder might hold; each
// card's art is a link to one of two shared images, a PNG and a JPEG, 1024 x 1024 pixels each.
std::vector<FloorCard> MakeCardFolder(const std::string& folder) {
  std::vector<FloorCard> floor_cards;
  {
    std::ofstream png(folder + "/art.png", std::ios::binary);
    png << velloran::print::testing::MakePng(1024, 1024, 0.9, 0.4, 0.1);
    std::ofstream jpeg(folder + "/art.jpg", std::ios::binary);
    jpeg << velloran::print::testing::MakeJpeg(1024, 1024, 0.1, 0.5, 0.8);
  }
  static const char* const kCodes[] = {"A", "AC", "S", "E", "L", "I", "IN", "SO"};
  std::ofstream index(folder + "/CARDS.IDX", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kCards; ++i) {
    std::string code = kCodes[i % 8];
    std::string file = "C" + std::to_string(i) + ".CRD";
    std::string name = "Card number " + std::to_string(i);
    std::vector<std::string> lines = {code, name, std::to_string(i % 7) + "RG"};
    if (code == "S") lines.insert(lines.end(), {"Goblin", "2", "3"});
    if (code == "AC") lines.insert(lines.end(), {"4", "4"});
    if (code == "E") lines.push_back("Creature");
    FloorCard floor_card{name,
                         std::to_string(i % 7) + "RG",
                         "Summon Goblin",
                         "",
                         std::to_string(i + 1) + "/" + std::to_string(kCards) + "   " + file,
                         i % 2 != 0};
    for (int t = 0; t <= i % 12; ++t) {
      std::string line = "Rules text line " + std::to_string(t + 1);
      line += " of this card: tap to deal one damage to any target.";
      lines.push_back(line);
      floor_card.text += (t > 0 ? " " : "") + line;
    }
    floor_cards.push_back(floor_card);
    WriteLines(folder + "/" + file, lines);
    const std::string art = i % 2 == 0 ? "art.png" : "art.jpg";
    const std::string link = folder + "/C" + std::to_string(i) + (i % 2 == 0 ? ".PNG" : ".JPG");
    if (symlink(art.c_str(), link.c_str()) != 0) std::perror("symlink");
    std::string padded = name;
    padded.resize(21, ' ');
    index << file << "\r\n" << padded << " - Unknown\r\n";
  }
  return floor_cards;
}

// One text of the floor: laid out once, at one size, wrapped at width when width > 0.
void FloorText(cairo_t* cr, PangoContext* context, const std::string& text, bool bold, double size,
               double x, double y, double width) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "DejaVu Sans");
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  if (width > 0) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

void FloorBox(cairo_t* cr, const velloran::print::Box& box, double shade) {
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_set_source_rgb(cr, shade, shade, shade * 0.95);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  cairo_set_line_width(cr, 0.4);
  cairo_stroke(cr);
}

// The floor: the same A4 pages of 3 x 3 cards drawn straight with cairo and pango, in this process
// (the images decoded once, as the printer does), written to path. Its seconds, or -1.
double FloorSeconds(const std::vector<FloorCard>& cards, const std::string& folder,
                    const std::string& path) {
  namespace print = velloran::print;
  auto start = std::chrono::steady_clock::now();
  print::ImageCache images;
  std::string error;
  cairo_surface_t* png = images.Load(folder + "/art.png", &error);
  cairo_surface_t* jpeg = images.Load(folder + "/art.jpg", &error);
  if (png == nullptr || jpeg == nullptr) return -1;
  const print::Layout layout = print::LayoutFor(print::Paper::kA4, 0, -1);
  cairo_surface_t* surface =
      cairo_pdf_surface_create(path.c_str(), layout.page.width, layout.page.height);
  cairo_t* cr = cairo_create(surface);
  const print::FaceGeometry& g = print::Geometry();
  for (size_t i = 0; i < cards.size(); ++i) {
    const FloorCard& card = cards[i];
    const int on_page = static_cast<int>(i % kCardsPerPage);
    const print::Point at = print::CardOrigin(layout, on_page);
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    PangoContext* context = print::NewTextContext(cr);
    cairo_rectangle(cr, 0, 0, print::kCardWidth, print::kCardHeight);
    cairo_set_source_rgb(cr, 0.655, 0.248, 0.212);
    cairo_fill(cr);
    FloorBox(cr, g.title, 0.97);
    FloorText(cr, context, card.name, true, 8.5, g.title.x + 4, g.title.y + 4, 0);
    for (size_t s = 0; s < card.cost.size(); ++s) {
      const double cx =
          g.title.x + g.title.w - 10 - 13.5 * static_cast<double>(card.cost.size() - 1 - s);
      cairo_new_path(cr);
      cairo_arc(cr, cx, g.title.y + g.title.h / 2, 6.2, 0, 6.2831853);
      cairo_set_source_rgb(cr, 0.8, 0.79, 0.77);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      FloorText(cr, context, card.cost.substr(s, 1), true, 7.5, cx - 2.5, g.title.y + 5, 0);
    }
    cairo_save(cr);
    cairo_rectangle(cr, g.art.x, g.art.y, g.art.w, g.art.h);
    cairo_clip(cr);
    cairo_translate(cr, g.art.x, g.art.y + (g.art.h - g.art.w) / 2);
    cairo_scale(cr, g.art.w / 1024, g.art.w / 1024);
    cairo_set_source_surface(cr, card.jpeg ? jpeg : png, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    FloorBox(cr, g.type_bar, 0.97);
    cairo_set_source_rgb(cr, 0, 0, 0);
    FloorText(cr, context, card.type_line, true, 7.5, g.type_bar.x + 4, g.type_bar.y + 3, 0);
    FloorBox(cr, g.text, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    FloorText(cr, context, card.text, false, 6, g.text.x + 4, g.text.y + 4, g.text.w - 8);
    cairo_set_source_rgb(cr, 1, 1, 1);
    FloorText(cr, context, card.foot, false, 5.5, g.foot.x + 4, g.foot.y + 4, 0);
    g_object_unref(context);
    cairo_restore(cr);
    if (on_page == kCardsPerPage - 1 || i + 1 == cards.size()) cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs program with args in folder, output thrown away; the wall time in seconds, or -1. Status 1
// counts as done: the twelve-line cards of the set are cut to fit and named, which is status 1.
double RunSeconds(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder) {
  return velloran::bench::TimedRun(
      {.program = program, .args = args, .folder = folder, .most_status = 1});
}

PtyProgram Menu(const std::string& binary) {
  PtyProgram p;
  p.name = binary;
  p.options.binary = binary;
  p.frame_complete = [](const PtySession& s) {
    return s.RowText(6) == "Q)uit Velloran Card Creator v1.0" &&
           s.RowText(1) == "Velloran Card Creator v1.1 by Daskoval";
  };
  return p;
}

// The median start to first frame of each binary, runs of the two taking turns so that a change in
// the machine's load falls on both alike.
std::vector<double> StartMillis(const std::vector<std::string>& binaries) {
  std::vector<std::vector<double>> runs(binaries.size());
  for (int run = 0; run < kStartRuns; ++run) {
    for (size_t i = 0; i < binaries.size(); ++i) {
      velloran::bench::FirstFrame f = velloran::bench::MeasureFirstFrame(Menu(binaries[i]));
      if (f.ok) runs[i].push_back(f.millis);
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& r : runs) {
    if (r.empty()) {
      medians.push_back(-1);
      continue;
    }
    std::sort(r.begin(), r.end());
    medians.push_back(r[r.size() / 2]);
  }
  return medians;
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

// The images of a PDF as pdfimages lists them: the number of distinct image objects, and their
// bytes in the file (each object once).
struct PdfImages {
  int objects = 0;
  double bytes = 0;
};
PdfImages ImagesOf(const std::string& pdf) {
  PdfImages images;
  std::string list;
  if (std::FILE* pipe = popen(("pdfimages -list '" + pdf + "' 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) list.append(buffer, got);
    pclose(pipe);
  }
  std::set<std::string> seen;
  std::istringstream rows(list);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.size() < 15 || f[2] != "image" || !seen.insert(f[10]).second) continue;
    double size = std::atof(f[14].c_str());
    if (f[14].ends_with("K")) size *= 1024;
    if (f[14].ends_with("M")) size *= 1024 * 1024;
    images.bytes += size;
  }
  images.objects = static_cast<int>(seen.size());
  return images;
}

// The floor in a child process of its own, timed from here: like the printer, it starts with
// no font loaded (this process never loads one), but it pays for no exec.
double FloorRunSeconds(const std::vector<FloorCard>& cards, const std::string& folder,
                       const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(FloorSeconds(cards, folder, path) > 0 ? 0 : 1);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string velloran = velloran::e2e::VelloranBinary();
  const std::string printer = velloran.substr(0, velloran.rfind('/') + 1) + "velloran-print";
  velloran::e2e::TempDir folder;
  const std::vector<FloorCard> floor_cards = MakeCardFolder(folder.path());

  // The printer and the floor take turns, so that a change in the machine's load falls on both.
  std::vector<double> prints, floors;
  for (int run = 0; run < kPrintRuns; ++run) {
    prints.push_back(RunSeconds(printer, {"print", "-o", "SET.pdf"}, folder.path()));
    floors.push_back(FloorRunSeconds(floor_cards, folder.path(), folder.File("FLOOR.pdf")));
  }
  auto median = [](std::vector<double> v) {
    if (std::count(v.begin(), v.end(), -1.0) > 0) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double seconds = median(prints);
  const double floor_seconds = median(floors);
  struct stat info;
  double kb_per_page = -1;
  double image_kb = -1;
  int image_objects = -1;
  const int pages = (kCards + kCardsPerPage - 1) / kCardsPerPage;
  if (seconds > 0 && stat(folder.File("SET.pdf").c_str(), &info) == 0) {
    PdfImages images = ImagesOf(folder.File("SET.pdf"));
    image_objects = images.objects;
    image_kb = images.bytes / 1024;
    kb_per_page = (static_cast<double>(info.st_size) - images.bytes) / pages / 1024;
  }
  // A 60-card deck (15 cards four times each) as a deck sheet for a virtual table.
  std::vector<std::string> deck_args = {"print", "--deck-sheet", "DECK.png"};
  for (int i = 0; i < 15; ++i) deck_args.push_back("C" + std::to_string(i) + ".CRD:4");
  double sheet_seconds = velloran::bench::MedianOf(
      kPrintRuns, [&] { return RunSeconds(printer, deck_args, folder.path()); });
  // Through the interactive binary, as a user types it: the dispatch costs one more exec.
  double dispatched = velloran::bench::MedianOf(kPrintRuns, [&] {
    return RunSeconds(velloran, {"print", "-o", "SET2.pdf"}, folder.path());
  });

  const char* before = std::getenv("VELLORAN_BEFORE_BINARY");
  const bool have_before = before != nullptr && *before != '\0' && access(before, X_OK) == 0;
  std::vector<std::string> binaries = {velloran};
  if (have_before) binaries.push_back(before);
  std::vector<double> start = StartMillis(binaries);
  double start_ms = start[0];
  double before_ms = have_before ? start[1] : -1;

  FigureTable table;
  table.title = "Printing (velloran-print) and the start-up of velloran";
  table.ours_name = "velloran";
  table.theirs_name = "before print";
  table.rows.push_back(
      FigureRow{"1,000 cards to PDF, median of 5", "s", Value(seconds), std::nullopt, "< 2", 3});
  table.rows.push_back(FigureRow{"the same pages drawn straight with cairo (the floor)", "s",
                                 Value(floor_seconds), std::nullopt, "", 3});
  table.rows.push_back(
      FigureRow{"velloran-print against the floor", "x",
                seconds > 0 && floor_seconds > 0 ? Value(seconds / floor_seconds) : std::nullopt,
                std::nullopt, "<= 1.3", 2});
  table.rows.push_back(FigureRow{"the same through `velloran print`", "s", Value(dispatched),
                                 std::nullopt, "< 2", 3});
  table.rows.push_back(FigureRow{"cards per second", "cards/s",
                                 seconds > 0 ? Value(kCards / seconds) : std::nullopt, std::nullopt,
                                 "> 500", 0});
  table.rows.push_back(FigureRow{"PDF per page, fonts embedded, images apart", "KB",
                                 Value(kb_per_page), std::nullopt, "< 40", 1});
  table.rows.push_back(FigureRow{"images embedded (2 images, 1,000 uses)", "objects",
                                 Value(image_objects), std::nullopt, "2", 0});
  table.rows.push_back(
      FigureRow{"the images in the PDF", "KB", Value(image_kb), std::nullopt, "once each", 0});
  table.rows.push_back(FigureRow{"60-card deck sheet (10 x 7 PNG), median of 5", "s",
                                 Value(sheet_seconds), std::nullopt, "< 3", 3});
  table.rows.push_back(FigureRow{"start to first frame, median of 41", "ms", Value(start_ms),
                                 Value(before_ms), "<= 1.1 x before", 2});
  table.notes.push_back(std::to_string(kCards) + " cards of all eight types, 1 to 12 text lines, " +
                        "art on every card, " + std::to_string(pages) + " A4 pages");
  table.notes.push_back(
      "the floor: the same boxes, texts, fonts and images, each text laid out "
      "once at one size; the 9- to 12-line cards are cut to fit (status 1)");
  if (!have_before) {
    table.notes.push_back(
        "VELLORAN_BEFORE_BINARY names no binary: the start-up has nothing to compare with");
  }
  velloran::bench::PrintTable(table);
  return 0;
}
