// What the program does with the files under the names it is given, met by the real binary in a
// pseudo-terminal: a symbolic link, a FIFO or a folder under a card's name or the index's is
// refused with error 75 at once and left as it was; folder names are found whatever their letter
// case; a confirmed overwrite succeeds in place where no temporary can be made (a folder the user
// may not create files in, a card with a second hard link) and keeps the old file's mode; a save
// into another folder first removes what a dead writer left there, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How soon a refusal must be on the screen: no open may block, so it is never a wait.
constexpr Millis kRefusalTime{1000};

std::string Join(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
  return all;
}

// The first program on PATH's usual places of that name; "" when there is none.
std::string SystemProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Whether the menu's first line is on row `row` now, without waiting.
bool MenuShownAt(const PtySession& s, int row) {
  return s.TextAt(row, 1, static_cast<int>(kMenuTitle.size())) == kMenuTitle;
}

// Every table's case prints as its name in gtest's messages.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// --- Things that are not regular files -----------------------------------------------------------

enum class Thing { kLinkOutside, kDanglingLink, kLinkToDevNull, kFifo, kFolder };
// Where the thing stands, and the command that meets it there.
enum class Meeting { kCardSave, kCardView, kIndexSave, kIndexList, kIndexView };

constexpr std::string_view kNotes = "My own notes.\nNot a card.\n";

// /dev/null of a private mount namespace: a tmpfs over /dev there holds a fresh device node, so a
// program that wrongly replaces the device harms nothing outside the namespace.
constexpr const char* kPrivateDevScript =
    "mount -t tmpfs -o mode=755 tmpfs /dev && mknod -m 666 /dev/null c 1 3 && exec \"$0\"";

// Empty when a session can run in such a namespace; otherwise why not.
std::string WhyNoPrivateDev() {
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("a private /dev needs root");
    if (SystemProgram("unshare").empty()) return std::string("no unshare(1)");
    std::string probe = SystemProgram("unshare") + " -m /bin/sh -c '" + kPrivateDevScript +
                        "' /bin/true >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return std::string("unshare -m with a tmpfs /dev failed");
    return std::string();
  }();
  return why;
}

struct ThingCase {
  const char* name;
  Thing thing;
  Meeting meeting;
};

class NotARegularFileTest : public ::testing::TestWithParam<ThingCase> {};

// Puts the thing under path; a link's target goes in (or stays out of) the folder elsewhere.
void Plant(Thing thing, const std::string& path, const TempDir& elsewhere) {
  switch (thing) {
    case Thing::kLinkOutside:
      WriteFile(elsewhere.File("notes.txt"), kNotes);
      ASSERT_EQ(symlink(elsewhere.File("notes.txt").c_str(), path.c_str()), 0);
      break;
    case Thing::kDanglingLink:
      ASSERT_EQ(symlink(elsewhere.File("missing.txt").c_str(), path.c_str()), 0);
      break;
    case Thing::kLinkToDevNull:
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
      break;
    case Thing::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Thing::kFolder:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
  }
}

// What differs from the thing as planted; empty when nothing does. root is the root folder as the
// program sees it (its own /dev for kLinkToDevNull), read while the program still runs.
std::string Disturbed(Thing thing, const std::string& path, const TempDir& elsewhere,
                      const std::string& root) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "the thing is gone";
  std::string link_to;
  switch (thing) {
    case Thing::kLinkOutside:
      link_to = elsewhere.File("notes.txt");
      break;
    case Thing::kDanglingLink:
      link_to = elsewhere.File("missing.txt");
      break;
    case Thing::kLinkToDevNull:
      link_to = "/dev/null";
      break;
    case Thing::kFifo:
      return S_ISFIFO(st.st_mode) ? "" : "no longer a FIFO";
    case Thing::kFolder:
      if (!S_ISDIR(st.st_mode)) return "no longer a folder";
      return Listing(path).empty() ? "" : "the folder holds " + Join(Listing(path));
  }
  if (!S_ISLNK(st.st_mode)) return "no longer a symbolic link";
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  if (n < 0 || std::string(target, static_cast<size_t>(n)) != link_to) return "the link changed";
  if (thing == Thing::kLinkToDevNull) {
    struct stat dev;
    if (stat((root + "/dev/null").c_str(), &dev) != 0) return "/dev/null is gone";
    if (!S_ISCHR(dev.st_mode) || dev.st_rdev != makedev(1, 3)) return "/dev/null is no device";
    if (Listing(root + "/dev") != std::vector<std::string>{"null"}) {
      return "/dev holds " + Join(Listing(root + "/dev"));
    }
    return "";
  }
  std::vector<std::string> expected;
  if (thing == Thing::kLinkOutside) {
    if (ReadFile(link_to) != kNotes) return "the link's target was written: " + ReadFile(link_to);
    expected = {"notes.txt"};
  }
  if (Listing(elsewhere.path()) != expected) {
    return "the link's folder holds " + Join(Listing(elsewhere.path()));
  }
  return "";
}

