// What a crash-safe import costs against the least any import can cost, in the same run: the real
// velloran binary imports 1,000 and 10,000 rows of a CSV into an empty folder (each card written
// through the program's save rules, synced, the index written through its one routine), and a floor
// program writes the same card files and the same index with plain writes and then syncs the file
// system once (syncfs). Reports each, the ratio of the two imports (linear is 10) and each import
// against its floor (the target for 10,000 rows is 4x). Medians of a few runs, each in a fresh
// folder. Prints figures; never fails on one.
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

using velloran::bench::FigureTable;
using velloran::e2e::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr std::string_view kText = "When it enters, it deals 1 damage to any target.";

std::string Padded(int n) {
  std::string text = std::to_string(n);
  return std::string(5 - text.size(), '0') + text;
}

std::string Table(int rows) {
  std::string csv =
      "name,cost,type,summon,power,toughness,enchant,text1,text2,text3,text4,text5,text6,text7,"
      "text8,text9,text10,text11,text12,file\r\n";
  for (int i = 1; i <= rows; ++i) {
    csv += "Goblin number " + std::to_string(i) + ",2R,S,Goblin,2,1,,Haste.,\"" +
           std::string(kText) + "\"" + std::string(10, ',') + ",I" + Padded(i) + ".CRD\r\n";
  }
  return csv;
}

// velloran import of the table in a fresh folder: milliseconds from fork to exit, -1 on failure.
double TimedImport(const std::string& table) {
  TempDir dir;
  std::string program = velloran::e2e::VelloranBinary();
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), "import", table.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? millis : -1;
}

bool WriteWhole(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  return close(fd) == 0 && ok;
}

// The floor: the same card files and index, written plainly, then one syncfs.
double TimedFloor(int rows) {
  TempDir dir;
  Clock::time_point start = Clock::now();
  std::string index;
  for (int i = 1; i <= rows; ++i) {
    std::string name = "Goblin number " + std::to_string(i);
    std::string file = "I" + Padded(i) + ".CRD";
    if (!WriteWhole(dir.File(file), "S\r\n" + name + "\r\n2R\r\nGoblin\r\n2\r\n1\r\nHaste.\r\n" +
                                        std::string(kText) + "\r\n")) {
      return -1;
    }
    name.resize(name.size() < 20 ? 21 : 20, ' ');
    index += file + "\r\n" + name + " - Summon Goblin  2/1\r\n";
  }
  if (!WriteWhole(dir.File("CARDS.IDX"), index)) return -1;
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || syncfs(folder) != 0) return -1;
  close(folder);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

}  // namespace

int main() {
  TempDir input;
  const std::string small = input.File("1000.csv");
  const std::string large = input.File("10000.csv");
  velloran::e2e::WriteFile(small, Table(1000));
  velloran::e2e::WriteFile(large, Table(10000));
  // Interleaved, so that a busy moment of the machine falls on both sides alike.
  std::vector<double> import_small, import_large, floor_small, floor_large;
  for (int round = 0; round < kRounds; ++round) {
    floor_small.push_back(TimedFloor(1000));
    import_small.push_back(TimedImport(small));
    floor_large.push_back(TimedFloor(10000));
    import_large.push_back(TimedImport(large));
  }
  auto median = [](const std::vector<double>& runs) {
    size_t i = 0;
    return velloran::bench::MedianOf(static_cast<int>(runs.size()), [&] { return runs[i++]; });
  };
  const double is = median(import_small), il = median(import_large);
  const double fs = median(floor_small), fl = median(floor_large);
  FigureTable table;
  table.title = "Crash-safe import vs the sync floor (plain writes, one syncfs)";
  table.ours_name = "velloran";
  table.theirs_name = "floor";
  table.rows = {
      {"import 1000 rows", "ms", Value(is), Value(fs), "< 4x", 1},
      {"import 10000 rows", "ms", Value(il), Value(fl), "< 4x", 1},
      {"10000 rows / 1000 rows", "x",
       is > 0 && il > 0 ? std::optional<double>(il / is) : std::nullopt,
       fs > 0 && fl > 0 ? std::optional<double>(fl / fs) : std::nullopt, "10 (linear)", 2},
  };
  table.notes.push_back("medians of " + std::to_string(kRounds) +
                        " interleaved runs, each in a fresh folder; import from fork to exit");
  table.notes.push_back(
      "floor: the same card files and CARDS.IDX written with write(2), then one "
      "syncfs(2): no temporaries, no renames, no per-file sync");
  velloran::bench::PrintTable(table);
  return 0;
}
