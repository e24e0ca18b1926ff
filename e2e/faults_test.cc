// Faults a user can meet, met by the real binary in a pseudo-terminal: a full disk, a read-only
// folder, an index that is a folder, an index locked by another program, the program killed in
// the middle of saving, terminating signals while typing, a storm of resizes and the terminal
// going away. Whatever happens, no card and no index record may be lost or half-written: a card
// file holds its old or its new content, and CARDS.IDX holds whole two-line records only.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";
constexpr std::string_view kFormTitle = "Create Card";
constexpr std::string_view kTemporaryPrefix = ".velloran-";

std::string ErrorLine(int number) {
  return "ERROR #" + std::to_string(number) + " encountered. Aborting command.";
}

// --- Driving the program ----------------------------------------------------------------------

bool MenuAt(PtySession& s, int row) { return s.WaitForText(row, 1, kMenuTitle); }

// Types text one key at a time, as a user does.
void Type(PtySession& s, std::string_view text) {
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < text.size(); ++i) keys.push_back(text.substr(i, 1));
  s.SendKeys(keys, Millis{3});
}

// From the menu: C, the card's name in field 1, PgDn to the file name, that name, then Ctrl+S.
// Leaves the outcome (menu, question or error report) to the caller.
void TypeCardAndSave(PtySession& s, std::string_view name, std::string_view file_name) {
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }));
  Type(s, name);
  s.SendKeys({kPgDn});
  Type(s, file_name);
  s.SendKeys({kCtrlS});
}

// Answers the overwrite question with y. (Screen rows drop trailing blanks, so the prompt is
// looked for without its own.)
void ConfirmOverwrite(PtySession& s) {
  ASSERT_TRUE(s.WaitForScreenText("found. Overwrite (y/N)?")) << s.ScreenText();
  s.Send("y");
  s.SendKeys({kEnter});
}

// Waits for the error report of `number`, then a key brings back the menu on a cleared screen.
void ExpectErrorThenMenu(PtySession& s, int number) {
  ASSERT_TRUE(s.WaitForScreenText(ErrorLine(number))) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
}

// --- What the files must hold -----------------------------------------------------------------

// A card typed with only its name: blank type code and casting cost, no text lines.
std::string NameOnlyCard(std::string_view name) { return "\r\n" + std::string(name) + "\r\n\r\n"; }

// The summary line of a card typed with only its name: padded name and "Unknown".
std::string NameOnlySummary(std::string_view name) {
  std::string padded(name.substr(0, 20));
  if (padded.size() < 20) padded.resize(21, ' ');
  return padded + " - Unknown";
}

std::string IndexRecord(std::string_view file_name, std::string_view summary) {
  return std::string(file_name) + "\r\n" + std::string(summary) + "\r\n";
}

// The lines of a file in which every line ends in CR LF; false when one does not.
bool SplitCrlfLines(std::string_view bytes, std::vector<std::string>* lines) {
  lines->clear();
  while (!bytes.empty()) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string line(bytes.substr(0, end));
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    bytes.remove_prefix(end + 2);
  }
  return true;
}

// Empty when the index holds whole, well-formed records only: an even number of CR LF lines, each
// pair a file name and a summary line with " - " where the padded name ends.
std::string IndexProblems(std::string_view bytes) {
  std::vector<std::string> lines;
  if (!SplitCrlfLines(bytes, &lines)) return "a line without CR LF (a half-written record)";
  if (lines.size() % 2 != 0) return "an odd number of lines: " + std::to_string(lines.size());
  for (size_t i = 0; i < lines.size(); i += 2) {
    const std::string& name = lines[i];
    const std::string& summary = lines[i + 1];
    bool dash_at_21 = summary.size() >= 24 && summary.compare(21, 3, " - ") == 0;
    bool dash_at_20 = summary.size() >= 23 && summary.compare(20, 3, " - ") == 0;
    if (name.empty() || !(dash_at_20 || dash_at_21)) {
      return "record " + std::to_string(i / 2 + 1) + " malformed: '" + name + "' / '" + summary +
             "'";
    }
  }
  return "";
}

// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Listing(folder)) {
    if (name.starts_with(kTemporaryPrefix)) found.push_back(name);
  }
  return found;
}

// Every name in a folder with its content, for "nothing changed" checks.
std::string Snapshot(const std::string& folder) {
  std::string all;
  for (const std::string& name : Listing(folder)) {
    all += name + ":" + ReadFile(folder + "/" + name) + "\n";
  }
  return all;
}

// --- An index that is a folder -------------------------------------------------------------