// Each thing under a card's name (saved over, viewed) and as CARDS.IDX (a save appending to it,
// the list, the viewer): error 75 within a second, before any question; the thing as it was; no
// index record for a card that could not be saved; the menu back (through the form again after a
// save) and still answering keys.
TEST_P(NotARegularFileTest, RefusedAtOnceAndLeftAsItWas) {
  const ThingCase& c = GetParam();
  PtyOptions options;
  if (c.thing == Thing::kLinkToDevNull) {
    std::string why_not = WhyNoPrivateDev();
    if (!why_not.empty()) GTEST_SKIP() << "no link to /dev/null: " << why_not;
    options.binary = SystemProgram("unshare");
    options.args = {"-m", "/bin/sh", "-c", kPrivateDevScript, VelloranBinary()};
  }
  TempDir elsewhere;
  PtySession s(options);
  const bool at_index = c.meeting != Meeting::kCardSave && c.meeting != Meeting::kCardView;
  const std::string path = s.File(at_index ? "CARDS.IDX" : "FIRE.CRD");
  const std::string old_index = IndexRecord("fire.crd", NameOnlySummary("Fire"));
  if (!at_index) WriteFile(s.File("CARDS.IDX"), old_index);
  ASSERT_NO_FATAL_FAILURE(Plant(c.thing, path, elsewhere));
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();

  switch (c.meeting) {
    case Meeting::kCardSave:
    case Meeting::kIndexSave:
      FillForm(s, "New Fire", "fire.crd");
      s.Send(kCtrlS);
      break;
    case Meeting::kCardView:
      s.Send("v");
      ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
      Type(s, "fire");
      s.SendKeys({kEnter});
      ASSERT_TRUE(s.WaitForScreenText("Do you mean Fire (y/N)?")) << s.ScreenText();
      s.SendKeys({"y"}, Millis{5});
      s.Send(kEnter);
      break;
    case Meeting::kIndexList:
      s.Send("l");
      break;
    case Meeting::kIndexView:
      s.Send("v");
      break;
  }
  auto sent = Clock::now();
  const bool refused = s.WaitForScreenText(ErrorLine(75), kRefusalTime);
  const auto took = std::chrono::duration_cast<Millis>(Clock::now() - sent);
  EXPECT_TRUE(refused) << "no error 75 within " << kRefusalTime.count() << " ms:\n"
                       << s.ScreenText();
  // Asked first: answered as a user would, so what a wrong yes does shows below.
  if (!refused && s.ScreenText().find("found. Overwrite (y/N)?") != std::string::npos) {
    ADD_FAILURE() << "the overwrite question was asked";
    s.Send("y");
    s.SendKeys({kEnter});
  }
  if (refused) {
    EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos) << "asked before refusing";
    if (c.meeting == Meeting::kCardSave || c.meeting == Meeting::kIndexSave) {
      // A failed save keeps the card: the form comes back, and is left for the menu.
      ExpectSaveErrorThenForm(s, 75, "FIRE.CRD");
      DiscardCard(s);
    } else {
      s.Send(" ");
      EXPECT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    }
  } else {
    s.WaitForQuiet(Millis{300});
  }
  const std::string root = "/proc/" + std::to_string(s.pid()) + "/root";
  EXPECT_EQ(Disturbed(c.thing, path, elsewhere, root), "");
  EXPECT_EQ(Temporaries(s.dir()), std::vector<std::string>{});
  if (!at_index) {
    EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), old_index);
  }
  if (refused) {
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0)) << s.ScreenText();
  }
  std::printf("[ figures  ] %s: %s after %lld ms\n", c.name, refused ? "refused" : "not refused",
              static_cast<long long>(took.count()));
}

