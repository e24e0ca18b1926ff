// A typed card is not lost, through the real binary in a pseudo-terminal: E in the viewer edits a
// saved card; a save that fails brings the form back as typed; Ctrl+S without a name beeps;
// Ctrl+S applies the type rules first; Esc asks before it throws a changed card away; and a lost
// terminal leaves the card in a recovery file that the next C offers, byte for byte, to one copy
// of the program at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

constexpr std::string_view kRecovery = "VELLORAN.RECOVER";
constexpr std::string_view kRecoveryDiscarded = "The kept card was discarded.";
const std::string kGoblinCard = "S\r\nGoblin Raider\r\n2RG\r\nGoblin\r\n2\r\n1\r\nHaste.\r\n";
const std::string kGoblinRecord =
    IndexRecord("gob.crd", "Goblin Raider" + std::string(8, ' ') + " - Summon Goblin  2/1");

std::string SystemProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The form with the cursor in field `row`,`column`.
bool CursorAt(PtySession& s, int row, int column) {
  return s.WaitUntil([&] { return s.CursorRow() == row && s.CursorCol() == column; });
}

// --- Editing a saved card ------------------------------------------------------------------------

// E (either case) opens the card shown in the form, every field from its file and the file name
// from the index; Esc leaves it (at once when untouched, after the question when changed) for the
// viewer showing the card as it was; Ctrl+S saves over the card through the question.
TEST(KeepCardE2eTest, EditFromTheViewer) {
  PtySession s;
  WriteFile(s.File("FIRE.CRD"), kGoblinCard);
  const std::string old_index =
      IndexRecord("fire.crd", "Goblin Raider" + std::string(8, ' ') + " - Summon Goblin  2/1");
  WriteFile(s.File("CARDS.IDX"), old_index);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  ViewFirstMatch(s, "gob", "Goblin Raider", 1);

  // Untouched: Esc goes back at once.
  s.Send("E");
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 3, 15)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
  EXPECT_EQ(s.TextAt(4, 15, 4), "2RG ");
  EXPECT_EQ(s.TextAt(5, 12, 12), "S  - Summon ");
  EXPECT_EQ(s.TextAt(6, 14, 7), "Goblin ");
  EXPECT_EQ(s.TextAt(7, 15, 2), "2 ");
  EXPECT_EQ(s.TextAt(8, 19, 2), "1 ");
  EXPECT_EQ(s.TextAt(12, 4, 7), "Haste. ");
  EXPECT_EQ(s.TextAt(24, 22, 12), "fire.crd    ");
  s.SendKeys({kEsc});
  ASSERT_TRUE(CardShown(s, "Goblin Raider", 1, 1)) << s.ScreenText();
  EXPECT_EQ(s.RowText(25), "");

  // Changed: Esc asks; y leaves, and the viewer shows the card as it was.
  s.Send("e");
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  s.SendKeys({kCtrlEnd});
  Type(s, "Goblin Chief");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForText(25, 1, kDiscardQuestion)) << s.ScreenText();
  s.Send("y");
  ASSERT_TRUE(CardShown(s, "Goblin Raider", 1, 1)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
  EXPECT_EQ(s.TextAt(24, 11, 12), "fire.crd    ");
  EXPECT_EQ(ReadFile(s.File("FIRE.CRD")), kGoblinCard);
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), old_index);

  // Saved: the question names the file, y replaces it and appends a record.
  s.Send("e");
  ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
  s.SendKeys({kCtrlEnd});
  Type(s, "Goblin Chief");
  s.SendKeys({kTab, kTab, kTab, kTab});  // to the power
  Type(s, "3");
  s.SendKeys({kCtrlS});
  ConfirmOverwrite(s);
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  EXPECT_EQ(s.RowText(1), "File FIRE.CRD     found. Overwrite (y/N)? y");
  EXPECT_EQ(ReadFile(s.File("FIRE.CRD")),
            "S\r\nGoblin Chief\r\n2RG\r\nGoblin\r\n3\r\n1\r\nHaste.\r\n");
  // The card's one record replaced.
  EXPECT_EQ(
      ReadFile(s.File("CARDS.IDX")),
      IndexRecord("fire.crd", "Goblin Chief" + std::string(9, ' ') + " - Summon Goblin  3/1"));
  EXPECT_EQ(Listing(s.dir()), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- A failed save keeps the form ----------------------------------------------------------------

// Types the Goblin card with `file_name` and presses Ctrl+S in the text line.
void TypeGoblin(PtySession& s, std::string_view file_name) {
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 3, 15));
  Type(s, "Goblin Raider");
  s.SendKeys({kTab});
  Type(s, "2rg");
  s.SendKeys({kTab});
  Type(s, "s");
  s.SendKeys({kTab});
  Type(s, "Goblin");
  s.SendKeys({kTab});
  Type(s, "2");
  s.SendKeys({kTab});
  Type(s, "1");
  s.SendKeys({kPgDn});
  Type(s, file_name);
  s.SendKeys({kPgDn, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp});
  Type(s, "Haste.");
}

