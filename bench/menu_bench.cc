// What the main menu costs a user, measured on the real binary in a pseudo-terminal and set
// against `dialog --menu` showing the same four choices: bytes of the first frame and per ignored
// key, CPU while idle, time to the first frame, how soon a lone Esc is acted on (with the kitty
// keyboard query unanswered and answered), and peak memory. The first frame and the start are
// measured on a terminal with back-colour erase (TERM=xterm-256color, the other figures too) and
// on one without (TERM=screen, where every cell is written out); the start includes reading the
// terminal's terminfo entry (a row without one shows what reading it costs), and the runs of the
// two programs take turns. Prints figures; never fails on one.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

constexpr int kStartRuns = 20;
constexpr int kEscRuns = 10;
constexpr double kIdleSeconds = 5;
constexpr const char* kBce = "xterm-256color";
constexpr const char* kNoBce = "screen";

PtyProgram Ours(bool answer_kitty_query, const char* term = kBce) {
  PtyProgram p;
  p.name = "velloran";
  p.options.answer_kitty_query = answer_kitty_query;
  p.options.term = term;
  p.frame_complete = [](const PtySession& s) {
    return s.RowText(6) == "Q)uit Velloran Card Creator v1.0" &&
           s.RowText(1) == "Velloran Card Creator v1.1 by Daskoval";
  };
  return p;
}

