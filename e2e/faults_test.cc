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

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// --- What the files must hold --------------------------------------------------------------------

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

// --- A full disk ---------------------------------------------------------------------------------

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
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  const std::string filler = disk.File("FILLER.BIN");
  off_t filled = FillUp(filler);
  ASSERT_GT(filled, 0);

  TypeCardAndSave(s, "New Fire", "fire.crd");
  ConfirmOverwrite(s);
  ExpectSaveErrorThenForm(s, 61, "FIRE.CRD");
  DiscardCard(s);
  EXPECT_EQ(ReadFile(disk.File("FIRE.CRD")), old_card);
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")), old_index);
  EXPECT_EQ(Temporaries(disk.path()), std::vector<std::string>{});

  // One page free: the card file takes it, and the index record finds none.
  ASSERT_EQ(truncate(filler.c_str(), filled - page), 0);
  TypeCardAndSave(s, "Ice", "ice.crd");
  ExpectSaveErrorThenForm(s, 61, "ICE.CRD");
  DiscardCard(s);
  EXPECT_EQ(ReadFile(disk.File("ICE.CRD")), NameOnlyCard("Ice"));
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")), old_index);
  EXPECT_EQ(IndexProblems(ReadFile(disk.File("CARDS.IDX"))), "");
  EXPECT_EQ(Temporaries(disk.path()), std::vector<std::string>{});

  ASSERT_EQ(unlink(filler.c_str()), 0);
  TypeCardAndSave(s, "New Fire", "fire.crd");
  ConfirmOverwrite(s);
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  EXPECT_EQ(ReadFile(disk.File("FIRE.CRD")), NameOnlyCard("New Fire"));
  // The card's record replaced, in its place.
  EXPECT_EQ(ReadFile(disk.File("CARDS.IDX")),
            IndexRecord("fire.crd", NameOnlySummary("New Fire")) +
                old_index.substr(IndexRecord("fire.crd", NameOnlySummary("Old Fire")).size()));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- A read-only folder --------------------------------------------------------------------------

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
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    // The list and the viewer only read the index: a read-only one is listed and searched.
    s.Send("l");
    ASSERT_TRUE(s.WaitForScreenText("Press a key to continue")) << s.ScreenText();
    EXPECT_NE(s.ScreenText().find("Old Fire"), std::string::npos) << s.ScreenText();
    s.Send(" ");
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    s.Send("v");
    ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
    s.SendKeys({kEnter});
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    // An existing card fails before the question is asked; so does a new one.
    for (std::string_view file_name : {"fire.crd", "new.crd"}) {
      SCOPED_TRACE(file_name);
      TypeCardAndSave(s, "New Fire", file_name);
      ASSERT_TRUE(s.WaitForScreenText(ErrorLine(75))) << s.ScreenText();
      EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos);
      ExpectSaveErrorThenForm(s, 75, file_name == "fire.crd" ? "FIRE.CRD" : "NEW.CRD");
      DiscardCard(s);
    }
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  EXPECT_EQ(Snapshot(folder), before);
  if (!as_root) chmod(folder.c_str(), 0755);
}

// --- An index locked by another program ----------------------------------------------------------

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
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    LockHolder lock(s.File("CARDS.IDX"), c.hold);
    ASSERT_TRUE(lock.locked());
    auto locked_at = Clock::now();
    TypeCardAndSave(s, "Locked Out", "locked.crd");
    auto saved_at = Clock::now();
    if (c.saved) {
      ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
      EXPECT_GE(Clock::now() - locked_at, c.hold) << "did not wait for the lock";
      EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
                old_index + IndexRecord("locked.crd", NameOnlySummary("Locked Out")));
    } else {
      ExpectSaveErrorThenForm(s, 70, "LOCKED.CRD");
      DiscardCard(s);
      EXPECT_GE(Clock::now() - saved_at, Millis{1500}) << "gave up on the lock at once";
      EXPECT_LT(Clock::now() - locked_at, c.hold) << "the error came only once the lock went";
      EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), old_index);
    }
    // The index is made sure of before the card file is written: no card without its record.
    if (c.saved) {
      EXPECT_EQ(ReadFile(s.File("LOCKED.CRD")), NameOnlyCard("Locked Out"));
    } else {
      EXPECT_FALSE(FileExistsAt(s.File("LOCKED.CRD"))) << "a card was written without its record";
    }
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// --- An index that is a folder -------------------------------------------------------------------

