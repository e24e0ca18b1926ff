// What the gallery costs: `velloran gallery` of 1,000 cards of every type, each with art (links to
// one PNG and one JPEG of 1024 x 1024 pixels), beside `velloran print --png` of the same cards,
// which draws the same pictures: the pictures are most of the gallery's work, and both draw them
// on a worker process per core. Also a second gallery run over the first (every file
// replaced), the page's size and `velloran stats` of the set. Prints figures; never fails.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"
#include "print/image_testing.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;

constexpr int kCards = 1000;
constexpr int kRuns = 3;

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

// Every type, one to twelve text lines, costs of every colour and of 0 to 9, art on every card.
void MakeCardFolder(const std::string& folder) {
  {
    std::ofstream png(folder + "/art.png", std::ios::binary);
    png << velloran::print::testing::MakePng(1024, 1024, 0.9, 0.4, 0.1);
    std::ofstream jpeg(folder + "/art.jpg", std::ios::binary);
    jpeg << velloran::print::testing::MakeJpeg(1024, 1024, 0.1, 0.5, 0.8);
  }
  static const char* const kCodes[] = {"A", "AC", "S", "E", "L", "I", "IN", "SO"};
  static const char* const kColours[] = {"", "W", "U", "B", "R", "G", "RG", "WUB"};
  std::ofstream index(folder + "/CARDS.IDX", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kCards; ++i) {
    std::string code = kCodes[i % 8];
    std::string file = "C" + std::to_string(i) + ".CRD";
    std::string name = "Card number " + std::to_string(i);
    std::vector<std::string> lines = {code, name, std::to_string(i % 10) + kColours[(i / 8) % 8]};
    if (code == "S") lines.insert(lines.end(), {"Goblin", "2", "3"});
    if (code == "AC") lines.insert(lines.end(), {"4", "4"});
    if (code == "E") lines.push_back("Creature");
    for (int t = 0; t <= i % 12; ++t) {
      lines.push_back("Rules text line " + std::to_string(t + 1) +
                      " of this card: tap to deal one damage to any target.");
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

// Runs velloran with args in folder, output thrown away; the wall time in seconds, or -1 unless
// it exits 0 (or 1 where cut_named: print's status when it named a card whose text it cut, every
// picture written all the same).
double RunSeconds(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder, bool cut_named = false) {
  return velloran::bench::TimedRun(
      {.program = program, .args = args, .folder = folder, .most_status = cut_named ? 1 : 0});
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const std::string velloran = velloran::e2e::VelloranBinary();
  velloran::e2e::TempDir folder;
  MakeCardFolder(folder.path());

  // The PNGs alone, as print draws them; then the gallery, each into a fresh folder.
  int run = 0;
  // Some of the cards hold more text than a card fits: print names each it cut and exits 1 (the
  // gallery says nothing of it). Such a run counts when every picture is there.
  const double png = velloran::bench::MedianOf(kRuns, [&] {
    const std::string out = "png" + std::to_string(run++);
    const double seconds = RunSeconds(velloran, {"print", "--png", out}, folder.path(), true);
    std::error_code error;
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(folder.File(out), error)) {
      if (entry.path().extension() == ".png") ++pictures;
    }
    return pictures == static_cast<size_t>(kCards) ? seconds : -1;
  });
  run = 0;
  const double gallery = velloran::bench::MedianOf(kRuns, [&] {
    return RunSeconds(velloran, {"gallery", "-o", "gallery" + std::to_string(run++)},
                      folder.path());
  });
  // Over a gallery of its own: every picture and the page replaced.
  const double again = velloran::bench::MedianOf(kRuns, [&] {
    return RunSeconds(velloran, {"gallery", "-o", "gallery0"}, folder.path());
  });
  const double stats = velloran::bench::MedianOf(kRuns, [&] {
    return RunSeconds(velloran, {"stats", "--json"}, folder.path());
  });
  std::error_code error;
  const double page_kb =
      static_cast<double>(fs::file_size(folder.File("gallery0/index.html"), error)) / 1024;
  double folder_mb = 0;
  for (const auto& entry : fs::directory_iterator(folder.File("gallery0"), error)) {
    folder_mb += static_cast<double>(entry.file_size()) / (1024 * 1024);
  }

  FigureTable table;
  table.title = "The gallery (velloran gallery) beside print --png, 1,000 cards";
  table.ours_name = "gallery";
  table.theirs_name = "print --png";
  table.rows.push_back(
      FigureRow{"1,000 cards, median of 3", "s", Value(gallery), Value(png), "<= print --png", 3});
  table.rows.push_back(FigureRow{"cards per second", "cards/s",
                                 gallery > 0 ? Value(kCards / gallery) : std::nullopt,
                                 png > 0 ? Value(kCards / png) : std::nullopt, "", 0});
  table.rows.push_back(
      FigureRow{"a second run over its own folder", "s", Value(again), std::nullopt, "", 3});
  table.rows.push_back(FigureRow{"index.html", "KB", Value(page_kb), std::nullopt, "", 0});
  table.rows.push_back(
      FigureRow{"the folder, pictures included", "MB", Value(folder_mb), std::nullopt, "", 1});
  table.rows.push_back(
      FigureRow{"velloran stats --json of the set", "s", Value(stats), std::nullopt, "", 3});
  table.notes.push_back(std::to_string(kCards) + " cards of all eight types, 1 to 12 text lines, " +
                        "art on every card; " +
                        std::to_string(std::thread::hardware_concurrency()) + " cores");
  velloran::bench::PrintTable(table);
  return 0;
}
