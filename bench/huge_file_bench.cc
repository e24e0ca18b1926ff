// How long a huge file keeps the user waiting: a 4 GB sparse file of NUL bytes, made with
// ftruncate, and a 1 GB one written out, each in a temporary folder and removed afterwards, read
// through the real binary in a pseudo-terminal, as CARDS.IDX for L and as a card file for V, each
// timed from the key to the screen settled. Prints figures; never fails on a number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using velloran::bench::FigureTable;
using velloran::e2e::Millis;
using velloran::e2e::PtyOptions;
using velloran::e2e::PtySession;
using velloran::e2e::TempDir;

constexpr off_t kSparseSize = off_t{4} << 30;
// Written out, so kept smaller: it takes real disk space while it lasts.
constexpr off_t kDenseSize = off_t{1} << 30;
// A read of the huge file gets this long before it counts as never settling.
constexpr Millis kHugeReadTimeout{180000};

constexpr const char* kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::optional<double> Value(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

// A file of size bytes, every one of them NUL: sparse (one ftruncate, all a hole, which a reader
// may skip without reading) or dense (written out, so every byte must be read and dropped).
bool MakeHugeFile(const std::string& path, off_t size, bool sparse) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool made = true;
  if (sparse) {
    made = ::ftruncate(fd, size) == 0;
  } else {
    const std::vector<char> zeros(size_t{1} << 20, '\0');
    for (off_t done = 0; made && done < size; done += static_cast<off_t>(zeros.size())) {
      made = ::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
    }
  }
  ::close(fd);
  return made;
}

struct HugeRead {
  double millis = -1;   // the key to the screen settled
  std::string outcome;  // what the screen settled on
};

// Waits until the screen shows one of the texts, then until the output pauses; the time from
// `since` to the moment the text appeared, and the row that shows it.
HugeRead Settle(PtySession& s, Clock::time_point since, const std::vector<std::string>& texts) {
  HugeRead read;
  std::string seen;
  bool shown = s.WaitUntil(
      [&] {
        std::string screen = s.ScreenText();
        for (const std::string& text : texts) {
          if (screen.find(text) != std::string::npos) {
            seen = text;
            return true;
          }
        }
        return false;
      },
      kHugeReadTimeout);
  if (!shown) {
    read.outcome = "never settled";
    return read;
  }
  read.millis = Ms(Clock::now() - since);
  s.WaitForQuiet();
  read.outcome = seen;
  for (int row = 1; row <= s.rows(); ++row) {
    if (s.RowText(row).find(seen) != std::string::npos) read.outcome = s.RowText(row);
  }
  return read;
}

// L with CARDS.IDX a run of NULs: one empty line, so no records.
HugeRead MeasureHugeIndex(off_t size, bool sparse) {
  TempDir dir;
  if (!MakeHugeFile(dir.File("CARDS.IDX"), size, sparse)) return {-1, "no such file made"};
  PtyOptions options;
  options.dir = dir.path();
  PtySession s(options);
  if (!s.WaitForText(1, 1, kMenuTitle) || !s.WaitForQuiet()) return {-1, "no menu"};
  auto start = Clock::now();
  s.Send("l");
  return Settle(s, start, {"Press a key to continue", "ERROR #"});
}

// V with a card file of NULs: the index names it, the search accepts it, and the Enter after the y
// is timed to the card on the form or the error report.
HugeRead MeasureHugeCard(off_t size, bool sparse) {
  TempDir dir;
  velloran::e2e::WriteFile(dir.File("CARDS.IDX"),
                           "big.crd\r\nBig" + std::string(18, ' ') + " - Unknown\r\n");
  if (!MakeHugeFile(dir.File("BIG.CRD"), size, sparse)) return {-1, "no such file made"};
  PtyOptions options;
  options.dir = dir.path();
  PtySession s(options);
  if (!s.WaitForText(1, 1, kMenuTitle) || !s.WaitForQuiet()) return {-1, "no menu"};
  s.Send("v");
  if (!s.WaitForScreenText("Enter full or partial name:")) return {-1, "no name prompt"};
  s.SendKeys({"b", "i", "g", "\r"}, Millis{5});
  if (!s.WaitForScreenText("Do you mean Big (y/N)?")) return {-1, "no question"};
  s.SendKeys({"y"}, Millis{5});
  s.WaitForQuiet();
  auto start = Clock::now();
  s.Send("\r");
  return Settle(s, start, {"(1/1)", "ERROR #", "was not found!"});
}

}  // namespace

int main() {
  struct Run {
    const char* what;
    off_t size;
    bool sparse;
    HugeRead index, card;
  };
  Run runs[] = {{"4 GB sparse", kSparseSize, true, {}, {}},
                {"1 GB written", kDenseSize, false, {}, {}}};
  FigureTable table{"Files: huge files of NUL bytes", "velloran", "-", {}, {}};
  for (Run& run : runs) {
    run.index = MeasureHugeIndex(run.size, run.sparse);
    run.card = MeasureHugeCard(run.size, run.sparse);
    const std::string what = run.what;
    const char* target = run.sparse ? "< 3000" : "";
    table.rows.push_back({"L, CARDS.IDX of " + what + " NULs: key to screen settled", "ms",
                          Value(run.index.millis), std::nullopt, target, 0});
    table.rows.push_back({"V, card file of " + what + " NULs: key to screen settled", "ms",
                          Value(run.card.millis), std::nullopt, target, 0});
    table.notes.push_back(what + ": L settled on \"" + run.index.outcome + "\", V on \"" +
                          run.card.outcome + "\"");
  }
  table.notes.push_back("a sparse file's holes may be skipped unread; a written one is read whole");
  velloran::bench::PrintTable(table);
  return 0;
}
