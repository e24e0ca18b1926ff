// What printing costs: `velloran-print` turning a folder of 1,000 cards of every type into one PDF
// (seconds, cards per second, bytes per page with the fonts embedded), and what the print command
// costs the interactive program that dispatches it: its start to the first menu frame, set against
// a binary built without it when VELLORAN_BEFORE_BINARY names one. Prints figures; never fails.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"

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

// A set of every type, with one to twelve text lines each, as a designer's folder might hold.
void MakeCardFolder(const std::string& folder) {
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
  const int pages = (kCards + kCardsPerPage - 1) / kCardsPerPage;
  if (seconds > 0 && stat(folder.File("SET.pdf").c_str(), &info) == 0) {
    kb_per_page = static_cast<double>(info.st_size) / pages / 1024;
  }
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
  table.rows.push_back(
      FigureRow{"PDF per page, fonts embedded", "KB", Value(kb_per_page), std::nullopt, "< 40", 1});
  table.rows.push_back(FigureRow{"start to first frame, median of 41", "ms", Value(start_ms),
                                 Value(before_ms), "<= 1.1 x before", 2});
  table.notes.push_back(std::to_string(kCards) + " cards of all eight types, 1 to 12 text lines, " +
                        std::to_string(pages) + " A4 pages");
  if (!have_before) {
    table.notes.push_back(
        "VELLORAN_BEFORE_BINARY names no binary: the start-up has nothing to compare with");
  }
  velloran::bench::PrintTable(table);
  return 0;
}
