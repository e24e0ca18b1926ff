// What printing costs: `velloran-print` turning a folder of 1,000 cards of every type, each with
// art (one 1024 x 1024 PNG and one JPEG, shared by links), into one PDF (seconds, cards per second,
// bytes per page with the fonts embedded and the images apart, how often each image is embedded),
// a 60-card deck sheet, and what the print command costs the interactive program that dispatches
// it: its start to the first menu frame, set against a binary built without it when
// VELLORAN_BEFORE_BINARY names one. Prints figures; never fails.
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
#include "print/image_testing.h"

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

// A set of every type, with one to twelve text lines each, as a designer's folder might hold; each
// card's art is a link to one of two shared images, a PNG and a JPEG, 1024 x 1024 pixels each.
void MakeCardFolder(const std::string& folder) {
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
    for (int t = 0; t <= i % 12; ++t) {
      std::string line = "Rules text line " + std::to_string(t + 1);
      line += " of this card: tap to deal one damage to any target.";
      lines.push_back(line);
    }
    WriteLines(folder + "/" + file, lines);
    const std::string art = i % 2 == 0 ? "art.png" : "art.jpg";
    const std::string link = folder + "/C" + std::to_string(i) + (i % 2 == 0 ? ".PNG" : ".JPG");
    if (symlink(art.c_str(), link.c_str()) != 0) std::perror("symlink");
    std::string padded = name;
    padded.resize(21, ' ');
    index << file << "\r\n" << padded << " - Unknown\r\n";
  }
}

// Runs program with args in folder, output thrown away; the wall time in seconds, or -1.
double RunSeconds(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace

int main() {
  const std::string velloran = velloran::e2e::VelloranBinary();
  const std::string printer = velloran.substr(0, velloran.rfind('/') + 1) + "velloran-print";
  velloran::e2e::TempDir folder;
  MakeCardFolder(folder.path());

  double seconds = velloran::bench::MedianOf(kPrintRuns, [&] {
    return RunSeconds(printer, {"-o", "SET.pdf"}, folder.path());
  });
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
  std::vector<std::string> deck_args = {"--deck-sheet", "DECK.png"};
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
  if (!have_before) {
    table.notes.push_back(
        "VELLORAN_BEFORE_BINARY names no binary: the start-up has nothing to compare with");
  }
  velloran::bench::PrintTable(table);
  return 0;
}
