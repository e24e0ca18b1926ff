// The index through the interactive save, in the real binary: an overwrite leaves one record per
// card file, a cut last record is completed before the new record goes in, an index whose lines no
// longer pair and a full index refuse the save with the failed-save line and keep the form, and
// nothing is written by a refused save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// A rollback journal of the index in the folder, as another user's interrupted rewrite leaves it:
// whole, naming the index by its device and inode and the generation it gave the index, owned by
// that user.
void PutForeignIndexJournal(const std::string& dir) {
  struct stat st;
  ASSERT_EQ(stat((dir + "/CARDS.IDX").c_str(), &st), 0);
  auto number = [](uint64_t n) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out;
  };
  auto checksum = [](std::string_view bytes) {  // FNV-1a, as the journal's
    uint64_t sum = 14695981039346656037ull;
    for (char c : bytes) {
      sum ^= static_cast<unsigned char>(c);
      sum *= 1099511628211ull;
    }
    return sum;
  };
  const std::string old_bytes = ReadFile(dir + "/CARDS.IDX"), new_bytes = "x\r\ny\r\n";
  const std::string path = "CARDS.IDX";
  // The index carries the generation that the interrupted save gave it before its first byte.
  const uint64_t generation = 0x0123456789ABCDEFull;
  const std::string value = number(generation);
  ASSERT_EQ(setxattr((dir + "/CARDS.IDX").c_str(), "user.velloran.generation", value.data(),
                     value.size(), 0),
            0);
  std::string journal = "VELLORAN ROLLBACK JOURNAL 2\n" + number(st.st_dev) + number(st.st_ino) +
                        number(old_bytes.size()) + number(checksum(old_bytes)) +
                        number(new_bytes.size()) + number(checksum(new_bytes)) +
                        number(path.size()) + number(5) + number(generation) + number(0) + path +
                        old_bytes + new_bytes;
  journal += number(checksum(journal));
  const std::string name = dir + "/.velloran-99999-1.jnl";
  WriteFile(name, journal);
  ASSERT_EQ(chown(name.c_str(), 12345, 12345), 0);
}

// Another user's journal of the index, which only that user may roll back: a save and an import
// write nothing and say so.
TEST(IndexRecordsE2eTest, AnotherUsersJournalOfTheIndexStopsSaveAndImport) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
  PtySession s;
  const std::string index = Record("old.crd", "Old", "Land");
  WriteFile(s.File("CARDS.IDX"), index);
  PutForeignIndexJournal(s.dir());
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  TypeCardAndSave(s, "New", "new.crd");
  ExpectSaveErrorThenForm(s, 70, "NEW.CRD");
  EXPECT_FALSE(FileExistsAt(s.File("NEW.CRD")));
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), index);
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));

  TempDir input;
  WriteFile(input.File("new.csv"), "name,type,file\r\nNew,L,new.crd\r\n");
  const std::string command = "cd '" + s.dir() + "' && '" + VelloranBinary() + "' import '" +
                              input.File("new.csv") + "' 2>&1; echo \"exit $?\"";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, run)) out.append(buffer, n);
  pclose(run);
  // The sweep names the journal it leaves alone, and the import says what that stops.
  EXPECT_EQ(
      out,
      "velloran import: journal ./.velloran-99999-1.jnl left alone: not this user's alone "
      "(owner, links or permissions)\n"
      "velloran import: CARDS.IDX: a journal of an interrupted rewrite of it is left that only "
      "its writer (another user) can roll back; 1 rows not imported\n"
      "0 saved, 0 skipped, 1 refused\nexit 1\n");
  EXPECT_FALSE(FileExistsAt(s.File("NEW.CRD")));
  EXPECT_EQ(ReadFile(s.File("CARDS.IDX")), index);
}

}  // namespace
}  // namespace velloran::e2e
