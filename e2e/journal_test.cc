// Overwrites in place through the real binary: a card with a second hard link, or a folder where
// the user may not create files, is rewritten in place through a rollback journal. A writer killed
// at any moment leaves the old card or the new one, whole, once the next start has rolled back; two
// copies saving over one card take turns; a card in a team folder keeps its owner, group, ACL and
// extended attributes whoever saves it; an index the save cannot use means no card file; and a
// live writer in another PID namespace keeps its temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t kNobody = 65534;

// The first program of that name in the usual places; "" when there is none.
std::string ProgramPath(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The journals ("*.jnl" of ours) in a folder.
std::vector<std::string> Journals(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Temporaries(folder)) {
    if (name.ends_with(".jnl")) found.push_back(name);
  }
  return found;
}

// The keys of one save typed ahead: C, the name, PgDn, the file name, Ctrl+S and y to overwrite.
std::string SaveKeys(std::string_view name) {
  return "c" + std::string(name) + std::string(kPgDn) + "fire.crd" + std::string(kCtrlS) + "y\r";
}

// Names of several lengths, so that two cards mixed in one file cannot look like either.
std::string CardName(int n) {
  return "Card " + std::to_string(n) + std::string(static_cast<size_t>(n * 7 % 17), '+');
}

// The number of CR LF lines of an index, or -1 when its last line is cut.
int IndexLines(const std::string& bytes) {
  int lines = 0;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ++lines;
  }
  return start == bytes.size() ? lines : -1;
}

// --- SIGKILL at random moments of an in-place overwrite ------------------------------------------

struct KillCase {
  const char* name;
  bool unprivileged;  // run as nobody in a folder nobody may not create files in
  int runs;
};

class KilledInPlaceTest : public ::testing::TestWithParam<KillCase> {};