// Each command that meets the index reports 75 and the menu carries on; the save's card file is
// written before the index is reached, so it stays written.
TEST(FaultE2eTest, IndexThatIsAFolderIsReportedByEveryCommand) {
  PtySession s;
  ASSERT_EQ(mkdir(s.File("CARDS.IDX").c_str(), 0755), 0);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  for (std::string_view command : {"l", "v"}) {
    SCOPED_TRACE(command);
    s.Send(command);
    ExpectErrorThenMenu(s, 75);
  }
  TypeCardAndSave(s, "Ember", "ember.crd");
  ExpectErrorThenMenu(s, 75);
  EXPECT_EQ(ReadFile(s.File("EMBER.CRD")), NameOnlyCard("Ember"));
  EXPECT_EQ(Listing(s.File("CARDS.IDX")), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(s.dir()), std::vector<std::string>{});
  // Still working: the same card saved again asks the question, and the menu still quits.
  TypeCardAndSave(s, "Ember", "ember.crd");
  ConfirmOverwrite(s);
  ExpectErrorThenMenu(s, 75);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- Terminating signals while typing -------------------------------------------------------

void ExpectRestored(const PtySession& s) {
  EXPECT_EQ(s.RestoreProblems(), "");
  const std::string& raw = s.RawOutput();
  size_t entered = raw.rfind("\x1b[?1049h");
  ASSERT_NE(entered, std::string::npos) << "the alternate screen was never used";
  size_t left = raw.find("\x1b[?1049l", entered);
  EXPECT_NE(left, std::string::npos) << "the alternate screen was not left";
  // The modes go back before the screen does: colours, cursor shape, cursor shown.
  for (std::string_view reset : {"\x1b[0m", "\x1b[0 q", "\x1b[?25h"}) {
    size_t at = raw.rfind(reset);
    EXPECT_TRUE(at != std::string::npos && at > entered && at < left)
        << "no " << reset.substr(1) << " on the way out";
  }
}

// A card half typed, file name included, is never saved by a signal: nothing at all is written.
TEST(FaultE2eTest, TerminatingSignalWhileTypingRestoresTheTerminalAndWritesNothing) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession s;
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    s.Send("c");
    ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
    s.SendKeys({kPgDn});
    Type(s, "half.crd");
    s.SendKeys({kPgUp, kIns});
    Type(s, "Half a Ca");
    ASSERT_TRUE(s.WaitForText(3, 15, "Half a Ca")) << s.ScreenText();
    ASSERT_EQ(s.GetCursorShape(), PtySession::CursorShape::kBlock);
    s.Signal(signal);
    ExitStatus status = s.WaitForExit(Millis{2000});
    ASSERT_TRUE(status.ended) << "still running 2 s after the signal";
    EXPECT_TRUE(status.exited || status.signal == signal) << status.Describe();
    ExpectRestored(s);
    EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{});
  }
}

// --- The terminal going away ----------------------------------------------------------------

// User plus system CPU time of a process in clock ticks, readable until it is reaped.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Waits until the child has ended, without reaping it, so its CPU time can still be read.
bool EndedWithin(pid_t pid, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{5});
  }
}

TEST(FaultE2eTest, TerminalGoingAwayEndsTheProgramPromptlyWithoutSpinning) {
  struct Case {
    const char* where;
    bool in_form;
  };
  const Case kCases[] = {{"at the menu", false}, {"in the card form", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.where);
    PtySession s;
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    if (c.in_form) {
      s.Send("c");
      ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
      Type(s, "Lost Card");
      s.SendKeys({kPgDn});
      Type(s, "lost.crd");
      ASSERT_TRUE(s.WaitForText(24, 22, "lost.crd")) << s.ScreenText();
    }
    ASSERT_TRUE(s.WaitForQuiet());
    long ticks_before = CpuTicks(s.pid());
    auto closed = Clock::now();
    s.CloseMaster();
    ASSERT_TRUE(EndedWithin(s.pid(), Millis{1000})) << "still running 1 s after the terminal went";
    long ticks_spent = CpuTicks(s.pid()) - ticks_before;
    auto took = std::chrono::duration_cast<Millis>(Clock::now() - closed);
    ExitStatus status = s.WaitForExit(Millis{1000});
    ASSERT_TRUE(status.ended);
    EXPECT_TRUE(status.exited || status.signal == SIGHUP) << status.Describe();
    // A spinning process would burn about one tick per 10 ms of the wait.
    EXPECT_LE(ticks_spent * 1000 / sysconf(_SC_CLK_TCK), 100)
        << "CPU ms after the terminal went, in " << took.count() << " ms";
    EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velloran::e2e
