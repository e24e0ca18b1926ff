// What JSON output costs beside the plain list, run as a user runs it: the real velloran binary
// (starting velloran-cards) in a folder of 16,000 cards, output to /dev/null. list, list --json,
// export as CSV and as JSON (to standard output and to a file), each timed from fork to exit with
// its peak memory (the largest resident set of the process and the helper it starts). JSON is held
// to 1.5 x the list's time and 40 MB. Prints figures; never fails on one.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;
using velloran::e2e::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kCards = 16000;
constexpr int kRounds = 9;

struct Run {
  double millis = -1;
  double peak_mb = -1;
};

// Runs velloran with args in dir, output to /dev/null: milliseconds from fork to exit and the
// peak resident set (wait4 gives the largest of the process and its waited-for children).
Run TimedRun(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {velloran::e2e::VelloranBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

std::string Padded(int n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// 16,000 summon cards with two text lines each.
void WriteCardFolder(const std::string& dir) {
  std::string index;
  for (int i = 1; i <= kCards; ++i) {
    std::string file = "C" + Padded(i, 5) + ".CRD";
    std::string name = "Goblin number " + std::to_string(i);
    velloran::e2e::WriteFile(dir + "/" + file,
                             "S\r\n" + name + "\r\n2R\r\nGoblin\r\n2\r\n1\r\nHaste.\r\n" +
                                 "When it enters, it deals 1 damage to any target.\r\n");
    std::string summary = name;
    summary.resize(summary.size() < 20 ? 21 : 20, ' ');
    index += file + "\r\n" + summary + " - Summon Goblin  2/1\r\n";
  }
  velloran::e2e::WriteFile(dir + "/CARDS.IDX", index);
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

}  // namespace

int main() {
  TempDir folder;
  WriteCardFolder(folder.path());
  const std::string file = folder.File("out.json");
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--json"},
      {"export"},
      {"export", "--format", "json"},
      {"export", "--format", "json", "-o", file},
  };
  // The commands take turns, round after round, so that a busy moment of the machine falls on all
  // of them alike; the median of each.
  std::vector<std::vector<double>> millis(commands.size());
  std::vector<double> peak(commands.size(), -1);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t c = 0; c < commands.size(); ++c) {
      Run run = TimedRun(folder.path(), commands[c]);
      if (run.millis >= 0) millis[c].push_back(run.millis);
      peak[c] = std::max(peak[c], run.peak_mb);
    }
  }
  std::vector<double> median(commands.size(), -1);
  for (size_t c = 0; c < commands.size(); ++c) {
    size_t i = 0;
    median[c] = velloran::bench::MedianOf(static_cast<int>(millis[c].size()),
                                          [&] { return millis[c][i++]; });
  }
  const double list = median[0];

  FigureTable table;
  table.title = "JSON output of 16000 cards, to /dev/null (velloran vs its own list)";
  table.ours_name = "velloran";
  table.theirs_name = "list";
  const char* names[] = {"list", "list --json", "export CSV", "export JSON", "export JSON -o FILE"};
  const char* time_targets[] = {"", "<= 1.5 x list", "", "<= 1.5 x list", ""};
  for (size_t c = 0; c < commands.size(); ++c) {
    table.rows.push_back(FigureRow{std::string(names[c]) + ", time", "ms", Value(median[c]),
                                   c == 0 ? std::nullopt : Value(list), time_targets[c], 1});
  }
  for (size_t c = 0; c < commands.size(); ++c) {
    table.rows.push_back(FigureRow{std::string(names[c]) + ", peak memory", "MB", Value(peak[c]),
                                   c == 0 ? std::nullopt : Value(peak[0]), c == 0 ? "" : "< 40",
                                   1});
  }
  table.notes.push_back("from fork to exit, medians of " + std::to_string(kRounds) +
                        " rounds taken in turns; peak memory: the largest VmHWM of a round");
  velloran::bench::PrintTable(table);
  return 0;
}
