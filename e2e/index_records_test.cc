// The index through the interactive save, in the real binary: an overwrite leaves one record per
// card file, a cut last record is completed before the new record goes in, an index whose lines no
// longer pair and a full index refuse the save with the failed-save line and keep the form, and
// nothing is written by a refused save.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

std::string Record(const std::string& file, std::string name, const std::string& type) {
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return file + "\r\n" + name + " - " + type + "\r\n";
}

TEST(IndexRecordsE2eTest, ThreeEditsOfOneCardLeaveOneRecord) {
  PtySession s;
  WriteFile(s.File("CARDS.IDX"), Record("old.crd", "Old", "Land"));
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  TypeCardAndSave(s, "First", "fire.crd");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  for (const char* name : {"Second", "Third"}) {
    // Another spelling of the same file each time.
    TypeCardAndSave(s, name, std::string(name) == "Second" ? "FIRE.CRD" : "Fire.Crd");
    ConfirmOverwrite(s);
    ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  }
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")),
            Record("old.crd", "Old", "Land") + Record("Fire.Crd", "Third", "Unknown"));
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

TEST(IndexRecordsE2eTest, ASaveOntoACutIndexCompletesItOrIsRefused) {
  for (const std::string& cut : {std::string("cut.crd"), std::string("cut.crd\r\n")}) {
    SCOPED_TRACE(cut);
    PtySession s;
    WriteFile(s.File("CARDS.IDX"), Record("old.crd", "Old", "Land") + cut);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    TypeCardAndSave(s, "New", "new.crd");
    ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
    EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), Record("old.crd", "Old", "Land") + "cut.crd\r\n\r\n" +
                                                 Record("new.crd", "New", "Unknown"));
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
  {
    // A file name lost in the middle: the records cannot be paired for sure.
    PtySession s;
    const std::string broken = Record("old.crd", "Old", "Land") + "Lost" + std::string(18, ' ') +
                               " - Land\r\n" + Record("two.crd", "Two", "Land");
    WriteFile(s.File("CARDS.IDX"), broken);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    TypeCardAndSave(s, "New", "new.crd");
    ExpectSaveErrorThenForm(s, 62, "NEW.CRD");
    EXPECT_EQ(s.TextAt(3, 15, 3), "New") << "the form as typed";
    EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), broken);
    EXPECT_FALSE(FileExistsAt(s.File("NEW.CRD")));
    DiscardCard(s);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

TEST(IndexRecordsE2eTest, ASaveIntoAFullIndexIsErrorSixAndWritesNothing) {
  PtySession s;
  std::string full;
  for (int i = 0; i < 16383; ++i) full += Record("C" + std::to_string(i) + ".CRD", "C", "Land");
  WriteFile(s.File("CARDS.IDX"), full);
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  TypeCardAndSave(s, "New", "new.crd");
  ExpectSaveErrorThenForm(s, 6, "NEW.CRD");
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), full);
  EXPECT_FALSE(FileExistsAt(s.File("NEW.CRD")));
  // Over a card the index names, there is room: its record is replaced.
  WriteFile(s.File("C7.CRD"), "L\r\nC\r\n\r\n");
  s.SendKeys({kHome, kDel, kDel, kDel, kDel, kDel, kDel, kDel});
  Type(s, "c7.crd");
  s.SendKeys({kCtrlS});
  ConfirmOverwrite(s);
  ASSERT_TRUE(MenuAt(s, 2)) << s.ScreenText();
  const std::string now = ReadFile(s.File("CARDS.IDX"));
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 32766);
  EXPECT_NE(now.find(Record("C6.CRD", "C", "Land") + Record("c7.crd", "New", "Unknown") +
                     Record("C8.CRD", "C", "Land")),
            std::string::npos);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
