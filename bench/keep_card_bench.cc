// What keeping a card costs. Writing the recovery file when the terminal is lost: in process (the
// write, its sync, the rename and the folder's sync, on the folder of this run) and from SIGHUP to
// the end of the real binary in a pseudo-terminal (the recovery written and the terminal restored).
// Opening a card for editing from the viewer: the bytes and the time of the form's first frame
// after E, beside the viewer's own frame for that card. Prints figures; never fails on one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "cards/card_record.h"
#include "cards/recovery.h"
#include "e2e/pty_session.h"

namespace {

using velloran::bench::FigureTable;
using velloran::e2e::Millis;
using velloran::e2e::PtyOptions;
using velloran::e2e::PtySession;
using velloran::e2e::TempDir;
using Clock = std::chrono::steady_clock;

// An even count, so Median takes the upper of the two middle times (index 100 of 200); the nine
// rounds of the other two measurements have a true middle at index 4.
constexpr int kWrites = 200;
constexpr int kHangUps = 9;
constexpr int kEditRounds = 9;

constexpr const char* kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";
constexpr const char* kFormTitle = "Create Card";

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. No
// samples gives -1, the mark for "not measured" that Value later turns into an empty cell.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Only a negative figure counts as missing; a measured 0 is kept and shown.
std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

// A full card: every field typed to its width.
velloran::cards::CardRecord FullCard() {
  velloran::cards::CardRecord card = velloran::cards::NewCardRecord();
  for (int slot = 1; slot <= velloran::cards::kSlotCount; ++slot) {
    // The letter differs from slot to slot: slot 1 is filled with B, slot 2 with C, and so on, to
    // the full width of the slot.
    card.slot(slot) = std::string(static_cast<size_t>(velloran::cards::SlotWidth(slot)),
                                  static_cast<char>('A' + slot));
  }
  return card;
}

// Stays at -1 when the folder could not be written, so a failed run cannot pass for a fast one.
struct WriteFigures {
  double median = -1;
  double max = -1;
};

// Times WriteRecovery alone. The descriptor it returns is the caller's to close, and closing and
// unlinking fall outside the timed span. Removing the file lets the next write start without one
// and leaves the folder empty.
WriteFigures MeasureRecoveryWrite(const std::string& folder) {
  const velloran::cards::CardRecord card = FullCard();
  std::vector<double> times;
  for (int i = 0; i < kWrites; ++i) {
    Clock::time_point start = Clock::now();
    int fd = velloran::cards::WriteRecovery(folder, card);
    times.push_back(MillisSince(start));
    // One failed write drops the times gathered so far and reports the folder as not measured.
    if (fd < 0) return {};
    close(fd);
    unlink((folder + "/" + std::string(velloran::cards::kRecoveryName)).c_str());
  }
  return {Median(times), Max(times)};
}

// Sends one byte per call, so the text must be made of single-byte characters; a trailing \r
// serves as Enter.
void TypeSlowly(PtySession& s, const std::string& text) {
  for (char ch : text) s.SendKeys({std::string(1, ch)}, Millis{2});
}

// SIGHUP to the end of the process, with a card typed in the form.
double MeasureHangUp() {
  // SIGHUP ends the program, so each round needs a new session. A step that times out stops the
  // loop, and the median is taken over the rounds timed until then, or is -1 if there were none.
  std::vector<double> times;
  for (int round = 0; round < kHangUps; ++round) {
    PtySession s;
    if (!s.WaitForText(1, 1, kMenuTitle)) break;
    s.Send("c");
    if (!s.WaitForText(1, 1, kFormTitle)) break;
    TypeSlowly(s, "Goblin Raider");
    s.SendKeys({velloran::e2e::kPgDn});
    TypeSlowly(s, "gob.crd");
    // The file name is the last thing typed; once it is on screen and output has paused, the form
    // has taken the keys and their handling does not run into the timed span.
    if (!s.WaitForText(24, 22, "gob.crd") || !s.WaitForQuiet()) break;
    Clock::time_point start = Clock::now();
    s.Signal(SIGHUP);
    if (!s.WaitForExit(Millis{5000}).ended) break;
    times.push_back(MillisSince(start));
    if (!velloran::e2e::FileExistsAt(s.File(std::string(velloran::cards::kRecoveryName)))) break;
  }
  return Median(times);
}

// Filled only when every round succeeds; a single missed wait in MeasureEditFrames returns these
// -1 values, even if earlier rounds were complete.
struct FrameFigures {
  double viewer_bytes = -1;
  double viewer_ms = -1;
  double edit_bytes = -1;
  double edit_ms = -1;
  double back_bytes = -1;
};

// The viewer's frame of a card (from the accepting Enter) and the form's first frame after E, and
// Esc back to the card, a few rounds in one session; the medians.
FrameFigures MeasureEditFrames() {
  // Declared before the session that runs in it, so it is destroyed after the session.
  TempDir dir;
  velloran::e2e::WriteFile(dir.File("CARDS.IDX"),
                           "drake.crd\r\nStorm Drake          - Summon Drake  3/3\r\n");
  velloran::e2e::WriteFile(dir.File("DRAKE.CRD"),
                           "S\r\nStorm Drake\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n"
                           "When it enters, draw one card.\r\nIt attacks each turn if able.\r\n");
  PtyOptions options;
  options.dir = dir.path();
  PtySession s(options);
  FrameFigures f;
  std::vector<double> viewer_bytes, viewer_ms, edit_bytes, edit_ms, back_bytes;
  if (!s.WaitForText(1, 1, kMenuTitle)) return f;
  for (int round = 0; round < kEditRounds; ++round) {
    s.Send("v");
    if (!s.WaitForScreenText("Enter full or partial name:")) return f;
    TypeSlowly(s, "drake\r");
    if (!s.WaitForScreenText("Do you mean Storm Drake (y/N)?")) return f;
    s.SendKeys({"y"}, Millis{5});
    // Lets the output caused by y finish before the mark is set, so only what Enter brings up is
    // counted as the viewer's frame.
    s.WaitForQuiet();
    s.Mark();
    Clock::time_point start = Clock::now();
    s.Send("\r");
    // Waits for the counter in row 1 and also for a field lower down, so that a frame with only
    // its top row drawn does not stop the clock.
    if (!s.WaitForText(1, 70, "(1/1)") || !s.WaitForText(6, 14, "Drake")) return f;
    viewer_ms.push_back(MillisSince(start));
    // The time is taken before this wait, which would add its own pause; the bytes are read after
    // it, so the tail of the frame is included.
    s.WaitForQuiet();
    viewer_bytes.push_back(static_cast<double>(s.BytesSinceMark()));

    s.Mark();
    start = Clock::now();
    s.Send("e");
    // The title alone does not show that the form is ready: the clock runs until the cursor also
    // stands at row 3, column 15.
    if (!s.WaitForText(1, 1, kFormTitle) ||
        !s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; })) {
      return f;
    }
    edit_ms.push_back(MillisSince(start));
    s.WaitForQuiet();
    edit_bytes.push_back(static_cast<double>(s.BytesSinceMark()));

