// Looking needs only the right to read, and leaves nothing behind, through the real binary: a
// read-only index and card file are listed and viewed by an unprivileged user; a symbolic link to
// a regular file is read by the list and the viewer but refused by a save; the list without an
// index and the viewer on a missing card file create no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

constexpr std::string_view kNamePrompt = "Enter full or partial name:";

// A card of type L with one text line, and its index record.
const std::string kCard = "L\r\nOld Forest\r\n\r\nTap for green.\r\n";
const std::string kIndex = "fire.crd\r\nOld Forest            - Land\r\n";

std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// L lists the card; V finds it and shows it on the form; Esc and Enter go back to the menu.
void ListAndView(PtySession& s) {
  s.Send("l");
  ASSERT_TRUE(s.WaitForScreenText("Press a key to continue")) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Old Forest            - Land"), std::string::npos)
      << s.ScreenText();
  EXPECT_EQ(s.ScreenText().find("ERROR"), std::string::npos) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText(kNamePrompt)) << s.ScreenText();
  Type(s, "forest");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean Old Forest (y/N)?")) << s.ScreenText();
  s.Send("y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(CardShown(s, "Old Forest", 1, 1)) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Tap for green."), std::string::npos) << s.ScreenText();
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForScreenText(kNamePrompt)) << s.ScreenText();
  s.SendKeys({kEnter});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
}

// A card set shared read-only (root's files, mode 0444, in root's folder) is listed and viewed by
// nobody; a save over its card is refused with 75 before the question, and nothing changes.
TEST(ReadOnlyE2eTest, AReadOnlyIndexAndCardAreListedAndViewedByAnUnprivilegedUser) {
  const bool as_root = geteuid() == 0;
  const std::string setpriv = FindProgram("setpriv");
  if (as_root && setpriv.empty()) GTEST_SKIP() << "no setpriv(1) to run as nobody";
  TempDir base;
  chmod(base.path().c_str(), 0755);
  SharedBinary shared;
  const std::string& binary = shared.path();
  const std::string folder = base.File("set");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFile(folder + "/FIRE.CRD", kCard);
  WriteFile(folder + "/CARDS.IDX", kIndex);
  for (const char* name : {"/FIRE.CRD", "/CARDS.IDX"}) {
    ASSERT_EQ(chmod((folder + name).c_str(), 0444), 0);
  }
  if (!as_root) chmod(folder.c_str(), 0555);
  PtyOptions options;
  options.dir = folder;
  options.binary = binary;
  if (as_root) {
    options.binary = setpriv;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", binary};
  }
  {
    PtySession s(options);
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    ListAndView(s);
    TypeCardAndSave(s, "New Forest", "fire.crd");
    ExpectSaveErrorThenForm(s, 75, "FIRE.CRD");
    DiscardCard(s);
    EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadFile(folder + "/FIRE.CRD"), kCard);
  EXPECT_EQ(ReadFile(folder + "/CARDS.IDX"), kIndex);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
}

// CARDS.IDX and the card file as symbolic links to regular files elsewhere: the list and the viewer
// read through them; a save over the card, and a save of a new card (which would append to the
// linked index), are refused with 75 and write nothing, the links and their targets as they were.
TEST(ReadOnlyE2eTest, ALinkToARegularFileIsReadButRefusedForSaving) {
  TempDir elsewhere;
  WriteFile(elsewhere.File("real.crd"), kCard);
  WriteFile(elsewhere.File("real.idx"), kIndex);
  PtySession s;
  ASSERT_EQ(symlink(elsewhere.File("real.crd").c_str(), s.File("FIRE.CRD").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.File("real.idx").c_str(), s.File("CARDS.IDX").c_str()), 0);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  ListAndView(s);
  TypeCardAndSave(s, "New Forest", "fire.crd");
  ExpectSaveErrorThenForm(s, 75, "FIRE.CRD");
  DiscardCard(s);
  EXPECT_EQ(s.ScreenText().find("Overwrite"), std::string::npos);
  TypeCardAndSave(s, "Ember", "ember.crd");
  ExpectSaveErrorThenForm(s, 75, "EMBER.CRD");
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  EXPECT_EQ(ReadFile(elsewhere.File("real.crd")), kCard);
  EXPECT_EQ(ReadFile(elsewhere.File("real.idx")), kIndex);
  EXPECT_EQ(Listing(elsewhere.path()), (std::vector<std::string>{"real.crd", "real.idx"}));
  EXPECT_EQ(Listing(s.dir()), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
  struct stat st;
  ASSERT_EQ(lstat(s.File("FIRE.CRD").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(s.File("CARDS.IDX").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// L in a folder without an index says "No cards created!" and creates no index; V on a card whose
// file is gone says it was not found and creates no file of that name.
TEST(ReadOnlyE2eTest, LookingLeavesNothingBehind) {
  PtySession s;
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("l");
  ASSERT_TRUE(s.WaitForScreenText("No cards created!")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForScreenText("Press a key to continue")) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{});
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText("No cards to view!")) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{});

  WriteFile(s.File("CARDS.IDX"), kIndex);
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText(kNamePrompt)) << s.ScreenText();
  Type(s, "forest");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean Old Forest (y/N)?")) << s.ScreenText();
  s.Send("y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("ERROR: Card's file, fire.crd, was not found!"))
      << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  EXPECT_EQ(Listing(s.dir()), std::vector<std::string>{"CARDS.IDX"});
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
