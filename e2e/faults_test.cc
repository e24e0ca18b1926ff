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

// A tmpfs of its own in a fresh folder, for a disk that really fills up or really refuses writes.
// Mounting needs root (and a system that lets us); when it cannot be had, mounted() is false and
// why_not() says why. Unmounted when the object goes.
class SmallDisk {
 public:
  explicit SmallDisk(const char* options) : path_(base_.File("disk")) {
    mkdir(path_.c_str(), 0755);
    if (geteuid() != 0) {
      why_not_ = "mounting a tmpfs needs root";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
      why_not_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  bool RemountReadOnly() {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempDir base_;
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

// Writes one file until the disk refuses another byte; gives its size.
off_t FillUp(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  std::string block(4096, 'x');
  off_t size = 0;
  for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
  close(fd);
  return size;
}

// A child process that holds flock(LOCK_EX) on a file for a while, as another program would.
class LockHolder {
 public:
  LockHolder(const std::string& path, Millis hold) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      char c = 'L';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      timespec ts{static_cast<time_t>(hold.count() / 1000),
                  static_cast<long>(hold.count() % 1000) * 1000000};
      while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    char c;
    locked_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// --- A full disk ----------------------------------------------------------------------------

// The disk full while the card file is written (the old card stays), then with room for the card
// file but not for its index record (the record's first bytes fit and the rest does not: the
// index is cut back to its old length), then with room again.
TEST(FaultE2eTest, FullDiskReportsErrorAndKeepsCardsAndIndexWhole) {
  SmallDisk disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why_not();
  const long page = sysconf(_SC_PAGESIZE);
  const std::string old_card = NameOnlyCard("Old Fire");
  std::string old_index = IndexRecord("fire.crd", NameOnlySummary("Old Fire"));
  // Old records up to just short of a page, so the next record crosses into a page of its own.
  for (int n = 1;; ++n) {
    std::string record =
        IndexRecord("c" + std::to_string(n) + ".crd", NameOnlySummary("Card " + std::to_string(n)));
    if (static_cast<long>(old_index.size() + record.size()) >= page) break;
    old_index += record;
  }
  const std::string ice_record = IndexRecord("ice.crd", NameOnlySummary("Ice"));
  ASSERT_GT(static_cast<long>(old_index.size() + ice_record.size()), page);
  WriteFile(disk.File("FIRE.CRD"), old_card);
  WriteFile(disk.File("CARDS.IDX"), old_index);
  PtySession s({.dir = disk.path()});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  const std::string filler = disk.File("FILLER.BIN");
  off_t filled = FillUp(filler);
  ASSERT_GT(filled, 0);

  TypeCardAndSave(s, "New Fire", "fire.crd");
  ConfirmOverwrite(s);
  ExpectErrorThenMenu(s, 61);
  EXPECT_EQ(ReadFile(disk.File("FIRE.CRD")), old_card);
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")), old_index);
  EXPECT_EQ(Temporaries(disk.path()), std::vector<std::string>{});

  // One page free: the card file takes it, and the index record finds none.
  ASSERT_EQ(truncate(filler.c_str(), filled - page), 0);
  TypeCardAndSave(s, "Ice", "ice.crd");
  ExpectErrorThenMenu(s, 61);
  EXPECT_EQ(ReadFile(disk.File("ICE.CRD")), NameOnlyCard("Ice"));
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")), old_index);
  EXPECT_EQ(IndexProblems(ReadFile(disk.File("CARDS.IDX"))), "");
  EXPECT_EQ(Temporaries(disk.path()), std::vector<std::string>{});

  ASSERT_EQ(unlink(filler.c_str()), 0);
  TypeCardAndSave(s, "New Fire", "fire.crd");
  ConfirmOverwrite(s);
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  EXPECT_EQ(ReadFile(disk.File("FIRE.CRD")), NameOnlyCard("New Fire"));
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")),
            old_index + IndexRecord("fire.crd", NameOnlySummary("New Fire")));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- A read-only folder ---------------------------------------------------------------------

// As root permissions stop nothing, so the folder is a tmpfs remounted read-only; otherwise the
// folder and its files lose their write permission.
TEST(FaultE2eTest, ReadOnlyFolderReportsErrorsAndChangesNothing) {
  SmallDisk disk("size=256k");
  TempDir plain;
  const bool as_root = geteuid() == 0;
  if (as_root && !disk.mounted()) GTEST_SKIP() << "no read-only folder as root: " << disk.why_not();
  const std::string folder = as_root ? disk.path() : plain.path();
  WriteFile(folder + "/FIRE.CRD", NameOnlyCard("Old Fire"));
  WriteFile(folder + "/CARDS.IDX", IndexRecord("fire.crd", NameOnlySummary("Old Fire")));
  if (as_root) {
    ASSERT_TRUE(disk.RemountReadOnly()) << std::strerror(errno);
  } else {
    for (std::string_view name : {"FIRE.CRD", "CARDS.IDX"}) {
      chmod((folder + "/" + std::string(name)).c_str(), 0444);
    }
    chmod(folder.c_str(), 0555);
  }
  const std::string before = Snapshot(folder);
  {
    PtySession s({.dir = folder});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    // The list and the viewer test the index by opening it for appending.
    for (std::string_view command : {"l", "v"}) {
      SCOPED_TRACE(command);
      s.Send(command);
      ExpectErrorThenMenu(s, 75);
    }
    // An existing card fails before the question is asked; so does a new one.
    for (std::string_view file_name : {"fire.crd", "new.crd"}) {
      SCOPED_TRACE(file_name);
      TypeCardAndSave(s, "New Fire", file_name);
      ExpectErrorThenMenu(s, 75);
      EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos);
    }
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  EXPECT_EQ(Snapshot(folder), before);
  if (!as_root) chmod(folder.c_str(), 0755);
}

// --- An index locked by another program -----------------------------------------------------

// The save waits on the lock; a holder that keeps the index standing still past the wait gets
// error 70 and no part of a record, one that lets go within the wait sees the record land whole.
TEST(FaultE2eTest, LockedIndexWaitsThenReportsOrAppendsWhole) {
  struct Case {
    const char* what;
    Millis hold;
    bool saved;
  };
  const Case kCases[] = {{"held past the wait", Millis{4000}, false},
                         {"released within the wait", Millis{700}, true}};
  const std::string old_index = IndexRecord("old.crd", NameOnlySummary("Old"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PtySession s;
    WriteFile(s.File("CARDS.IDX"), old_index);
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    LockHolder lock(s.File("CARDS.IDX"), c.hold);
    ASSERT_TRUE(lock.locked());
    auto locked_at = Clock::now();
    TypeCardAndSave(s, "Locked Out", "locked.crd");
    auto saved_at = Clock::now();
    if (c.saved) {
      ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
      EXPECT_GE(Clock::now() - locked_at, c.hold) << "did not wait for the lock";
      EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
                old_index + IndexRecord("locked.crd", NameOnlySummary("Locked Out")));
    } else {
      ExpectErrorThenMenu(s, 70);
      EXPECT_GE(Clock::now() - saved_at, Millis{1500}) << "gave up on the lock at once";
      EXPECT_LT(Clock::now() - locked_at, c.hold) << "the error came only once the lock went";
      EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), old_index);
    }
    // The card file is written before the index is touched.
    EXPECT_EQ(ReadFile(s.File("LOCKED.CRD")), NameOnlyCard("Locked Out"));
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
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