// Each run starts the program (whose start rolls back what the kill before left), checks the card,
// types a save over it and kills the program at a random moment of it. The card is always the one
// before the run or the run's new one, whole, and so is its other link; no journal outlives the
// next start; the index holds whole records.
TEST_P(KilledInPlaceTest, TheCardIsAlwaysTheOldOrTheNewOneWhole) {
  const KillCase& c = GetParam();
  const bool as_root = geteuid() == 0;
  const std::string setpriv = ProgramPath("setpriv");
  if (c.unprivileged && (!as_root || setpriv.empty())) {
    GTEST_SKIP() << "running as nobody needs root and setpriv(1)";
  }
  SharedBinary binary;
  TempDir base;
  chmod(base.path().c_str(), 0755);
  const std::string folder = base.File("cards");
  const std::string state = base.File("state");
  const std::string card = folder + "/FIRE.CRD";
  const std::string index = folder + "/CARDS.IDX";
  const std::string other = base.File("other/SAME.CRD");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  WriteFile(card, NameOnlyCard(CardName(0)));
  WriteFile(index, IndexRecord("fire.crd", NameOnlySummary(CardName(0))));
  PtyOptions options;
  options.dir = folder;
  options.binary = binary.path();
  options.env = {"XDG_STATE_HOME=" + state};
  if (c.unprivileged) {
    for (const std::string& path : {card, index, state}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    options.binary = setpriv;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary.path()};
  } else {
    ASSERT_EQ(mkdir(base.File("other").c_str(), 0755), 0);
    ASSERT_EQ(link(card.c_str(), other.c_str()), 0);
  }
  auto check_files = [&](const std::set<std::string>& allowed, std::string* now) {
    *now = ReadFile(card);
    EXPECT_TRUE(allowed.contains(*now)) << "card file: " << *now;
    if (!c.unprivileged) {
      EXPECT_EQ(ReadFile(other), *now) << "the other link differs";
    }
    EXPECT_EQ(Journals(folder), std::vector<std::string>{});
    EXPECT_EQ(Journals(state + "/velloran"), std::vector<std::string>{});
    std::string bytes = ReadFile(index);
    bytes.resize(std::min(bytes.size(), bytes.find('\x1a')));
    EXPECT_GE(IndexLines(bytes), 0) << "a record cut: " << bytes;
    EXPECT_EQ(IndexLines(bytes) % 2, 0) << bytes;
  };

  // Run 0 saves to the end, to learn how long a save takes here.
  Millis save_time{0};
  {
    PtySession s(options);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    auto start = Clock::now();
    s.Send(SaveKeys(CardName(1)));
    ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(card) == NameOnlyCard(CardName(1)); }))
        << s.ScreenText();
    ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
    save_time = std::chrono::duration_cast<Millis>(Clock::now() - start);
    s.Send("q");
    ASSERT_TRUE(s.WaitForExit().Is(0));
  }
  struct stat first;
  ASSERT_EQ(stat(card.c_str(), &first), 0);

  std::mt19937 random(20261225);
  std::uniform_int_distribution<long> delay_us(0, std::max<long>(2000, save_time.count() * 1200));
  std::set<std::string> allowed = {NameOnlyCard(CardName(1))};
  int journals_left = 0, old_kept = 0, new_kept = 0;
  for (int run = 2; run <= c.runs + 1; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    PtySession s(options);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    std::string now;
    check_files(allowed, &now);
    if (run > 2) (now == NameOnlyCard(CardName(run - 1)) ? new_kept : old_kept)++;
    allowed = {now, NameOnlyCard(CardName(run))};
    s.Send(SaveKeys(CardName(run)));
    auto kill_at = Clock::now() + std::chrono::microseconds(delay_us(random));
    while (Clock::now() < kill_at) std::this_thread::sleep_for(std::chrono::microseconds(50));
    s.Signal(SIGKILL);
    ASSERT_TRUE(s.WaitForExit().ended);
    journals_left +=
        static_cast<int>(Journals(folder).size() + Journals(state + "/velloran").size());
  }
  {
    PtySession s(options);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    std::string now;
    check_files(allowed, &now);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  struct stat last;
  ASSERT_EQ(stat(card.c_str(), &last), 0);
  EXPECT_EQ(last.st_ino, first.st_ino) << "the card was not rewritten in place";
  std::printf(
      "[ figures  ] %s: a save takes %lld ms; %d kills; %d left a journal to roll back; "
      "the next start found the old card %d times, the new one %d times\n",
      c.name, static_cast<long long>(save_time.count()), c.runs, journals_left, old_kept, new_kept);
}

const KillCase kKillCases[] = {
    {"TwoHardLinks", false, 100},
    {"UnprivilegedInAFolderWithoutCreatePermission", true, 100},
};

INSTANTIATE_TEST_SUITE_P(JournalE2e, KilledInPlaceTest, ::testing::ValuesIn(kKillCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Two copies over one hard-linked card --------------------------------------------------------

// Two copies in one folder each save three cards over the same hard-linked card at once; after
// each of 40 runs the card is one whole card of those saved, its link the same, and the index
// holds every record whole.
TEST(JournalE2eTest, TwoCopiesOverwritingOneHardLinkedCardNeverMixTwoCards) {
  constexpr int kRuns = 40;
  constexpr int kSavesEach = 3;
  TempDir dir;
  const std::string card = dir.File("FIRE.CRD");
  const std::string link_path = dir.File("SAME.CRD");
  const std::string index = dir.File("CARDS.IDX");
  WriteFile(card, NameOnlyCard("Old"));
  ASSERT_EQ(link(card.c_str(), link_path.c_str()), 0);
  std::set<std::string> seen;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    PtySession a({.dir = dir.path()});
    PtySession b({.dir = dir.path()});
    ASSERT_TRUE(MenuAt(a, 1)) << a.ScreenText();
    ASSERT_TRUE(MenuAt(b, 1)) << b.ScreenText();
    std::set<std::string> cards;
    std::string keys_a, keys_b;
    for (int k = 0; k < kSavesEach; ++k) {
      int n = run * 100 + k;
      keys_a += SaveKeys(CardName(n));
      keys_b += SaveKeys(CardName(n + 50));
      cards.insert(NameOnlyCard(CardName(n)));
      cards.insert(NameOnlyCard(CardName(n + 50)));
    }
    a.Send(keys_a);
    b.Send(keys_b);
    // Every save replaces the card's one record, so the saves are over when both copies are quiet.
    ASSERT_TRUE(a.WaitForQuiet(Millis{1000}, Millis{30000}));
    ASSERT_TRUE(b.WaitForQuiet(Millis{1000}, Millis{30000}));
    EXPECT_EQ(IndexLines(ReadFile(index)), 2);
    const std::string now = ReadFile(card);
    EXPECT_TRUE(cards.contains(now)) << "card file: " << now;
    EXPECT_EQ(ReadFile(link_path), now);
    seen.insert(now);
    a.Send("q");
    b.Send("q");
    EXPECT_TRUE(a.WaitForExit().Is(0));
    EXPECT_TRUE(b.WaitForExit().Is(0));
  }
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  std::printf("[ figures  ] %d runs of two copies x %d saves: %zu different last cards\n", kRuns,
              kSavesEach, seen.size());
}

// --- Group, ACL and extended attributes ----------------------------------------------------------

std::string Command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Owner, group, mode, the ACL and the user.* attributes of a file, as one text.
std::string Attributes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
         std::to_string(st.st_mode & 07777) + "\n" + Command("getfacl -cn '" + path + "' 2>&1") +
         Command("getfattr -d -m '^user\\.' --absolute-names '" + path +
                 "' 2>&1 | tail -n +2 | grep -v '^user\\.velloran\\.generation='");
}