// After a failed save: every field as typed, the cursor in the file name; a good name then saves.
void CorrectTheNameAndSave(PtySession& s, std::string_view typed, const std::string& folder) {
  EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
  EXPECT_EQ(s.TextAt(4, 15, 4), "2RG ");
  EXPECT_EQ(s.TextAt(5, 12, 12), "S  - Summon ");
  EXPECT_EQ(s.TextAt(6, 14, 7), "Goblin ");
  EXPECT_EQ(s.TextAt(7, 15, 2), "2 ");
  EXPECT_EQ(s.TextAt(8, 19, 2), "1 ");
  EXPECT_EQ(s.TextAt(12, 4, 7), "Haste. ");
  EXPECT_EQ(s.TextAt(24, 22, 12), std::string(typed) + std::string(12 - typed.size(), ' '));
  s.SendKeys({kCtrlEnd});
  Type(s, "gob.crd");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(folder + "/GOB.CRD"), kGoblinCard);
  EXPECT_EQ(ReadFile(folder + "/CARDS.IDX"), kGoblinRecord);
}

TEST(KeepCardE2eTest, RefusedNamesBringTheFormBackAndAGoodNameSaves) {
  struct Case {
    const char* typed;
    int number;
    const char* shown;
  };
  const Case kCases[] = {
      {"whelp+1.crd", 64, "WHELP+1.CRD"},
      {"set2/whelp", 76, "SET2/WHELP"},
      {"cards.idx", 64, "CARDS.IDX"},
      {"CaRdS.iDx", 64, "CARDS.IDX"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    PtySession s;
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    TypeGoblin(s, c.typed);
    s.SendKeys({kCtrlS});
    ExpectSaveErrorThenForm(s, c.number, c.shown);
    CorrectTheNameAndSave(s, c.typed, s.dir());
    EXPECT_EQ(Listing(s.dir()), (std::vector<std::string>{"CARDS.IDX", "GOB.CRD"}));
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// A card file that may not be written (read-only, as an unprivileged user): 75 before any question,
// the old card untouched, the form back.
TEST(KeepCardE2eTest, ReadOnlyCardFileBringsTheFormBack) {
  const bool as_root = geteuid() == 0;
  const std::string setpriv = SystemProgram("setpriv");
  if (as_root && setpriv.empty()) GTEST_SKIP() << "no setpriv(1) to run as an unprivileged user";
  TempDir base;
  chmod(base.path().c_str(), 0755);
  const std::string folder = base.File("cards");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string binary = base.File("velloran");
  WriteFile(binary, ReadFile(VelloranBinary()));
  chmod(binary.c_str(), 0755);
  const std::string old_card = NameOnlyCard("Old");
  WriteFile(folder + "/RO.CRD", old_card);
  ASSERT_EQ(chmod((folder + "/RO.CRD").c_str(), 0444), 0);
  PtyOptions options;
  options.dir = folder;
  if (as_root) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((folder + "/RO.CRD").c_str(), 65534, 65534), 0);
    options.binary = setpriv;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary};
  } else {
    options.binary = binary;
  }
  PtySession s(options);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  TypeGoblin(s, "ro.crd");
  s.SendKeys({kCtrlS});
  ExpectSaveErrorThenForm(s, 75, "RO.CRD");
  EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos);
  EXPECT_EQ(ReadFile(folder + "/RO.CRD"), old_card);
  CorrectTheNameAndSave(s, "ro.crd", folder);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// A disk that is full (a small tmpfs, as root): 61, the form back; once there is room, Ctrl+S
