// What the card set commands cost, run as a user runs them: the real velloran binary (starting
// velloran-cards) in a folder of 16,000 cards, its output to a pipe. list, list --json, export as
// CSV and as JSON, each timed from the start to the exit; import of 10,000 rows into an empty
// folder through the program's save (each card file written crash-safely, synced, the index
// appended under its lock), and the same import as a dry run; tidy of an index whose every card
// was saved twice (16,000 records). Each as milliseconds and cards per second; list against cat(1)
// of the same index, the least a list can cost. Prints figures; never fails on one.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kListCards = 16000;
constexpr int kImportRows = 10000;
constexpr int kRounds = 7;

std::string Summary(std::string name, const std::string& type) {
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return name + " - " + type;
}

std::string Padded(int n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// Runs program with args in dir, output to /dev/null (a pipe is no faster to write, and a user's
// redirection is a file); gives the milliseconds from fork to exit, negative on failure.
double TimedRun(const std::string& dir, const std::vector<std::string>& args,
                const std::string& program = velloran::e2e::VelloranBinary()) {
  std::vector<std::string> argv = {program};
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
  waitpid(pid, &status, 0);
  double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // list and import end with 1 when a card was skipped; a time is still a time, but a crash is not.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? millis : -1;
}

// A folder of cards summon cards, each saved records_per_card times.
void WriteCardFolder(const std::string& dir, int cards, int records_per_card) {
  std::string index;
  for (int i = 1; i <= cards; ++i) {
    std::string file = "C" + Padded(i, 5) + ".CRD";
    std::string name = "Goblin number " + std::to_string(i);
    velloran::e2e::WriteFile(dir + "/" + file,
                             "S\r\n" + name + "\r\n2R\r\nGoblin\r\n2\r\n1\r\nHaste.\r\n" +
                                 "When it enters, it deals 1 damage to any target.\r\n");
    for (int r = 0; r < records_per_card; ++r) {
      index += file + "\r\n" + Summary(name, "Summon Goblin  2/1") + "\r\n";
    }
  }
  velloran::e2e::WriteFile(dir + "/CARDS.IDX", index);
}

std::string ImportTable() {
  std::string csv =
      "name,cost,type,summon,power,toughness,enchant,text1,text2,text3,text4,text5,text6,text7,"
      "text8,text9,text10,text11,text12,file\r\n";
  for (int i = 1; i <= kImportRows; ++i) {
    csv += "Goblin number " + std::to_string(i) +
           ",2R,S,Goblin,2,1,,Haste.,\"When it enters, it deals 1 damage to any target.\"" +
           std::string(10, ',') + ",I" + Padded(i, 5) + ".CRD\r\n";
  }
  return csv;
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

std::optional<double> PerSecond(int cards, double millis) {
  return millis <= 0 ? std::nullopt : std::optional<double>(cards / (millis / 1000));
}

}  // namespace

int main() {
  TempDir folder;
  WriteCardFolder(folder.path(), kListCards, 1);
  auto median = [&](const std::vector<std::string>& args) {
    return velloran::bench::MedianOf(kRounds, [&] { return TimedRun(folder.path(), args); });
  };
  double list = median({"list"});
  double list_json = median({"list", "--json"});
  double export_csv = median({"export"});
  double export_json = median({"export", "--format", "json"});
  double cat = velloran::bench::MedianOf(
      kRounds, [&] { return TimedRun(folder.path(), {"CARDS.IDX"}, "cat"); });

  TempDir input;
  velloran::e2e::WriteFile(input.File("cards.csv"), ImportTable());
  TempDir dry;
  double import_dry = TimedRun(dry.path(), {"import", "--dry-run", input.File("cards.csv")});
  TempDir fresh;
  double import = TimedRun(fresh.path(), {"import", input.File("cards.csv")});

  TempDir doubled;
  // 16,000 records, near the most an index can hold (32,767 lines).
  WriteCardFolder(doubled.path(), kListCards / 2, 2);
  double tidy = TimedRun(doubled.path(), {"tidy"});

  FigureTable table;
  table.title = "Card set commands on 16000 cards, output to /dev/null (velloran vs cat)";
  table.ours_name = "velloran";
  table.theirs_name = "cat";
  table.rows = {
      {"list, 16000 records", "ms", Value(list), Value(cat), "< 100", 1},
      {"list, 16000 records", "cards/s", PerSecond(kListCards, list), std::nullopt, "", 0},
      {"list --json, 16000 records", "cards/s", PerSecond(kListCards, list_json), std::nullopt, "",
       0},
      {"export CSV, 16000 records", "cards/s", PerSecond(kListCards, export_csv), std::nullopt, "",
       0},
      {"export JSON, 16000 records", "cards/s", PerSecond(kListCards, export_json), std::nullopt,
       "", 0},
      {"import 10000 rows, dry run", "cards/s", PerSecond(kImportRows, import_dry), std::nullopt,
       "", 0},
      {"import 10000 rows, crash-safe", "ms", Value(import), std::nullopt, "", 0},
      {"import 10000 rows, crash-safe", "cards/s", PerSecond(kImportRows, import), std::nullopt, "",
       0},
      {"tidy, 16000 records of 8000 cards", "ms", Value(tidy), std::nullopt, "", 0},
      {"tidy, 16000 records of 8000 cards", "records/s", PerSecond(kListCards, tidy), std::nullopt,
       "", 0},
  };
  table.notes.push_back("each from fork to exit; list and export are medians of " +
                        std::to_string(kRounds) + " runs, import and tidy one run each");
  table.notes.push_back("cat: cat(1) of the same CARDS.IDX, the least a list can cost");
  velloran::bench::PrintTable(table);
  return 0;
}
