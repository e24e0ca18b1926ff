#include "bench/pty_benchlib.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velloran::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Format(const std::optional<double>& value, int decimals) {
  if (!value) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  // A name with a slash is taken as a path and PATH is not searched, as a shell does it.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool HaveProgram(const std::string& name) { return !FindProgram(name).empty(); }

bool WaitForFirstFrame(const PtyProgram& program, e2e::PtySession& session) {
  return session.WaitUntil([&] { return program.frame_complete(session); }) &&
         session.WaitForQuiet();
}

FirstFrame MeasureFirstFrame(const PtyProgram& program) {
  FirstFrame frame;
  e2e::PtySession session(program.options);
  if (!session.WaitUntil([&] { return program.frame_complete(session); })) return frame;
  // The time is taken before the wait for quiet, so the pause that proves the output has stopped
  // is not counted.
  frame.millis =
      std::chrono::duration<double, std::milli>(Clock::now() - session.started()).count();
  frame.ok = session.WaitForQuiet();
  frame.bytes = session.BytesReceived();
  return frame;
}

double BytesPerKey(e2e::PtySession& session, std::string_view key, int times) {
  session.WaitForQuiet();
  session.Mark();
  for (int i = 0; i < times; ++i) {
    session.Send(session.AsTerminalSends(key));
    session.WaitForQuiet(e2e::Millis{100});
  }
  // A program that took a key for its way out wrote what it wrote on leaving, not per key.
  if (!session.Running()) return -1;
  return static_cast<double>(session.BytesSinceMark()) / times;
}

std::vector<double> IdleCpuPercent(const std::vector<e2e::PtySession*>& sessions, double seconds) {
  std::vector<long> before;
  for (e2e::PtySession* s : sessions) before.push_back(e2e::CpuTicks(s->pid()));
  auto start = Clock::now();
  while (MillisSince(start) < seconds * 1000) {
    // Reading goes on while the programs idle, because a full terminal buffer would block a
    // program that writes and falsify its CPU use.
    for (e2e::PtySession* s : sessions) s->Pump(e2e::Millis{10});
  }
  // The time really spent is used, since the last round of pumping can run past the seconds asked
  // for. With 100 ticks a second, 3 ticks over 2 seconds give 1.5 percent.
  double elapsed = MillisSince(start) / 1000;
  double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<double> percent;
  for (size_t i = 0; i < sessions.size(); ++i) {
    long after = e2e::CpuTicks(sessions[i]->pid());
    // An unreadable tick count on either side gives -1 in that place, so the results stay in step
    // with sessions.
    percent.push_back(before[i] < 0 || after < 0 ? -1
                                                 : 100.0 * static_cast<double>(after - before[i]) /
                                                       ticks_per_second / elapsed);
  }
  return percent;
}

long ProcStatusKb(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow directly, so that asking for "Rss" does not match the line "RssAnon:".
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::atol(line.c_str() + field.size() + 1);
    }
  }
  return -1;
}

double MillisUntilExit(const PtyProgram& program, std::string_view key) {
  e2e::PtySession session(program.options);
  if (!WaitForFirstFrame(program, session)) return -1;
  // This has to come after the first frame, since the flags tell something only once the program
  // has pushed them.
  if (key == e2e::kEsc && (session.KittyFlags() & 1) != 0) key = e2e::kKittyEsc;
  auto start = Clock::now();
  session.Send(key);
  if (!session.WaitForExit().ended) return -1;
  return MillisSince(start);
}

double MedianOf(int runs, const std::function<double()>& measure) {
  std::vector<double> values;
  for (int i = 0; i < runs; ++i) {
    double v = measure();
    // Results of 5, -1 and 3 leave 3 and 5, whose median is 4. With no result left the answer is
    // itself -1.
    if (v >= 0) values.push_back(v);
  }
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// make bench collects every table's rows into one summary: with VELLORAN_BENCH_ROWS naming a
// file, each row is appended to it as tab-separated fields.
void RecordRows(const FigureTable& table) {
  const char* path = std::getenv("VELLORAN_BENCH_ROWS");
  if (path == nullptr || *path == '\0') return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  for (const FigureRow& row : table.rows) {
    std::optional<double> ratio;
    // Without both values, or with a zero to divide by, the ratio stays unset and is written as
    // "-".
    if (row.ours && row.theirs && *row.theirs != 0) ratio = *row.ours / *row.theirs;
    std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", table.title.c_str(), row.figure.c_str(),
                 row.unit.c_str(), Format(row.ours, row.decimals).c_str(),
                 table.theirs_name.c_str(), Format(row.theirs, row.decimals).c_str(),
                 Format(ratio, 2).c_str(), row.target.c_str());
  }
  std::fclose(file);
}

void PrintTable(const FigureTable& table) {
  RecordRows(table);
  // The order here must match the cells built for each row below, and the count must match the 6
  // in the loops.
  const std::string kHeads[] = {"figure",          "unit",  table.ours_name,
                                table.theirs_name, "ratio", "target"};
  std::vector<std::vector<std::string>> cells;
  for (const FigureRow& row : table.rows) {
    std::optional<double> ratio;
    if (row.ours && row.theirs && *row.theirs != 0) ratio = *row.ours / *row.theirs;
    cells.push_back({row.figure, row.unit, Format(row.ours, row.decimals),
                     Format(row.theirs, row.decimals), Format(ratio, 2), row.target});
  }
  size_t widths[6];
  for (size_t c = 0; c < 6; ++c) {
    widths[c] = kHeads[c].size();
    for (const auto& line : cells) widths[c] = std::max(widths[c], line[c].size());
  }
  // Takes a pointer to six strings, so the heading array and the row vectors go through the same
  // code.
  auto print_line = [&](const std::string* line) {
    for (int c = 0; c < 6; ++c) {
      // Text columns to the left, numbers to the right.
      bool left = c == 0 || c == 1;
      // The last column is not padded, which keeps blanks off the line ends.
      if (c == 5) {
        std::printf("%s\n", line[c].c_str());
      } else {
        std::printf(left ? "%-*s  " : "%*s  ", static_cast<int>(widths[c]), line[c].c_str());
      }
    }
  };
  std::printf("%s\n", table.title.c_str());
  print_line(kHeads);
  for (const auto& line : cells) print_line(line.data());
  for (const std::string& note : table.notes) std::printf("  note: %s\n", note.c_str());
  std::fflush(stdout);
}

double TimedRun(const TimedCommand& command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (command.cpus > 0) {
      cpu_set_t mine, pinned;
      CPU_ZERO(&pinned);
      if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
        for (size_t cpu = 0, taken = 0;
             cpu < CPU_SETSIZE && taken < static_cast<size_t>(command.cpus); ++cpu) {
          if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &pinned);
            ++taken;
          }
        }
        sched_setaffinity(0, sizeof pinned, &pinned);
      }
    }
    std::vector<char*> argv = {const_cast<char*>(command.program.c_str())};
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(command.folder.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::freopen(command.err_file.empty() ? "/dev/null" : command.err_file.c_str(), "w", stderr);
    execv(command.program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) > command.most_status) {
    if (!command.err_file.empty()) {
      // What it said, that a figure left out has its reason.
      std::ifstream said(command.folder + "/" + command.err_file);
      std::string line, all;
      while (std::getline(said, line)) all += line + "\n";
      std::fprintf(stderr, "%s failed (status %d): %s\n", command.program.c_str(), status,
                   all.c_str());
    }
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velloran::bench
