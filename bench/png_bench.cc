// What card PNGs cost beside the PDF of the same cards: `velloran-print print --png` of 60 and of
// 1,000 cards against `velloran-print print -o FILE.pdf` of the same cards, on every core of the
// machine and on two (the printer runs one worker per core it may use; the two-core runs are pinned
// to two with sched_setaffinity). The cards are of every type with one to five text lines (the most
// that fit a card uncut: a cut is an error, and the printer's status 1), each with art: a link to
// one of two shared 1024 x 1024 images, a PNG and a JPEG. Targets: PNGs within 2 x the PDF here, 4
// x on two cores. Also checked on the way: the PNGs of a run on one core and on every core are the
// same bytes. Prints figures; never fails on one.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"
#include "print/image_testing.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;
using velloran::e2e::TempDir;

constexpr int kAllCards = 1000;
constexpr int kFewCards = 60;
constexpr int kRounds = 3;

// The printer under test: this build's, or another's named by VELLORAN_BENCH_PRINTER (to set a
// build before a change beside this one on the same machine at the same time).
std::string PrinterBinary() {
  if (const char* other = std::getenv("VELLORAN_BENCH_PRINTER"); other != nullptr && *other) {
    return other;
  }
  std::string velloran = velloran::e2e::VelloranBinary();
  return velloran.substr(0, velloran.rfind('/') + 1) + "velloran-print";
}

void MakeCards(const std::string& folder) {
  {
    std::ofstream png(folder + "/art.png", std::ios::binary);
    png << velloran::print::testing::MakePng(1024, 1024, 0.9, 0.4, 0.1);
    std::ofstream jpeg(folder + "/art.jpg", std::ios::binary);
    jpeg << velloran::print::testing::MakeJpeg(1024, 1024, 0.1, 0.5, 0.8);
  }
  const char* const kTypes[] = {"S", "A", "E", "L", "I", "IN", "SO", "AC"};
  std::ofstream index(folder + "/CARDS.IDX", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kAllCards; ++i) {
    const std::string code = kTypes[i % 8];
    const std::string name = "Printed card " + std::to_string(i);
    std::ostringstream card;
    card << code << "\r\n" << name << "\r\n" << (i % 5) << "UB\r\n";
    if (code == "S") card << "Wizard\r\n1\r\n" << (i % 4) << "\r\n";
    if (code == "AC") card << "3\r\n3\r\n";
    if (code == "E") card << "Land\r\n";
    for (int line = 0; line <= i % 5; ++line) {
      card << "Line " << line + 1 << ": draw a card, then discard a card at random.\r\n";
    }
    const std::string file = "P" + std::to_string(i) + ".CRD";
    std::ofstream(folder + "/" + file, std::ios::binary) << card.str();
    const std::string link = folder + "/P" + std::to_string(i) + (i % 2 == 0 ? ".PNG" : ".JPG");
    if (symlink(i % 2 == 0 ? "art.png" : "art.jpg", link.c_str()) != 0) std::perror("symlink");
    std::string padded = name;
    padded.resize(21, ' ');
    index << file << "\r\n" << padded << " - Unknown\r\n";
  }
}

// Runs the printer in folder on cpus cores (0: every core it may use now), output thrown away;
// the wall time in seconds, or -1.
double RunSeconds(const std::vector<std::string>& args, const std::string& folder, int cpus) {
  return velloran::bench::TimedRun({.program = PrinterBinary(),
                                    .args = args,
                                    .folder = folder,
                                    .cpus = cpus,
                                    .err_file = "printer.err"});
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

int Cores() {
  cpu_set_t mine;
  return sched_getaffinity(0, sizeof mine, &mine) == 0 ? CPU_COUNT(&mine) : 1;
}

}  // namespace

int main() {
  TempDir folder;
  MakeCards(folder.path());
  std::vector<std::string> few;
  for (int i = 0; i < kFewCards; ++i) few.push_back("P" + std::to_string(i) + ".CRD");
  const int cores = Cores();

  FigureTable table;
  table.title = "Card PNGs vs the PDF of the same cards (velloran-print)";
  table.ours_name = "PNGs";
  table.theirs_name = "PDF";
  struct Case {
    int cards;
    int cpus;  // 0: every core
  };
  const Case cases[] = {{kFewCards, 0}, {kFewCards, 2}, {kAllCards, 0}, {kAllCards, 2}};
  for (const Case& c : cases) {
    std::vector<std::string> names = c.cards == kFewCards ? few : std::vector<std::string>{};
    std::vector<std::string> pdf_args = {"print", "-o", "out.pdf"};
    pdf_args.insert(pdf_args.end(), names.begin(), names.end());
    std::vector<std::string> png_args = {"print", "--png", "pngs"};
    png_args.insert(png_args.end(), names.begin(), names.end());
    // The two take turns, round after round; the median of each.
    std::vector<double> pdf, png;
    for (int round = 0; round < kRounds; ++round) {
      pdf.push_back(RunSeconds(pdf_args, folder.path(), c.cpus));
      png.push_back(RunSeconds(png_args, folder.path(), c.cpus));
    }
    size_t p = 0, q = 0;
    double pdf_s = velloran::bench::MedianOf(kRounds, [&] { return pdf[p++]; });
    double png_s = velloran::bench::MedianOf(kRounds, [&] { return png[q++]; });
    const int on = c.cpus > 0 ? std::min(c.cpus, cores) : cores;
    table.rows.push_back(FigureRow{std::to_string(c.cards) + " cards on " + std::to_string(on) +
                                       (on == 1 ? " core" : " cores"),
                                   "s", Value(png_s), Value(pdf_s),
                                   c.cpus > 0 ? "<= 4 x PDF" : "<= 2 x PDF", 3});
  }

  // The same bytes whatever the number of workers: the 60 PNGs made on one core and on every core.
  std::vector<std::string> one_args = {"print", "--png", "one"},
                           all_args = {"print", "--png", "all"};
  one_args.insert(one_args.end(), few.begin(), few.end());
  all_args.insert(all_args.end(), few.begin(), few.end());
  RunSeconds(one_args, folder.path(), 1);
  RunSeconds(all_args, folder.path(), 0);
  int compared = 0;
  bool same = true;
  if (DIR* dir = opendir((folder.path() + "/one").c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ++compared;
      const std::string a = ReadAll(folder.path() + "/one/" + name);
      same = same && !a.empty() && a == ReadAll(folder.path() + "/all/" + name);
    }
    closedir(dir);
  }
  same = same && compared == kFewCards;
  table.notes.push_back("medians of " + std::to_string(kRounds) +
                        " runs taken in turns; wall time from fork to exit");
  table.notes.push_back(std::string("PNGs made on one core and on ") + std::to_string(cores) +
                        " cores: " + (same ? "the same bytes" : "DIFFERENT BYTES") + " (" +
                        std::to_string(compared) + " files)");
  velloran::bench::PrintTable(table);
  return 0;
}
