// Figures for benchmarks that drive a whole program in a pseudo-terminal (through the end-to-end
// harness, e2e/pty_session.h) and compare it with a peer program doing the same job, usually
// dialog(1). A benchmark measures each figure for both programs and prints one table of ours,
// theirs, the ratio and the target. Nothing here fails on a number.
#ifndef VELLORAN_BENCH_PTY_BENCHLIB_H_
#define VELLORAN_BENCH_PTY_BENCHLIB_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::bench {

// A program under measurement: how to start it and how to tell that its first screen is whole.
struct PtyProgram {
  std::string name;  // a table column heading
  e2e::PtyOptions options;
  std::function<bool(const e2e::PtySession&)> frame_complete;
};

// True if a program of that name is on PATH (or the path given is executable).
bool HaveProgram(const std::string& name);
// The full path of a program found on PATH; "" when missing.
std::string FindProgram(const std::string& name);

// Starts the program and waits until its first frame is complete and the output has paused.
// False on time-out (the session is then of no use for measuring).
bool WaitForFirstFrame(const PtyProgram& program, e2e::PtySession& session);

struct FirstFrame {
  bool ok = false;
  double millis = 0;  // fork to the moment the frame was complete
  size_t bytes = 0;   // all output until it was complete and quiet
};
FirstFrame MeasureFirstFrame(const PtyProgram& program);

// Sends key `times` times to a session at rest, each followed by a pause, and gives the mean
// number of bytes the program wrote per key. A cursor key goes as a real terminal sends it in the
// mode the program set (PtySession::AsTerminalSends). -1 when the program is no longer running
// after the keys: its output was not what the keys cost.
double BytesPerKey(e2e::PtySession& session, std::string_view key, int times = 10);

// Lets every session sit idle for seconds (reading their output), and gives each one's CPU use
// over that time as a percentage of one core.
std::vector<double> IdleCpuPercent(const std::vector<e2e::PtySession*>& sessions, double seconds);

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS"); -1 if unreadable.
long ProcStatusKb(pid_t pid, std::string_view field);

// Starts the program, waits for its first frame, sends key and gives the time until the process
// has ended. A key of "\x1b" is sent as the kitty protocol's Esc when the program has pushed
// kitty keyboard flags. Negative when the program did not end.
double MillisUntilExit(const PtyProgram& program, std::string_view key);

// How a whole command is run by TimedRun.
struct TimedCommand {
  std::string program;
  std::vector<std::string> args;
  std::string folder;    // where it runs
  int most_status = 0;   // the highest exit status that still counts as done
  int cpus = 0;          // pinned to the first this many cores it may use; 0: every one
  std::string err_file;  // its standard error, in the folder; empty: thrown away
};

// Runs the command with its standard output thrown away: the wall time from fork to exit in
// seconds, or -1 when it does not end with a status it may have (then with what it wrote to
// err_file, if any, on this program's standard error).
double TimedRun(const TimedCommand& command);

// The median of runs of a measurement; negative results (failures) are left out.
double MedianOf(int runs, const std::function<double()>& measure);

// One line of a comparison table. A missing value prints as "-"; the ratio is ours / theirs.
struct FigureRow {
  std::string figure;
  std::string unit;
  std::optional<double> ours;
  std::optional<double> theirs;
  std::string target;
  int decimals = 1;
};

struct FigureTable {
  std::string title;
  std::string ours_name;
  std::string theirs_name;
  std::vector<FigureRow> rows;
  std::vector<std::string> notes;  // printed below the table
};

void PrintTable(const FigureTable& table);

}  // namespace velloran::bench

#endif  // VELLORAN_BENCH_PTY_BENCHLIB_H_