// Each command that meets the index reports 75 and the menu carries on; the save meets the index
// before it writes the card file, so no card file is written that no record could point to.
TEST(FaultE2eTest, IndexThatIsAFolderIsReportedByEveryCommand) {
  PtySession s;
  ASSERT_EQ(mkdir(s.File("CARDS.IDX").c_str(), 0755), 0);
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  for (std::string_view command : {"l", "v"}) {
    SCOPED_TRACE(command);
    s.Send(command);
    ExpectErrorThenMenu(s, 75);
  }
  TypeCardAndSave(s, "Ember", "ember.crd");
  ExpectSaveErrorThenForm(s, 75, "EMBER.CRD");
  DiscardCard(s);
  EXPECT_FALSE(FileExistsAt(s.File("EMBER.CRD")));
  EXPECT_EQ(Listing(s.File("CARDS.IDX")), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(s.dir()), std::vector<std::string>{});
  // Still working: the same card saved again is refused again, and the menu still quits.
  TypeCardAndSave(s, "Ember", "ember.crd");
  ExpectSaveErrorThenForm(s, 75, "EMBER.CRD");
  DiscardCard(s);
  EXPECT_FALSE(FileExistsAt(s.File("EMBER.CRD")));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- Killed while saving -------------------------------------------------------------------------

// The keys of a run of saves typed ahead in one go: each opens the form, names the card, saves it
// under fire.crd and agrees to overwrite.
std::string SaveBurst(const std::vector<std::string>& names) {
  std::string keys;
  for (const std::string& name : names) {
    keys += "c" + name + std::string(kPgDn) + "fire.crd" + std::string(kCtrlS) + "y\r";
  }
  return keys;
}

// Index records of the bytes, as pairs of lines; empty for a malformed index.
std::vector<std::string> RecordSummaries(std::string_view index) {
  std::vector<std::string> lines;
  std::vector<std::string> summaries;
  if (!SplitCrlfLines(index, &lines)) return summaries;
  for (size_t i = 1; i < lines.size(); i += 2) summaries.push_back(lines[i]);
  return summaries;
}

// Rounds of saves typed ahead and a SIGKILL at a random moment among them. After each, the card
// file holds one whole card, the index only whole records, and the next start removes the
// temporary files of the killed writer, leaving a running copy's and anything else alone.
TEST(FaultE2eTest, KilledWhileSavingLosesNothingAndTheNextStartTidiesUp) {
  constexpr int kRounds = 30;
  constexpr int kSavesPerRound = 4;
  TempDir dir;
  const std::string card_path = dir.File("FIRE.CRD");
  const std::string index_path = dir.File("CARDS.IDX");
  WriteFile(card_path, NameOnlyCard("Old Fire"));
  WriteFile(index_path, IndexRecord("fire.crd", NameOnlySummary("Old Fire")));
  std::set<std::string> cards = {NameOnlyCard("Old Fire")};
  std::set<std::string> summaries = {NameOnlySummary("Old Fire")};
  // A temporary of a copy that is still running (this test), and a file that only looks alike.
  const std::string live = TemporaryName(getpid(), 1);
  const std::string lookalike = ".velloran-notes.txt";
  WriteFile(dir.File(live), "a save in progress");
  // A live writer holds a lock on its temporary.
  const int live_lock = open(dir.File(live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(live_lock, LOCK_EX), 0);
  WriteFile(dir.File(lookalike), "not ours");

  auto names_of_round = [&](int round) {
    std::vector<std::string> names;
    for (int k = 1; k <= kSavesPerRound; ++k) {
      names.push_back("Card " + std::to_string(round) + "-" + std::to_string(k));
      cards.insert(NameOnlyCard(names.back()));
      summaries.insert(NameOnlySummary(names.back()));
    }
    return names;
  };

  // Round 0 runs to the end, to learn how long a run of saves takes here.
  Millis burst_time{0};
  {
    PtySession s({.dir = dir.path()});
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    auto start = Clock::now();
    const std::vector<std::string> names = names_of_round(0);
    s.Send(SaveBurst(names));
    // Each save's record replaces the one before: the last save's alone is left.
    ASSERT_TRUE(s.WaitUntil([&] {
      return RecordSummaries(ReadFile(index_path)) ==
             std::vector<std::string>{NameOnlySummary(names.back())};
    })) << s.ScreenText();
    burst_time = std::chrono::duration_cast<Millis>(Clock::now() - start);
    ASSERT_TRUE(s.WaitForQuiet());
    s.Send("q");
    ASSERT_TRUE(s.WaitForExit().Is(0));
  }

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> delay_us(0, std::max<long>(1000, burst_time.count() * 1000));
  int stale_seen = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PtySession s({.dir = dir.path()});
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    // The start has removed what the killed copy before left, and nothing else.
    EXPECT_EQ(Temporaries(dir.path()), (std::vector<std::string>{live, lookalike}));
    s.Send(SaveBurst(names_of_round(round)));
    auto kill_at = Clock::now() + std::chrono::microseconds(delay_us(random));
    while (Clock::now() < kill_at) {
      s.Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    s.Signal(SIGKILL);
    ExitStatus status = s.WaitForExit();
    ASSERT_TRUE(status.ended);

    std::string card = ReadFile(card_path);
    EXPECT_TRUE(cards.contains(card)) << "card file: " << card;
    // Readers stop at a byte 26, behind which an append killed half-way leaves its lines.
    std::string index = ReadFile(index_path);
    index.resize(std::min(index.size(), index.find('\x1a')));
    ASSERT_EQ(IndexProblems(index), "");
    // One record of the card file, whole, whichever save it is of.
    EXPECT_EQ(RecordSummaries(index).size(), 1u) << index;
    for (const std::string& summary : RecordSummaries(index)) {
      EXPECT_TRUE(summaries.contains(summary)) << summary;
    }
    // What the killed writer left, plus one more that a kill before the rename would leave.
    std::vector<std::string> left = Temporaries(dir.path());
    stale_seen += static_cast<int>(left.size()) - 2;
    WriteFile(dir.File(TemporaryName(s.pid(), 99)), "half a card");
  }
  PtySession s({.dir = dir.path()});
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  EXPECT_EQ(Temporaries(dir.path()), (std::vector<std::string>{live, lookalike}));
  EXPECT_EQ(ReadFile(dir.File(live)), "a save in progress");
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  std::printf("[ figures  ] a run of %d saves took %lld ms; %d stale temporaries left by kills\n",
              kSavesPerRound, static_cast<long long>(burst_time.count()), stale_seen);
  close(live_lock);
}

// --- Terminating signals while typing ------------------------------------------------------------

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

// A card half typed, file name included, is never saved by a signal: no card file and no index
// record are written, only the recovery file that keeps the card for the next C.
TEST(FaultE2eTest, TerminatingSignalWhileTypingRestoresTheTerminalAndWritesNothing) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession s;
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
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
    EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{"VELLORAN.RECOVER"});
  }
}