// A card in a team folder (group users, an ACL on the folder and on the card, a user.* attribute)
// saved by root and then by the card's owner: every save keeps all of it (an in-place save adds
// only the program's own mark of the save, user.velloran.generation), and the owner's save after
// root's succeeds.
TEST(JournalE2eTest, GroupAclAndAttributesAreKeptWhoeverSaves) {
  const std::string setpriv = ProgramPath("setpriv");
  if (geteuid() != 0 || setpriv.empty() || ProgramPath("setfacl").empty() ||
      ProgramPath("setfattr").empty()) {
    GTEST_SKIP() << "needs root, setpriv(1), setfacl(1) and setfattr(1)";
  }
  SharedBinary binary;
  TempDir base;
  chmod(base.path().c_str(), 0755);
  const std::string team = base.File("team");
  const std::string state = base.File("state");
  const std::string card = team + "/FIRE.CRD";
  const std::string index = team + "/CARDS.IDX";
  ASSERT_EQ(mkdir(team.c_str(), 02775), 0);
  ASSERT_EQ(chown(team.c_str(), 0, 100), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(chown(state.c_str(), kNobody, kNobody), 0);
  WriteFile(card, NameOnlyCard("Old Fire"));
  WriteFile(index, IndexRecord("fire.crd", NameOnlySummary("Old Fire")));
  for (const std::string& path : {card, index}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, 100), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  }
  ASSERT_EQ(std::system(("setfacl -m u:nobody:rwx -m d:u:nobody:rwx '" + team +
                         "' && setfacl -m u:daemon:r '" + card + "' && setfattr -n user.set -v " +
                         "alpha '" + card + "'")
                            .c_str()),
            0);
  const std::string before = Attributes(card);
  ASSERT_NE(before.find("user:1:r--"), std::string::npos) << before;
  ASSERT_NE(before.find("user.set=\"alpha\""), std::string::npos) << before;

  struct Saver {
    const char* who;
    bool as_nobody;
  };
  for (const Saver& saver :
       {Saver{"root", false}, Saver{"the owner", true}, Saver{"root", false}}) {
    SCOPED_TRACE(saver.who);
    PtyOptions options;
    options.dir = team;
    options.binary = binary.path();
    options.env = {"XDG_STATE_HOME=" + state};
    if (saver.as_nobody) {
      options.binary = setpriv;
      options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary.path()};
    }
    PtySession s(options);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    const std::string name = std::string("Saved by ") + (saver.as_nobody ? "owner" : "root");
    TypeCardAndSave(s, name, "fire.crd");
    ConfirmOverwrite(s);
    ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
    EXPECT_EQ(ReadFile(card), NameOnlyCard(name));
    EXPECT_EQ(Attributes(card), before);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  EXPECT_EQ(Temporaries(team), std::vector<std::string>{});
}

