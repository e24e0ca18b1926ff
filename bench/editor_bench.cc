// What the card form costs at the terminal, on the real binary in a pseudo-terminal: bytes for the
// first frame of the empty form, per character typed into the name field and per move to the next
// field with Down, and the time from Ctrl+S to the redrawn menu. Measured on a terminal with
// back-colour erase (TERM=xterm-256color) and on one without (TERM=screen, where every cell is
// written out), and set against `dialog --form` with twenty fields of the same widths under the
// same two types when dialog is installed. Prints figures; never fails on one.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;
using velloran::bench::PtyProgram;
using velloran::e2e::PtySession;
namespace e2e = velloran::e2e;

constexpr int kTypedChars = 20;
constexpr int kMoves = 19;  // field 1 to field 20
constexpr int kSaveRuns = 10;

constexpr const char* kMenuLast = "Q)uit Velloran Card Creator v1.0";

// The terminal types measured: with back-colour erase and without.
constexpr const char* kBce = "xterm-256color";
constexpr const char* kNoBce = "screen";

PtyProgram Ours(const char* term) {
  PtyProgram p;
  p.name = "velloran";
  p.options.term = term;
  p.frame_complete = [](const PtySession& s) { return s.RowText(6) == kMenuLast; };
  return p;
}

bool FormComplete(const PtySession& s) {
  return s.RowText(24).rfind("Filename to save to:", 0) == 0 && s.CursorRow() == 3 &&
         s.CursorCol() == 15;
}

PtyProgram Dialog(const std::string& binary, const char* term) {
  struct Field {
    std::string label;
    int width;
  };
  std::vector<Field> fields = {{"Name of Card:", 30}, {"Casting Cost:", 8}, {"Card Type:", 2},
                               {"Summon:", 15},       {"Power:", 2},        {"Toughness:", 2},
                               {"Enchant:", 15}};
  for (int n = 1; n <= 12; ++n) fields.push_back({std::to_string(n) + ":", 70});
  fields.push_back({"Filename to save to:", 12});
  PtyProgram p;
  p.name = "dialog";
  p.options.binary = binary;
  p.options.term = term;
  // Height 0 lets dialog size the box to the screen; the form scrolls what does not fit.
  p.options.args = {"--form", "Create Card", "0", "80", "20"};
  int row = 1;
  for (const Field& f : fields) {
    for (const std::string& arg :
         {f.label, std::to_string(row), std::string("1"), std::string(), std::to_string(row),
          std::to_string(f.label.size() + 2), std::to_string(f.width), std::to_string(f.width)}) {
      p.options.args.push_back(arg);
    }
    ++row;
  }
  p.frame_complete = [](const PtySession& s) {
    std::string screen = s.ScreenText();
    return screen.find("Name of Card:") != std::string::npos &&
           screen.find("Cancel") != std::string::npos;
  };
  return p;
}

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

struct Figures {
  double first_frame = -1;
  double per_char = -1;
  double per_move = -1;
  double save_ms = -1;
  bool application_keys = false;  // the program asked for application cursor keys
  bool ended = false;             // the program had ended after the keys
};

// Opens the form from the menu of a session at rest; gives the bytes that took, or -1.
double OpenForm(PtySession& s) {
  s.WaitForQuiet();
  s.Mark();
  s.Send("c");
  if (!s.WaitUntil([&] { return FormComplete(s); })) return -1;
  s.WaitForQuiet();
  return static_cast<double>(s.BytesSinceMark());
}