// again saves.
TEST(KeepCardE2eTest, FullDiskBringsTheFormBackAndTheNextSaveWorks) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir base;
  const std::string disk = base.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "mount -t tmpfs failed: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  {
    PtySession s({.dir = disk});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    const std::string filler = disk + "/FILLER.BIN";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    TypeGoblin(s, "gob.crd");
    s.SendKeys({kCtrlS});
    ExpectSaveErrorThenForm(s, 61, "GOB.CRD");
    EXPECT_EQ(Temporaries(disk), std::vector<std::string>{});
    EXPECT_FALSE(FileExistsAt(disk + "/CARDS.IDX") && !ReadFile(disk + "/CARDS.IDX").empty());
    ASSERT_EQ(unlink(filler.c_str()), 0);
    EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    EXPECT_EQ(ReadFile(disk + "/GOB.CRD"), kGoblinCard);
    EXPECT_EQ(ReadFile(disk + "/CARDS.IDX"), kGoblinRecord);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// --- Ctrl+S and Esc
// --------------------------------------------------------------------------------

TEST(KeepCardE2eTest, CtrlSWithoutANameBeepsAndGoesToTheFileName) {
  PtySession s;
  OpenForm(s);
  Type(s, "Nameless");
  s.SendKeys({kTab});
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(CursorAt(s, 24, 22)) << s.ScreenText();
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(s.TextAt(3, 15, 9), "Nameless ");
  EXPECT_EQ(s.TextAt(1, 1, kFormTitle.size()), kFormTitle);
  Type(s, "nameless");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("NAMELESS")), NameOnlyCard("Nameless"));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// An artifact changed to a summon with Ctrl+S straight from the type field: saved as the form
// would show it after leaving the field, in upper case and without the artifact's placeholders.
TEST(KeepCardE2eTest, TypeChangedThenCtrlSSavesWhatTheFormWouldShow) {
  PtySession s;
  OpenForm(s);
  Type(s, "Golem");
  s.SendKeys({kTab, kTab});
  Type(s, "a");
  s.SendKeys({kTab});
  ASSERT_TRUE(s.WaitForText(6, 14, "NOT APPLIED")) << s.ScreenText();
  s.SendKeys({kPgDn});
  Type(s, "golem.crd");
  s.SendKeys({kPgUp, kTab, kTab, kCtrlEnd});
  Type(s, "s");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(ReadFile(s.File("GOLEM.CRD")), "S\r\nGolem\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
            IndexRecord("golem.crd", "Golem" + std::string(16, ' ') + " - Summon   /"));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(KeepCardE2eTest, EscAsksOnlyWhenThereIsSomethingToLose) {
  PtySession s;
  // Untouched, moved about: Esc leaves at once.
  OpenForm(s);
  s.SendKeys({kTab, kPgDn, kUp});
  ASSERT_TRUE(CursorAt(s, 23, 5));
  s.SendKeys({kEsc});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  // Changed: the question on row 25; n goes back to the field with the typing kept.
  OpenForm(s);
  Type(s, "Ogre");
  s.SendKeys({kTab});
  Type(s, "3r");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForText(25, 1, kDiscardQuestion)) << s.ScreenText();
  EXPECT_EQ(s.CursorRow(), 25);
  s.Send("n");
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(25).empty(); })) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 4, 15)) << s.ScreenText();
  EXPECT_EQ(s.TextAt(3, 15, 5), "Ogre ");
  EXPECT_EQ(s.TextAt(4, 15, 3), "3R ");  // upper-cased as the form goes on
  Type(s, "4");
  ASSERT_TRUE(s.WaitForText(4, 15, "4R "));
  DiscardCard(s);
  EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{});
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// --- A lost terminal keeps the card --------------------------------------------------------------

