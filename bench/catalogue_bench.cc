// What the card list and the card viewer cost a user, on the real binary in a pseudo-terminal.
// L on an index of 16,383 records (the most a 16-bit line count allows): the time from the key to
// the "Press a key to continue" frame and the bytes sent, set against cat(1) printing the same
// index, since only the list's final frame should reach the terminal. The viewer: bytes of the
// first card frame, per arrow key between two similar cards, over 3 s idle on a shown card, and
// CPU meanwhile. Prints figures; never fails on one.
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
using velloran::e2e::Millis;
using velloran::e2e::PtyOptions;
using velloran::e2e::PtySession;
using velloran::e2e::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 16383;
constexpr int kListRounds = 7;
constexpr int kArrowKeys = 20;
constexpr double kIdleSeconds = 3;

constexpr const char* kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";
constexpr const char* kListEnd = "Press a key to continue";

std::string Summary(std::string name, const std::string& type) {
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return name + " - " + type;
}

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

struct ListFigures {
  double millis = -1;
  double bytes = -1;
};

// L, then a key back to the menu, a few rounds in one session; the medians.
ListFigures MeasureList(const std::string& dir) {
  PtyOptions options;
  options.dir = dir;
  PtySession s(options);
  if (!s.WaitForText(1, 1, kMenuTitle) || !s.WaitForQuiet()) return {};
  std::vector<double> times;
  std::vector<double> bytes;
  for (int round = 0; round < kListRounds; ++round) {
    s.Mark();
    Clock::time_point start = Clock::now();
    s.Send("l");
    if (!s.WaitForScreenText(kListEnd, Millis{20000})) break;
    times.push_back(MillisSince(start));
    s.WaitForQuiet();
    bytes.push_back(static_cast<double>(s.BytesSinceMark()));
    s.Send(" ");
    if (!s.WaitForText(1, 1, kMenuTitle) || !s.WaitForQuiet()) break;
  }
  s.Send("q");
  s.WaitForExit();
  return {Median(times), Median(bytes)};
}

// cat(1) of the same index in the same terminal: what printing every line costs.
ListFigures MeasureCat(const std::string& dir) {
  std::string cat = velloran::bench::FindProgram("cat");
  if (cat.empty()) return {};
  std::vector<double> times;
  double bytes = -1;
  for (int round = 0; round < kListRounds; ++round) {
    PtyOptions options;
    options.binary = cat;
    options.args = {"CARDS.IDX"};
    options.dir = dir;
    Clock::time_point start = Clock::now();
    PtySession s(options);
    if (!s.WaitForExit(Millis{20000}).Is(0)) break;
    times.push_back(MillisSince(start));
    bytes = static_cast<double>(s.BytesReceived());
  }
  return {Median(times), bytes};
}

struct ViewerFigures {
  double first_card = -1;
  double per_arrow = -1;
  double idle_bytes = -1;
  double idle_cpu = -1;
};

ViewerFigures MeasureViewer() {
  TempDir dir;
  // Two cards that differ only in a letter of the name and a few words of their text.
  velloran::e2e::WriteFile(dir.File("CARDS.IDX"),
                           "drakea.crd\r\n" + Summary("Storm Drake A", "Summon Drake  3/3") +
                               "\r\ndrakeb.crd\r\n" +
                               Summary("Storm Drake B", "Summon Drake  3/3") + "\r\n");
  velloran::e2e::WriteFile(dir.File("DRAKEA.CRD"),
                           "S\r\nStorm Drake A\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n"
                           "When it enters, draw one card.\r\n");
  velloran::e2e::WriteFile(dir.File("DRAKEB.CRD"),
                           "S\r\nStorm Drake B\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n"
                           "When it enters, draw two cards.\r\n");
  PtyOptions options;
  options.dir = dir.path();
  PtySession s(options);
  ViewerFigures f;
  if (!s.WaitForText(1, 1, kMenuTitle)) return f;
  s.Send("v");
  if (!s.WaitForScreenText("Enter full or partial name:")) return f;
  for (char ch : std::string("drake\r")) s.SendKeys({std::string(1, ch)}, Millis{5});
  if (!s.WaitForScreenText("Do you mean Storm Drake A (y/N)?")) return f;
  s.SendKeys({"y"}, Millis{5});
  s.WaitForQuiet();
  s.Mark();
  s.Send("\r");
  if (!s.WaitForText(1, 70, "(1/2)")) return f;
  s.WaitForQuiet();
  f.first_card = static_cast<double>(s.BytesSinceMark());
  f.per_arrow = velloran::bench::BytesPerKey(s, velloran::e2e::kDown, kArrowKeys);
  s.WaitForQuiet();
  s.Mark();
  std::vector<double> cpu = velloran::bench::IdleCpuPercent({&s}, kIdleSeconds);
  f.idle_cpu = cpu.empty() ? -1 : cpu[0];
  f.idle_bytes = static_cast<double>(s.BytesSinceMark());
  s.SendKeys({velloran::e2e::kEsc});
  s.WaitForScreenText("Enter full or partial name:");
  s.SendKeys({"\r", "q"});
  s.WaitForExit();
  return f;
}

}  // namespace

int main() {
  TempDir list_dir;
  std::string index;
  for (int i = 1; i <= kRecords; ++i) {
    index += "CARD" + std::to_string(i) + ".CRD\r\n" +
             Summary("Card number " + std::to_string(i), "Summon Goblin  2/1") + "\r\n";
  }
  velloran::e2e::WriteFile(list_dir.File("CARDS.IDX"), index);
  ListFigures ours = MeasureList(list_dir.path());
  ListFigures cat = MeasureCat(list_dir.path());
  ViewerFigures viewer = MeasureViewer();

  FigureTable table;
  table.title = "Card list and viewer, 80x25 pty (velloran vs cat of the same index)";
  table.ours_name = "velloran";
  table.theirs_name = "cat";
  table.rows = {
      {"L, 16,383 records: key to final frame", "ms", Value(ours.millis), Value(cat.millis), "< 50",
       1},
      {"L, 16,383 records: bytes sent", "bytes", Value(ours.bytes), Value(cat.bytes),
       "~ one screen", 0},
      {"viewer: first card frame", "bytes", Value(viewer.first_card), std::nullopt, "", 0},
      {"viewer: arrow key, two similar cards", "bytes", Value(viewer.per_arrow), std::nullopt,
       "small", 1},
      {"viewer: output over 3 s idle on a shown card", "bytes", Value(viewer.idle_bytes),
       std::nullopt, "0", 0},
      {"viewer: idle CPU over 3 s", "% core", Value(viewer.idle_cpu), std::nullopt, "< 0.5", 2},
  };
  table.notes.push_back("L is timed from the key to the moment the frame shows " +
                        std::string("\"") + kListEnd + "\"; cat from start to exit");
  table.notes.push_back("medians of " + std::to_string(kListRounds) + " rounds");
  velloran::bench::PrintTable(table);
  return 0;
}