std::vector<ThingCase> ThingCases() {
  struct Named {
    const char* name;
    Thing thing;
  };
  const Named kThings[] = {{"LinkOutside", Thing::kLinkOutside},
                           {"DanglingLink", Thing::kDanglingLink},
                           {"LinkToDevNull", Thing::kLinkToDevNull},
                           {"Fifo", Thing::kFifo},
                           {"Folder", Thing::kFolder}};
  struct Where {
    const char* name;
    Meeting meeting;
  };
  const Where kMeetings[] = {{"AsCardSaved", Meeting::kCardSave},
                             {"AsCardViewed", Meeting::kCardView},
                             {"AsIndexSaved", Meeting::kIndexSave},
                             {"AsIndexListed", Meeting::kIndexList},
                             {"AsIndexViewed", Meeting::kIndexView}};
  static std::vector<std::string> names;
  std::vector<ThingCase> cases;
  names.reserve(std::size(kThings) * std::size(kMeetings));
  for (const Named& thing : kThings) {
    for (const Where& where : kMeetings) {
      // Reading follows a link to a regular file (read_only_test.cc shows it read); only the save
      // refuses it.
      if (thing.thing == Thing::kLinkOutside && where.meeting != Meeting::kCardSave &&
          where.meeting != Meeting::kIndexSave) {
        continue;
      }
      names.push_back(std::string(thing.name) + where.name);
      cases.push_back({names.back().c_str(), thing.thing, where.meeting});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FilesE2e, NotARegularFileTest, ::testing::ValuesIn(ThingCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Letter case in folder names -----------------------------------------------------------------

struct FolderCase {
  const char* name;
  const char* folder;  // as on disk, made before the program starts
  const char* first;   // the name the card is first saved under
  const char* second;  // another spelling of it, saved over it
  const char* path;    // the file both must reach, as on disk
};

class FolderCaseTest : public ::testing::TestWithParam<FolderCase> {};

// Saved under one spelling, saved over under another (the question is asked, since it is the same
// file), and both index records lead the viewer to it. No second folder and no second file appear.
TEST_P(FolderCaseTest, EverySpellingReachesOneFile) {
  const FolderCase& c = GetParam();
  PtySession s;
  const std::string folder = std::string(c.folder);
  const std::string top = folder.substr(0, folder.find('/'));
  ASSERT_EQ(mkdir(s.File(top).c_str(), 0755), 0);
  if (top != folder) {
    ASSERT_EQ(mkdir(s.File(folder).c_str(), 0755), 0);
  }
  const std::string file = std::string(c.path).substr(folder.size() + 1);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();

  TypeCardAndSave(s, "Alpha", c.first);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File(c.path)), NameOnlyCard("Alpha"));
  EXPECT_EQ(Listing(s.File(folder)), std::vector<std::string>{file});

  TypeCardAndSave(s, "Beta", c.second);
  ConfirmOverwrite(s);
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File(c.path)), NameOnlyCard("Beta"));
  EXPECT_EQ(Listing(s.File(folder)), std::vector<std::string>{file});
  EXPECT_EQ(Listing(s.dir()), (std::vector<std::string>{"CARDS.IDX", top}));
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), IndexRecord(c.first, NameOnlySummary("Alpha")) +
                                               IndexRecord(c.second, NameOnlySummary("Beta")));

  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  Type(s, "alpha");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean Alpha (y/N)?")) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  // The title names the record; the form shows the file, which now holds Beta.
  ASSERT_TRUE(CardShown(s, "Alpha", 1, 2)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 4), "Beta");
  EXPECT_EQ(s.TextAt(24, 11, 12), std::string(c.first) + std::string(12 - strlen(c.first), ' '));
  s.SendKeys({kDown});
  ASSERT_TRUE(CardShown(s, "Beta", 2, 2)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 4), "Beta");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  s.SendKeys({kEnter});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// The form's file-name field holds 12 characters, so the typed spellings are short.
const FolderCase kFolderCases[] = {
    {"LowerFolderTypedUpper", "cards", "CARDS/ab.crd", "cards\\AB.crd", "cards/AB.CRD"},
    {"LowerFolderTypedMixed", "cards", "Cards\\x.crd", "cARDS/X.CRD", "cards/X.CRD"},
    {"UpperFolderTypedLower", "UP", "up/x.crd", "Up\\X.crd", "UP/X.CRD"},
    {"TwoFoldersMixed", "d/Red", "D/rED/k.crd", "d\\red\\K.CRD", "d/Red/K.CRD"},
};