// The keys of a card typed to the middle of a field: name, cost, type, summon type, power,
// toughness, two text lines, the file name, and text line 12 still being typed.
void TypeHalfACard(PtySession& s) {
  OpenForm(s);
  Type(s, "Goblin Raider");
  s.SendKeys({kTab});
  Type(s, "2rg");
  s.SendKeys({kTab});
  Type(s, "s");
  s.SendKeys({kTab});
  Type(s, "Goblin");
  s.SendKeys({kTab});
  Type(s, "2");
  s.SendKeys({kTab});
  Type(s, "1");
  s.SendKeys({kTab, kTab});
  Type(s, "Haste.");
  s.SendKeys({kDown});
  Type(s, "Attacks each turn \xc3\xa9, if able.");  // a glyph outside ASCII as well
  s.SendKeys({kPgDn});
  Type(s, "gob.crd");
  s.SendKeys({kUp});
  Type(s, "Last line, still typ");
  ASSERT_TRUE(s.WaitForText(23, 5, "Last line, still typ")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
}

enum class Loss { kHangUp, kTwoHangUps, kTerminate, kClosedTerminal };

void Lose(PtySession& s, Loss loss) {
  switch (loss) {
    case Loss::kHangUp:
      s.Signal(SIGHUP);
      break;
    case Loss::kTwoHangUps:  // from the kernel and from the shell, as a closed window sends them
      s.Signal(SIGHUP);
      s.Signal(SIGHUP);
      break;
    case Loss::kTerminate:
      s.Signal(SIGTERM);
      break;
    case Loss::kClosedTerminal:
      s.CloseMaster();
      break;
  }
}

// C in a folder with a recovery: the question, then the answer; the form opens (y fills it).
void RestoreAtC(PtySession& s, std::string_view answer) {
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kRestoreQuestion)) << s.ScreenText();
  Type(s, answer);
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(CursorAt(s, 3, 15));
}

TEST(KeepCardE2eTest, ALostTerminalKeepsTheCardForTheNextC) {
  // The card as the user would have saved it, had the terminal stayed.
  std::string card_bytes;
  std::string index_bytes;
  {
    PtySession s;
    TypeHalfACard(s);
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    card_bytes = ReadFile(s.File("GOB.CRD"));
    index_bytes = ReadFile(s.File("CARDS.IDX"));
    ASSERT_NE(card_bytes.find("Last line, still typ\r\n"), std::string::npos) << card_bytes;
  }
  struct Case {
    const char* what;
    Loss loss;
    int signal;  // the signal it ends by, 0 for the terminal's own failure
  };
  const Case kCases[] = {{"SIGHUP", Loss::kHangUp, SIGHUP},
                         {"SIGHUP twice", Loss::kTwoHangUps, SIGHUP},
                         {"SIGTERM", Loss::kTerminate, SIGTERM},
                         {"terminal closed", Loss::kClosedTerminal, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    {
      PtySession s({.dir = folder.path()});
      TypeHalfACard(s);
      Lose(s, c.loss);
      ExitStatus status = s.WaitForExit(Millis{2000});
      ASSERT_TRUE(status.ended) << "still running 2 s after the terminal was lost";
      if (c.signal != 0) {
        EXPECT_TRUE(!status.exited && status.signal == c.signal) << status.Describe();
        EXPECT_EQ(s.RestoreProblems(), "");
      } else {
        // The read error, or the hang-up that closing the terminal sends as well.
        EXPECT_TRUE(status.Is(1) || status.signal == SIGHUP) << status.Describe();
      }
    }
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
    struct stat st;
    ASSERT_EQ(stat(folder.File(std::string(kRecovery)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may read the typed card";

    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "y");
    // Kept until the restored card is saved.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
    EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
    EXPECT_EQ(s.TextAt(23, 5, 21), "Last line, still typ ");
    EXPECT_EQ(s.TextAt(24, 22, 12), "gob.crd     ");
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"CARDS.IDX", "GOB.CRD"}));
    EXPECT_EQ(ReadFile(s.File("GOB.CRD")), card_bytes);
    EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), index_bytes);
    // The next C asks nothing.
    OpenForm(s);
    s.SendKeys({kEsc});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// n to the question opens the empty form, removes the recovery and says so; any other answer