    s.Mark();
    s.SendKeys({velloran::e2e::kEsc});
    if (!s.WaitForText(1, 70, "(1/1)")) return f;
    s.WaitForQuiet();
    back_bytes.push_back(static_cast<double>(s.BytesSinceMark()));
    // The second Esc leaves the card for the name prompt, and an empty name then returns to the
    // menu, where the next round's v is expected.
    s.SendKeys({velloran::e2e::kEsc});
    if (!s.WaitForScreenText("Enter full or partial name:")) return f;
    s.SendKeys({"\r"});
    if (!s.WaitForText(1, 1, kMenuTitle)) return f;
  }
  s.Send("q");
  s.WaitForExit();
  return {Median(viewer_bytes), Median(viewer_ms), Median(edit_bytes), Median(edit_ms),
          Median(back_bytes)};
}

}  // namespace

int main() {
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  TempDir tmp;
  // Measured in two folders because the cost of a sync depends on the file system, and the
  // temporary folder may be on another one than the working folder.
  WriteFigures in_tmp = MeasureRecoveryWrite(tmp.path());
  WriteFigures in_here;
  {
    std::string folder = here + "/keep-card-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string itself, so the calls below use the
    // real path. If it fails, in_here keeps its -1 figures and its rows come out empty. rmdir
    // needs an empty folder, which the unlink after each write provides.
    if (mkdtemp(folder.data()) != nullptr) {
      in_here = MeasureRecoveryWrite(folder);
      rmdir(folder.c_str());
    }
  }
  double hang_up = MeasureHangUp();
  FrameFigures frames = MeasureEditFrames();

  FigureTable table;
  table.title = "Keeping a card: the recovery file, and E from the viewer (80x25 pty)";
  table.ours_name = "velloran";
  table.theirs_name = "viewer";
  // Cutting the path at its last slash names the parent folder, so /tmp/abc is shown as /tmp. The
  // second column is filled only in the two E rows, where the viewer's frame of the same card is
  // the yardstick for the ratio.
  table.rows = {
      {"recovery write, " + tmp.path().substr(0, tmp.path().rfind('/')) + ": median", "ms",
       Value(in_tmp.median), std::nullopt, "< 5", 3},
      {"recovery write, " + tmp.path().substr(0, tmp.path().rfind('/')) + ": max of " +
           std::to_string(kWrites),
       "ms", Value(in_tmp.max), std::nullopt, "", 3},
      {"recovery write, working folder: median", "ms", Value(in_here.median), std::nullopt, "< 5",
       3},
      {"recovery write, working folder: max", "ms", Value(in_here.max), std::nullopt, "", 3},
      {"SIGHUP in the form to process end", "ms", Value(hang_up), std::nullopt, "", 2},
      {"E's first form frame (theirs: the viewer's frame of the card)", "bytes",
       Value(frames.edit_bytes), Value(frames.viewer_bytes), "ratio <= 1.2", 0},
      {"E: key to form frame (theirs: Enter to the card frame)", "ms", Value(frames.edit_ms),
       Value(frames.viewer_ms), "ratio <= 1.2", 2},
      {"Esc from an untouched form: back to the card", "bytes", Value(frames.back_bytes),
       std::nullopt, "", 0},
  };
  table.notes.push_back("recovery: " + std::to_string(kWrites) +
                        " writes of a card with every field full (temporary, fsync, rename, "
                        "fsync of the folder)");
  table.notes.push_back("frames: medians of " + std::to_string(kEditRounds) +
                        " rounds; SIGHUP: median of " + std::to_string(kHangUps));
  velloran::bench::PrintTable(table);
  return 0;
}