// --- The terminal going away ---------------------------------------------------------------------

// Whether the process has the signal blocked, from the SigBlk mask of /proc/<pid>/status.
bool SignalBlocked(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("SigBlk:")) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
  }
  return false;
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

// With the hang-up signal blocked (a launcher may start a program so; the mask survives exec),
// only the dead terminal itself tells the program to go.
TEST(FaultE2eTest, TerminalGoingAwayEndsTheProgramPromptlyWithoutSpinning) {
  struct Case {
    const char* where;
    bool in_form;
    bool hangup_blocked;
  };
  const Case kCases[] = {{"at the menu", false, false},
                         {"in the card form", true, false},
                         {"in the card form, SIGHUP blocked", true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.where);
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    sigset_t old_mask;
    if (c.hangup_blocked) pthread_sigmask(SIG_BLOCK, &hangup, &old_mask);
    PtySession s;
    if (c.hangup_blocked) pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    ASSERT_EQ(SignalBlocked(s.pid(), SIGHUP), c.hangup_blocked);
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
    ASSERT_GE(ticks_before, 0);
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
    // The card typed in the form is kept for the next C; nothing else is written.
    EXPECT_EQ(Listing(s.dir()), c.in_form ? std::vector<std::string>{"VELLORAN.RECOVER"}
                                          : std::vector<std::string>{});
  }
}