// (Enter alone) opens the empty form and keeps it for the next C; an untouched form, or one left
// by the menu, keeps nothing; E offers a recovery as C does.
TEST(KeepCardE2eTest, RestoreDeclinedAndNothingToKeep) {
  TempDir folder;
  {
    PtySession s({.dir = folder.path()});
    TypeHalfACard(s);
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  {
    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "");
    EXPECT_EQ(s.TextAt(3, 15, 14), std::string(14, ' '));
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
    s.SendKeys({kEsc});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    RestoreAtC(s, "x");
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
    s.SendKeys({kEsc});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    RestoreAtC(s, "n");
    EXPECT_EQ(s.TextAt(3, 15, 14), std::string(14, ' '));
    EXPECT_TRUE(s.WaitForText(25, 1, kRecoveryDiscarded)) << s.ScreenText();
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
    s.Signal(SIGHUP);  // an untouched form: nothing to keep
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
  }
  {
    PtySession s({.dir = folder.path()});
    ASSERT_TRUE(MenuAt(s, 1));
    s.Signal(SIGTERM);  // at the menu
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
    EXPECT_EQ(s.RestoreProblems(), "");
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
  }
  // A card being edited from the viewer is kept too, and E offers it back.
  WriteFile(folder.File("FIRE.CRD"), kGoblinCard);
  WriteFile(folder.File("CARDS.IDX"), IndexRecord("fire.crd", NameOnlySummary("Goblin Raider")));
  {
    PtySession s({.dir = folder.path()});
    ASSERT_TRUE(MenuAt(s, 1));
    ViewFirstMatch(s, "gob", "Goblin Raider", 1);
    s.Send("e");
    ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
    s.SendKeys({kCtrlEnd});
    Type(s, "Goblin Chief");
    ASSERT_TRUE(s.WaitForText(3, 15, "Goblin Chief")) << s.ScreenText();
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  {
    PtySession s({.dir = folder.path()});
    ASSERT_TRUE(MenuAt(s, 1));
    ViewFirstMatch(s, "gob", "Goblin Raider", 1);
    s.Send("e");
    ASSERT_TRUE(s.WaitForText(1, 1, kRestoreQuestion)) << s.ScreenText();
    s.SendKeys({"y", kEnter});
    ASSERT_TRUE(s.WaitForText(1, 1, kEditFormTitle)) << s.ScreenText();
    EXPECT_EQ(s.TextAt(3, 15, 13), "Goblin Chief ");
    EXPECT_EQ(s.TextAt(24, 22, 12), "fire.crd    ");
    // The restored card is something to lose: Esc asks.
    s.SendKeys({kEsc});
    ASSERT_TRUE(s.WaitForText(25, 1, kDiscardQuestion)) << s.ScreenText();
    s.Send("y");
    ASSERT_TRUE(CardShown(s, "Goblin Raider", 1, 1)) << s.ScreenText();
    EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
    s.SendKeys({kEsc});
    ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
    s.SendKeys({kEnter});
    ASSERT_TRUE(MenuAt(s, 1));
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
}

// Copies of the program in one folder: a recovery that one copy is offering is not offered by
// another; a recovery held by a live writer is left alone; two copies losing their terminals keep
// two cards, each restored once.
TEST(KeepCardE2eTest, TwoCopiesInOneFolderNeverShareARecovery) {
  TempDir folder;
  {
    PtySession s({.dir = folder.path()});
    TypeHalfACard(s);
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  {
    PtySession first({.dir = folder.path()});
    PtySession second({.dir = folder.path()});
    ASSERT_TRUE(MenuAt(first, 1));
    ASSERT_TRUE(MenuAt(second, 1));
    first.Send("c");
    ASSERT_TRUE(first.WaitForText(1, 1, kRestoreQuestion)) << first.ScreenText();
    OpenForm(second);  // no question: the recovery is the first copy's now
    EXPECT_EQ(second.TextAt(3, 15, 14), std::string(14, ' '));
    first.SendKeys({"y", kEnter});
    ASSERT_TRUE(first.WaitForText(3, 15, "Goblin Raider")) << first.ScreenText();
    // Still the first copy's while its restored card is open.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
    // Both lose their terminals with a card each: two recoveries.
    Type(second, "Second Card");
    ASSERT_TRUE(second.WaitForText(3, 15, "Second Card"));
    first.Signal(SIGHUP);
    second.Signal(SIGHUP);
    ASSERT_TRUE(first.WaitForExit(Millis{2000}).ended);
    ASSERT_TRUE(second.WaitForExit(Millis{2000}).ended);
  }
  EXPECT_EQ(Listing(folder.path()),
            (std::vector<std::string>{std::string(kRecovery), std::string(kRecovery) + ".2"}));
  // A recovery whose writer is alive (holding its lock) is not offered.
  const std::string live = folder.File(std::string(kRecovery) + ".2");
  int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);  // the program started below gets no copy
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::vector<std::string> names;
  {
    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "y");
    names.push_back(s.TextAt(3, 15, 13));
    DiscardCard(s);
    s.Send("c");
    ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
    EXPECT_EQ(s.TextAt(3, 15, 13), std::string(13, ' '));
    s.SendKeys({kEsc});
    ASSERT_TRUE(MenuAt(s, 1));
    close(held);
    RestoreAtC(s, "y");
    names.push_back(s.TextAt(3, 15, 13));
    DiscardCard(s);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Goblin Raider", "Second Card  "}));
  EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{});
}

// A restored card stays kept until it is saved: a SIGKILL before Ctrl+S (no handler runs) leaves
// the recovery for the next C; a hang-up of the copy that restored it replaces the file it holds
// with the card as it stands, and no second file is made.
TEST(KeepCardE2eTest, ARestoredCardIsKeptUntilItIsSaved) {
  TempDir folder;
  {
    PtySession s({.dir = folder.path()});
    TypeHalfACard(s);
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  const std::string kept = ReadFile(folder.File(std::string(kRecovery)));
  {
    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "y");
    EXPECT_EQ(s.TextAt(3, 15, 14), "Goblin Raider ");
    s.Signal(SIGKILL);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
  EXPECT_EQ(ReadFile(folder.File(std::string(kRecovery))), kept);
  {
    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "y");
    s.SendKeys({kCtrlEnd});
    Type(s, "Goblin Chief");
    ASSERT_TRUE(s.WaitForText(3, 15, "Goblin Chief")) << s.ScreenText();
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForExit(Millis{2000}).ended);
  }
  EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
  {
    PtySession s({.dir = folder.path()});
    RestoreAtC(s, "y");
    EXPECT_EQ(s.TextAt(3, 15, 13), "Goblin Chief ");
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"CARDS.IDX", "GOB.CRD"}));
}