INSTANTIATE_TEST_SUITE_P(FilesE2e, FolderCaseTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct IndexSpellingCase {
  const char* name;
  const char* on_disk;  // the card file, folders made as spelled here
  const char* in_index;
};

class IndexSpellingTest : public ::testing::TestWithParam<IndexSpellingCase> {};

// An index written elsewhere may spell a name in any case and at any length: the viewer still
// finds the card file, folders and file name in whatever case they have on disk.
TEST_P(IndexSpellingTest, ViewerFindsTheCard) {
  const IndexSpellingCase& c = GetParam();
  PtySession s;
  const std::string on_disk = c.on_disk;
  for (size_t slash = on_disk.find('/'); slash != std::string::npos;
       slash = on_disk.find('/', slash + 1)) {
    ASSERT_EQ(mkdir(s.File(on_disk.substr(0, slash)).c_str(), 0755), 0);
  }
  WriteFile(s.File(on_disk), "L\r\nFire\r\n1R\r\nTap: add one red mana.\r\n");
  WriteFile(s.File("CARDS.IDX"), IndexRecord(c.in_index, NameOnlySummary("Fire")));
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  Type(s, "fire");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean Fire (y/N)?")) << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(CardShown(s, "Fire", 1, 1)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 4), "Fire");
  EXPECT_EQ(s.TextAt(12, 4, 22), "Tap: add one red mana.");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  s.SendKeys({kEnter});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  // Nothing was made on the way: no empty file under another spelling.
  EXPECT_EQ(Listing(s.dir()).size(), 2u) << Join(Listing(s.dir()));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

const IndexSpellingCase kIndexSpellingCases[] = {
    {"UpperIndexLowerDisk", "cards/fire.crd", "CARDS/FIRE.CRD"},
    {"LowerIndexUpperDisk", "UP/X.CRD", "up/x.crd"},
    {"MixedTwoFoldersBackslash", "Sets/Red/Big.Crd", "sets\\RED\\big.CRD"},
};

INSTANTIATE_TEST_SUITE_P(FilesE2e, IndexSpellingTest, ::testing::ValuesIn(kIndexSpellingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Overwriting in place ------------------------------------------------------------------------

struct InPlaceCase {
  const char* name;
  bool no_create;    // the folder refuses new files to the user (run as nobody when root)
  bool second_link;  // the card has a second hard link in another folder
};

class InPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// Where a temporary cannot be made or a rename would break what the old file is (its other links,
// its owner), the confirmed overwrite writes the card file in place: the same file, its mode and
// owner kept, every link showing the new card, and the index record appended.
TEST_P(InPlaceTest, ConfirmedOverwriteSucceedsAndKeepsTheFile) {
  const InPlaceCase& c = GetParam();
  const bool as_root = geteuid() == 0;
  std::string setpriv = SystemProgram("setpriv");
  if (c.no_create && as_root && setpriv.empty()) {
    GTEST_SKIP() << "no setpriv(1) to run as an unprivileged user, and root creates files anywhere";
  }
  SharedBinary binary;
  TempDir base;
  chmod(base.path().c_str(), 0755);
  const std::string folder = base.File("cards");
  const std::string card = folder + "/FIRE.CRD";
  const std::string index = folder + "/CARDS.IDX";
  const std::string second = base.File("other/SAME.CRD");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string old_index = IndexRecord("fire.crd", NameOnlySummary("Old Fire"));
  WriteFile(card, NameOnlyCard("Old Fire"));
  WriteFile(index, old_index);
  ASSERT_EQ(chmod(card.c_str(), 0604), 0);
  if (c.second_link) {
    ASSERT_EQ(mkdir(base.File("other").c_str(), 0755), 0);
    ASSERT_EQ(link(card.c_str(), second.c_str()), 0);
  }
  PtyOptions options;
  options.dir = folder;
  // The journal of an in-place rewrite goes to the user's state folder when the card's folder
  // takes no new file (HOME is the card folder here).
  const std::string state = base.File("state");
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  options.env = {"XDG_STATE_HOME=" + state};
  if (c.no_create && as_root) {
    ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    // nobody owns the card and the index, and may not create files in the folder.
    ASSERT_EQ(chown(card.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(index.c_str(), 65534, 65534), 0);
    options.binary = setpriv;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary.path()};
  }
  struct stat before;
  ASSERT_EQ(stat(card.c_str(), &before), 0);
  if (c.no_create) {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  {
    PtySession s(options);
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    TypeCardAndSave(s, "New Fire", "fire.crd");
    ConfirmOverwrite(s);
    // The menu below the answer, or an error report instead: either ends the wait at once.
    s.WaitUntil(
        [&] { return MenuShownAt(s, 2) || s.ScreenText().find("ERROR #") != std::string::npos; });
    const bool saved = MenuShownAt(s, 2);
    EXPECT_TRUE(saved) << s.ScreenText();
    if (!saved) {
      s.Send(" ");
      EXPECT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    }
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadFile(card), NameOnlyCard("New Fire"));
  struct stat after;
  ASSERT_EQ(stat(card.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by another file";
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_nlink, before.st_nlink);
  if (c.second_link) {
    EXPECT_EQ(ReadFile(second), NameOnlyCard("New Fire"));
  }
  // The card's one record replaced.
  EXPECT_EQ(ReadFile(index), IndexRecord("fire.crd", NameOnlySummary("New Fire")));
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
  EXPECT_EQ(Listing(state + "/velloran"), std::vector<std::string>{}) << "a journal was left";
}

const InPlaceCase kInPlaceCases[] = {
    {"FolderWithoutCreatePermission", true, false},
    {"CardWithSecondHardLink", false, true},
};

INSTANTIATE_TEST_SUITE_P(FilesE2e, InPlaceTest, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- A dead writer's temporary in another folder -------------------------------------------------

// A process id that no process has now.
pid_t DeadPid() {
  long max = 32768;
  std::ifstream("/proc/sys/kernel/pid_max") >> max;
  for (pid_t pid = static_cast<pid_t>(max - 1); pid > 1; --pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
  return 0;
}

struct SweepCase {
  const char* name;
  const char* save_as;
  // Where the card lands, relative to the program's folder; in upper case, so that the folder is
  // found even by a program that looks it up in the case the name is saved under.
  const char* folder;
};

class SweepTest : public ::testing::TestWithParam<SweepCase> {};

// The temporary of a save killed while writing into another folder: the next save into that folder
// removes it, and leaves alone a running copy's temporary, a file that only looks alike, a folder
// named like a temporary, and the cards there.
TEST_P(SweepTest, SaveIntoAFolderRemovesWhatADeadWriterLeftThere) {
  const SweepCase& c = GetParam();
  TempDir base;
  const std::string work = base.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  const std::string folder = work + "/" + c.folder;
  if (std::string_view(c.folder) != "..") {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  const pid_t dead = DeadPid();
  ASSERT_GT(dead, 0);
  const std::string stale = TemporaryName(dead, 1);
  const std::string stale_folder = TemporaryName(dead, 2);
  const std::string live = TemporaryName(getpid(), 1);
  const std::string lookalike = ".velloran-notes.txt";
  WriteFile(folder + "/" + stale, "half a card");
  ASSERT_EQ(mkdir((folder + "/" + stale_folder).c_str(), 0755), 0);
  WriteFile(folder + "/" + live, "a save in progress");
  // A live writer holds a lock on its temporary.
  const int live_lock = open((folder + "/" + live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(live_lock, LOCK_EX), 0);
  WriteFile(folder + "/" + lookalike, "not ours");
  WriteFile(folder + "/OLD.CRD", NameOnlyCard("Old"));
  std::vector<std::string> kept = Listing(folder);
  std::erase(kept, stale);
  kept.push_back("K.CRD");
  std::sort(kept.begin(), kept.end());

  PtySession s({.dir = work});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  TypeCardAndSave(s, "Kestrel", c.save_as);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(Listing(folder), kept);
  EXPECT_EQ(ReadFile(folder + "/K.CRD"), NameOnlyCard("Kestrel"));
  EXPECT_EQ(ReadFile(folder + "/" + live), "a save in progress");
  EXPECT_EQ(ReadFile(folder + "/" + lookalike), "not ours");
  EXPECT_EQ(ReadFile(folder + "/OLD.CRD"), NameOnlyCard("Old"));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  close(live_lock);
}

const SweepCase kSweepCases[] = {
    {"SubFolder", "sets/k.crd", "SETS"},
    {"ParentFolder", "../k.crd", ".."},
};

INSTANTIATE_TEST_SUITE_P(FilesE2e, SweepTest, ::testing::ValuesIn(kSweepCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velloran::e2e