// --- An index the save cannot use ----------------------------------------------------------------

// A FIFO under the index's name: the save reports 75 at once and writes no card file, new or old.
TEST(JournalE2eTest, AFifoAsTheIndexMeansNoCardFileIsWritten) {
  PtySession s;
  ASSERT_EQ(mkfifo(s.File("CARDS.IDX").c_str(), 0644), 0);
  WriteFile(s.File("OLD.CRD"), NameOnlyCard("Old"));
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  TypeCardAndSave(s, "Ember", "ember.crd");
  ExpectSaveErrorThenForm(s, 75, "EMBER.CRD");
  DiscardCard(s);
  EXPECT_FALSE(FileExistsAt(s.File("EMBER.CRD")));
  TypeCardAndSave(s, "Ember", "old.crd");
  ConfirmOverwrite(s);
  ExpectSaveErrorThenForm(s, 75, "OLD.CRD");
  DiscardCard(s);
  EXPECT_EQ(ReadFile(s.File("OLD.CRD")), NameOnlyCard("Old"));
  struct stat st;
  ASSERT_EQ(lstat(s.File("CARDS.IDX").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Listing(s.dir()), (std::vector<std::string>{"CARDS.IDX", "OLD.CRD"}));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- A writer in another PID namespace -----------------------------------------------------------

// A process id that no process of this namespace has now.
pid_t UnusedPid() {
  long max = 32768;
  std::ifstream("/proc/sys/kernel/pid_max") >> max;
  for (pid_t pid = static_cast<pid_t>(max - 2); pid > 1; --pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
  return 0;
}

// A copy in another PID namespace (as in a container sharing the folder) holds its temporary
// locked; its name's process id means nothing here. The start and a save into the folder leave it
// alone; once its writer is gone, the next save removes it.
TEST(JournalE2eTest, ATemporaryOfAWriterInAnotherPidNamespaceIsNotRemoved) {
  const std::string unshare = ProgramPath("unshare");
  const std::string flock_program = ProgramPath("flock");
  if (geteuid() != 0 || unshare.empty() || flock_program.empty()) {
    GTEST_SKIP() << "needs root, unshare(1) and flock(1)";
  }
  if (std::system((unshare + " -p -f --mount-proc true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no new PID namespace here";
  }
  TempDir dir;
  const pid_t unused = UnusedPid();
  ASSERT_GT(unused, 0);
  const std::string temporary = dir.File(TemporaryName(unused, 1));
  WriteFile(temporary, "a card being saved in the container");
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    execl(unshare.c_str(), "unshare", "-p", "-f", "--kill-child", "--mount-proc",
          flock_program.c_str(), "-x", temporary.c_str(), "sleep", "60",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the holder has its lock.
  int probe = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  auto give_up = Clock::now() + std::chrono::seconds(5);
  while (flock(probe, LOCK_EX | LOCK_NB) == 0) {
    flock(probe, LOCK_UN);
    ASSERT_LT(Clock::now(), give_up) << "the holder never took its lock";
    std::this_thread::sleep_for(Millis{10});
  }
  close(probe);
  {
    PtySession s({.dir = dir.path()});
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    TypeCardAndSave(s, "Kestrel", "k.crd");
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    EXPECT_EQ(ReadFile(temporary), "a card being saved in the container");
    EXPECT_EQ(ReadFile(dir.File("K.CRD")), NameOnlyCard("Kestrel"));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // The holder's namespace goes with it; its lock with it.
    give_up = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
      bool free_now = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) close(fd);
      if (free_now || Clock::now() > give_up) break;
      std::this_thread::sleep_for(Millis{10});
    }
    TypeCardAndSave(s, "Kestrel", "k.crd");
    ConfirmOverwrite(s);
    ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
    EXPECT_FALSE(FileExistsAt(temporary)) << "a dead writer's temporary stayed";
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

}  // namespace
}  // namespace velloran::e2e