// The recovery race: a copy that lost its terminal is held (strace's delay injection) between
// creating its recovery's temporary and locking it, while a second copy starts in the folder and
// its start's sweep takes that temporary for a dead writer's. The first copy makes another and
// the card is kept.
TEST(KeepCardE2eTest, ARecoveryWhoseTemporaryASweepTookIsKept) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  TempDir folder;
  PtyOptions options;
  options.dir = folder.path();
  // In a clean folder the recovery's lock is the copy's first flock.
  options.binary = "/usr/bin/strace";
  // (The leak checker of the sanitizer build cannot run under strace's ptrace.)
  const char* asan = getenv("ASAN_OPTIONS");
  options.args = {"-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-E",
                  "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0",
                  "-e",
                  "inject=flock:delay_enter=1500000:when=1",
                  VelloranBinary()};
  PtySession first(options);
  TypeHalfACard(first);
  first.CloseMaster();
  auto temporary_there = [&] {
    for (const std::string& name : Listing(folder.path())) {
      if (name.starts_with(".velloran-") && name.ends_with(".tmp")) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!temporary_there() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(temporary_there()) << "the first copy made no temporary";
  {
    PtySession second({.dir = folder.path()});
    ASSERT_TRUE(StartedAtMenu(second)) << second.ScreenText();
    EXPECT_FALSE(temporary_there()) << "the second copy's start did not take the temporary";
    ASSERT_TRUE(first.WaitForExit(Millis{10000}).ended);
    second.Send("q");
    EXPECT_TRUE(second.WaitForExit().Is(0));
  }
  EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{std::string(kRecovery)});
  EXPECT_NE(ReadFile(folder.File(std::string(kRecovery))).find("Goblin Raider"), std::string::npos);
}

}  // namespace
}  // namespace velloran::e2e