// --- A storm of resizes while typing -------------------------------------------------------------

// The keys of a Land card: name, casting cost, type, the first text line and the file name.
std::vector<std::string_view> StormKeys() {
  std::vector<std::string_view> keys;
  auto type = [&](std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) keys.push_back(text.substr(i, 1));
  };
  type("Storm Rider of Winds");
  keys.push_back(kTab);
  type("3uu");
  keys.push_back(kTab);
  type("l");
  for (int i = 0; i < 5; ++i) keys.push_back(kTab);
  type("Tap: add one mana, twice.");
  keys.push_back(kPgDn);
  type("storm.crd");
  return keys;
}

// Every cell of the screen, its attribute and the cursor, for comparing two sessions.
std::string ScreenState(const PtySession& s) {
  std::string state = s.ScreenText();
  for (int row = 1; row <= s.rows(); ++row) {
    for (int col = 1; col <= s.cols(); ++col) state += std::to_string(s.AttrAt(row, col)) + ",";
    state += "\n";
  }
  return state + "cursor " + std::to_string(s.CursorRow()) + "," + std::to_string(s.CursorCol());
}

// Resizes land between and among the keys, to sizes large enough for the form (keys that arrive
// while the terminal is too small are dropped on purpose): no key is lost, and once the terminal
// is 80 x 25 again the form is exactly what a calm session shows.
TEST(FaultE2eTest, ResizeStormWhileTypingLosesNoKeyAndRedrawsTheForm) {
  struct Size {
    int rows;
    int cols;
  };
  const Size kSizes[] = {{26, 80}, {25, 80}, {30, 100}, {40, 120}, {25, 81}, {50, 132}, {25, 80}};
  const std::vector<std::string_view> keys = StormKeys();
  PtySession calm;
  PtySession storm;
  for (PtySession* s : {&calm, &storm}) {
    ASSERT_TRUE(MenuAt(*s, 1)) << s->ScreenText();
    s->Send("c");
    ASSERT_TRUE(s->WaitForText(1, 1, kFormTitle)) << s->ScreenText();
  }
  calm.SendKeys(keys, Millis{2});
  size_t resizes = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    storm.Send(keys[i]);
    for (size_t j = 0; j <= i % 3; ++j, ++resizes) {
      const Size& size = kSizes[resizes % std::size(kSizes)];
      storm.Resize(size.rows, size.cols);
    }
    if (i % 4 == 0) storm.Pump(Millis{1});
  }
  storm.Resize(25, 80);
  ASSERT_GE(resizes, 80u);
  for (PtySession* s : {&calm, &storm}) {
    ASSERT_TRUE(s->WaitForText(24, 22, "storm.crd")) << s->ScreenText();
    ASSERT_TRUE(s->WaitForQuiet(Millis{300}));
  }
  EXPECT_EQ(ScreenState(storm), ScreenState(calm));
  EXPECT_EQ(storm.TextAt(3, 15, 20), "Storm Rider of Winds");
  EXPECT_EQ(storm.TextAt(12, 4, 25), "Tap: add one mana, twice.");
  for (PtySession* s : {&calm, &storm}) {
    s->SendKeys({kCtrlS});
    ASSERT_TRUE(MenuAt(*s, 1)) << s->ScreenText();
    EXPECT_EQ(ReadFile(s->File("STORM.CRD")),
              "L\r\nStorm Rider of Winds\r\n3UU\r\nTap: add one mana, twice.\r\n");
    s->Send("q");
    EXPECT_TRUE(s->WaitForExit().Is(0));
  }
}

}  // namespace
}  // namespace velloran::e2e