// From the file name field: types a new name, presses Ctrl+S and times the menu's return.
double TimeSave(PtySession& s, int round) {
  for (char ch : "bench" + std::to_string(round) + ".crd") {
    s.Send(std::string(1, ch));
  }
  s.WaitForQuiet();
  auto start = std::chrono::steady_clock::now();
  s.Send(e2e::kCtrlS);
  if (!s.WaitUntil([&] { return s.RowText(6) == kMenuLast; })) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

Figures MeasureOurs(const char* term) {
  Figures f;
  PtyProgram program = Ours(term);
  PtySession s(program.options);
  if (!velloran::bench::WaitForFirstFrame(program, s)) return f;
  f.first_frame = OpenForm(s);
  if (f.first_frame < 0) return f;
  f.per_char = velloran::bench::BytesPerKey(s, "a", kTypedChars);
  f.application_keys = s.CursorKeysApplication();
  f.per_move = velloran::bench::BytesPerKey(s, e2e::kDown, kMoves);
  f.ended = !s.Running();
  int round = 0;
  f.save_ms = velloran::bench::MedianOf(kSaveRuns, [&] {
    if (round > 0) {
      if (OpenForm(s) < 0) return -1.0;
      s.Send(e2e::kPgDn);
    }
    return TimeSave(s, round++);
  });
  s.Send("q");
  s.WaitForExit();
  return f;
}

Figures MeasureDialog(const std::string& binary, const char* term) {
  Figures f;
  PtyProgram program = Dialog(binary, term);
  velloran::bench::FirstFrame first = velloran::bench::MeasureFirstFrame(program);
  if (!first.ok) return f;
  f.first_frame = static_cast<double>(first.bytes);
  PtySession s(program.options);
  if (!velloran::bench::WaitForFirstFrame(program, s)) return f;
  f.per_char = velloran::bench::BytesPerKey(s, "a", kTypedChars);
  f.application_keys = s.CursorKeysApplication();
  f.per_move = velloran::bench::BytesPerKey(s, e2e::kDown, kMoves);
  f.ended = !s.Running();
  s.Send(e2e::kEsc);
  s.WaitForExit();
  return f;
}

}  // namespace

int main() {
  std::string dialog = velloran::bench::FindProgram("dialog");
  Figures ours = MeasureOurs(kBce);
  Figures theirs = dialog.empty() ? Figures{} : MeasureDialog(dialog, kBce);
  Figures ours_no_bce = MeasureOurs(kNoBce);
  Figures theirs_no_bce = dialog.empty() ? Figures{} : MeasureDialog(dialog, kNoBce);

  FigureTable table;
  table.title = "Card form, 80x25 pty (velloran vs dialog --form, 20 fields)";
  table.ours_name = "velloran";
  table.theirs_name = "dialog";
  auto row = [&](const char* figure, const char* unit, double a, double b, const char* target,
                 int decimals) {
    table.rows.push_back(FigureRow{figure, unit, Value(a), Value(b), target, decimals});
  };
  row("first frame of the empty form, bce", "bytes", ours.first_frame, theirs.first_frame,
      "<= 1,200", 0);
  row("first frame of the empty form, no bce", "bytes", ours_no_bce.first_frame,
      theirs_no_bce.first_frame, "<= 2,600", 0);
  row("typed character, name field (mean of 20), bce", "bytes", ours.per_char, theirs.per_char,
      "<= 3", 1);
  row("typed character, name field (mean of 20), no bce", "bytes", ours_no_bce.per_char,
      theirs_no_bce.per_char, "<= 3", 1);
  row("Down to the next field (mean of 19), bce", "bytes", ours.per_move, theirs.per_move, "<= 16",
      1);
  row("Down to the next field (mean of 19), no bce", "bytes", ours_no_bce.per_move,
      theirs_no_bce.per_move, "<= 16", 1);
  row("Ctrl+S to the redrawn menu, median of 10", "ms", ours.save_ms, -1, "", 2);
  if (dialog.empty()) table.notes.push_back("dialog is not installed: its column is empty");
  // Keys go as a real terminal sends them in the mode each program set, and a program that ended
  // during them has no figure: its output was its way out, not what the keys cost.
  for (const auto& [name, f] :
       {std::pair{"velloran", ours}, std::pair{"velloran, no bce", ours_no_bce},
        std::pair{"dialog", theirs}, std::pair{"dialog, no bce", theirs_no_bce}}) {
    if (f.first_frame < 0) continue;
    table.notes.push_back(
        std::string(name) + ": Down sent as " +
        (f.application_keys ? "ESC O B (it asked for application cursor keys)" : "ESC [ B") +
        (f.ended ? "; it had ENDED after the keys, its figures are left out"
                 : "; still running after the keys"));
  }
  table.notes.push_back(
      "our first frame replaces the menu (C pressed); dialog's is its whole start-up output");
  table.notes.push_back("dialog shows 17 of the 20 fields at once and scrolls the rest");
  table.notes.push_back(std::string("bce: TERM=") + kBce + "; no bce: TERM=" + kNoBce);
  velloran::bench::PrintTable(table);
  return 0;
}