PtyProgram Dialog(const std::string& binary, bool answer_kitty_query, const char* term = kBce) {
  PtyProgram p;
  p.name = "dialog";
  p.options.binary = binary;
  p.options.term = term;
  p.options.args = {"--menu", "Velloran",   "12", "50",          "4", "C",   "Create a Card",
                    "L",      "List Cards", "V",  "View a Card", "Q", "Quit"};
  p.options.answer_kitty_query = answer_kitty_query;
  p.frame_complete = [](const PtySession& s) {
    std::string screen = s.ScreenText();
    return screen.find("Quit") != std::string::npos && screen.find("Cancel") != std::string::npos;
  };
  return p;
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string dialog = velloran::bench::FindProgram("dialog");
  bool have_dialog = !dialog.empty();
  const int sides = have_dialog ? 2 : 1;
  PtyProgram programs[2] = {Ours(false), Dialog(dialog, false)};

  // First frame: bytes (one run) and time (median), with bce and without. The runs of the two
  // programs take turns, so that a busy moment of the machine falls on both alike.
  double frame_bytes[2][2] = {{-1, -1}, {-1, -1}};
  double frame_ms[2][2] = {{-1, -1}, {-1, -1}};
  for (int bce = 0; bce < 2; ++bce) {
    const char* term = bce == 0 ? kBce : kNoBce;
    PtyProgram p[2] = {Ours(false, term), Dialog(dialog, false, term)};
    std::vector<double> runs[2];
    for (int i = 0; i < sides; ++i) {
      velloran::bench::FirstFrame first = velloran::bench::MeasureFirstFrame(p[i]);
      if (first.ok) frame_bytes[bce][i] = static_cast<double>(first.bytes);
    }
    for (int run = 0; run < kStartRuns; ++run) {
      for (int i = 0; i < sides; ++i) {
        velloran::bench::FirstFrame f = velloran::bench::MeasureFirstFrame(p[i]);
        if (f.ok) runs[i].push_back(f.millis);
      }
    }
    for (int i = 0; i < sides; ++i) frame_ms[bce][i] = Median(runs[i]);
  }
  // What reading the terminfo entry costs: a TERM without an entry reads none (xterm-like default).
  double no_entry_ms[2] = {-1, -1};
  {
    PtyProgram p = Ours(false, "velloran-no-such-entry");
    std::vector<double> runs;
    for (int run = 0; run < kStartRuns; ++run) {
      velloran::bench::FirstFrame f = velloran::bench::MeasureFirstFrame(p);
      if (f.ok) runs.push_back(f.millis);
    }
    no_entry_ms[0] = Median(runs);
  }

  // Ignored key, idle CPU and peak memory, with both programs at rest side by side.
  double key_bytes[2] = {-1, -1};
  double idle_cpu[2] = {-1, -1};
  double peak_mb[2] = {-1, -1};
  bool ended[2] = {false, false};  // a program no longer running after the keys or the idle time
  {
    std::vector<std::unique_ptr<PtySession>> sessions;
    std::vector<PtySession*> ready;
    for (int i = 0; i < sides; ++i) {
      sessions.push_back(std::make_unique<PtySession>(programs[i].options));
      if (!velloran::bench::WaitForFirstFrame(programs[i], *sessions.back())) continue;
      key_bytes[i] = velloran::bench::BytesPerKey(*sessions.back(), "x");
      ready.push_back(sessions.back().get());
    }
    std::vector<double> cpu = velloran::bench::IdleCpuPercent(ready, kIdleSeconds);
    for (size_t k = 0, i = 0; i < sessions.size(); ++i) {
      if (k < ready.size() && ready[k] == sessions[i].get()) {
        // A program that ended during the keys or the idle time used no CPU for another reason.
        idle_cpu[i] = sessions[i]->Running() ? cpu[k] : -1;
        ++k;
        if (idle_cpu[i] < 0 || key_bytes[i] < 0) ended[i] = true;
        long hwm = velloran::bench::ProcStatusKb(sessions[i]->pid(), "VmHWM");
        if (hwm >= 0) peak_mb[i] = static_cast<double>(hwm) / 1024.0;
        sessions[i]->Send(i == 0 ? "q" : velloran::e2e::kEsc);
        sessions[i]->WaitForExit();
      }
    }
  }

  // A lone Esc: unanswered kitty query (the program must wait out its Esc delay), answered (the
  // terminal then sends Esc unambiguously).
  double esc_ms[2][2] = {{-1, -1}, {-1, -1}};
  for (int answered = 0; answered < 2; ++answered) {
    PtyProgram p[2] = {Ours(answered != 0), Dialog(dialog, answered != 0)};
    for (int i = 0; i < sides; ++i) {
      esc_ms[answered][i] = velloran::bench::MedianOf(
          kEscRuns, [&] { return velloran::bench::MillisUntilExit(p[i], velloran::e2e::kEsc); });
    }
  }

  FigureTable table;
  table.title = "Main menu, 80x25 pty (velloran vs dialog --menu)";
  table.ours_name = "velloran";
  table.theirs_name = "dialog";
  auto row = [&](const char* figure, const char* unit, const double* v, const char* target,
                 int decimals) {
    table.rows.push_back(FigureRow{figure, unit, Value(v[0]),
                                   have_dialog ? Value(v[1]) : std::nullopt, target, decimals});
  };
  row("first frame, bce", "bytes", frame_bytes[0], "<= 250 (dialog ~2,500)", 0);
  row("first frame, no bce (every cell written)", "bytes", frame_bytes[1], "", 0);
  row("ignored key (x)", "bytes", key_bytes, "0", 1);
  row("idle CPU over 5 s", "% core", idle_cpu, "< 0.5 (dialog 0)", 2);
  row("start to first frame, median of 20, bce", "ms", frame_ms[0], "<= 0.5 x dialog", 2);
  row("start to first frame, median of 20, no bce", "ms", frame_ms[1], "<= 0.5 x dialog", 2);
  row("start to first frame, TERM without an entry", "ms", no_entry_ms, "", 2);
  row("Esc to exit, kitty query unanswered", "ms", esc_ms[0], "<= 30", 1);
  row("Esc to exit, kitty query answered", "ms", esc_ms[1], "<= 30", 1);
  row("peak RSS (VmHWM)", "MB", peak_mb, "<= 4", 2);
  if (!have_dialog) table.notes.push_back("dialog is not installed: its column is empty");
  for (int i = 0; i < sides; ++i) {
    table.notes.push_back(std::string(programs[i].name) +
                          (ended[i] ? " ENDED during the ignored keys or the idle time: those "
                                      "figures are left out"
                                    : " still running after the ignored keys and the idle time"));
  }
  table.notes.push_back("dialog does not ask the kitty query; its two Esc rows run alike");
  table.notes.push_back(std::string("bce: TERM=") + kBce + "; no bce: TERM=" + kNoBce +
                        "; the figures without either are with bce");
  char resolution[96];
  std::snprintf(resolution, sizeof resolution, "idle CPU is counted in clock ticks: one is %.2f %%",
                100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / kIdleSeconds);
  table.notes.push_back(resolution);
  velloran::bench::PrintTable(table);
  return 0;
}
