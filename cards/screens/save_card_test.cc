#include "cards/screens/save_card.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_record.h"
#include "cards/screens/card_editor.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using console::QueueKeys;
using console::QueueText;
using console::RowText;

// The name fills 12 cells: FIRE.CRD takes 8, which leaves 4 blanks, and the blank before "found"
// makes 5.
const std::string kQuestion = "File FIRE.CRD     found. Overwrite (y/N)? ";
// Holds data, so a save over it has to ask first; an empty file would be replaced without a
// question.
const std::string kOldCard = "L\r\nOld\r\n\r\n";
// The card name is padded to 21 cells: "Old" and 18 blanks here, "Fireball" and 13 blanks in
// kNewRecord. The file name stands on a line of its own, in the case it was typed.
const std::string kOldIndex = "fire.crd\r\nOld" + std::string(18, ' ') + " - Land\r\n";
// What FormRecord's card becomes on disk: "2r" comes out as "2R", the text loses its leading
// blanks, and the values of slots 4 to 6 do not appear.
const std::string kNewCard = "E\r\nFireball\r\n2R\r\nGreen Land\r\nBurns.\r\n";
const std::string kNewRecord =
    "fire.crd\r\nFireball" + std::string(13, ' ') + " - Enchant Green Land\r\n";

// A scripted console in a fresh, empty working folder.
class SaveCardTest : public files::testing::ScratchFolder {
 protected:
  // A record as the form hands it over: every slot padded to its width.
  static CardRecord FormRecord(const std::string& file_name) {
    // Slot 8 is not set below, so it keeps what a new record holds; NewNameSavesWithoutQuestion
    // expects it to be empty after the save.
    CardRecord record = NewCardRecord();
    auto set = [&record](int slot, std::string_view text) {
      record.slot(slot) = FitToWidth(text, static_cast<size_t>(SlotWidth(slot)));
    };
    set(1, "Fireball");
    set(2, "2r");
    set(3, "E");
    set(4, "NOT APPLIED");
    set(5, "0");
    set(6, "0");
    set(7, "Green Land");
    set(9, "  Burns.");
    set(kFileNameSlot, file_name);
    return record;
  }

  // Sorted, because a directory iterator gives its entries in no fixed order and the tests compare
  // whole lists.
  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string FileBytes(const std::string& name) { return files::testing::Bytes(name); }
  static void WriteBytes(const std::string& name, const std::string& bytes) {
    files::testing::PutBytes(name, bytes);
  }

  // Rows count from 1, as on the screen, and row 25 is included. Only the text is compared, not
  // the colours.
  static bool ScreenBlankFrom(int first_row) {
    for (int row = first_row; row <= console::kRows; ++row) {
      if (RowText(row) != std::string(80, ' ')) return false;
    }
    return true;
  }
};

// The form beeps and goes to the file-name field before it would save without a name; a save asked
// for anyway writes nothing, shows nothing and leaves the card to the form.
TEST_F(SaveCardTest, NoFileNameWritesNothingAndKeepsTheCard) {
  CardRecord record = FormRecord("");
  CardRecord before = record;
  EXPECT_EQ(SaveCard(record), SaveOutcome::kDeclined);
  EXPECT_EQ(record, before);
  EXPECT_TRUE(FilesInFolder().empty());
  EXPECT_TRUE(ScreenBlankFrom(1));
}

TEST_F(SaveCardTest, NewNameSavesWithoutQuestion) {
  // No key is queued, so a question would find no answer to read.
  CardRecord record = FormRecord("fire.crd");
  EXPECT_EQ(SaveCard(record), SaveOutcome::kSaved);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
  EXPECT_EQ(FileBytes("FIRE.CRD"), kNewCard);
  EXPECT_EQ(FileBytes("CARDS.IDX"), kNewRecord);
  EXPECT_TRUE(ScreenBlankFrom(1));
  EXPECT_EQ(console::TheScreen().cursor.row, 1);
  EXPECT_EQ(console::TheScreen().cursor.column, 1);
  // The record is trimmed in place, the file name kept in the case it was typed.
  EXPECT_EQ(record.slot(1), "Fireball");
  EXPECT_EQ(record.slot(9), "Burns.");
  EXPECT_EQ(record.slot(8), "");
  EXPECT_EQ(record.slot(kFileNameSlot), "fire.crd");
}

TEST_F(SaveCardTest, ExistingEmptyFileReplacedWithoutQuestion) {
  WriteBytes("FIRE.CRD", "");
  // The two leading blanks are trimmed for both the file and the index record, which still reads
  // "fire.crd".
  CardRecord record = FormRecord("  fire.crd");
  EXPECT_EQ(SaveCard(record), SaveOutcome::kSaved);
  EXPECT_EQ(FileBytes("FIRE.CRD"), kNewCard);
  EXPECT_EQ(FileBytes("CARDS.IDX"), kNewRecord);
  EXPECT_TRUE(ScreenBlankFrom(1));
}

TEST_F(SaveCardTest, ExistingFileAsksAndActsOnTheAnswer) {
  struct Case {
    std::string answer;
    bool saved;
  };
  const Case kCases[] = {
      {"y", true},  {"Y", true},    {" y ", true}, {"\"y\"", true}, {"n", false},
      {"N", false}, {"yes", false}, {"", false},   {"  ", false},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    WriteBytes("FIRE.CRD", kOldCard);
    WriteBytes("CARDS.IDX", kOldIndex);
    CardRecord record = FormRecord("fire.crd");
    CardRecord before = record;
    QueueText(c.answer + "\r");
    SaveOutcome outcome = SaveCard(record);
    EXPECT_EQ(RowText(1), FitToWidth(kQuestion + c.answer, 80)) << c.answer;
    if (c.saved) {
      EXPECT_EQ(outcome, SaveOutcome::kSaved) << c.answer;
      EXPECT_EQ(FileBytes("FIRE.CRD"), kNewCard) << c.answer;
      // The one record of the file replaced by the new one, not a second record beside it.
      EXPECT_EQ(FileBytes("CARDS.IDX"), kNewRecord) << c.answer;
      // The question and answer stay on row 1; the menu will start on row 2.
      EXPECT_EQ(console::TheScreen().cursor.row, 2) << c.answer;
      EXPECT_EQ(console::TheScreen().cursor.column, 1) << c.answer;
      EXPECT_TRUE(ScreenBlankFrom(2)) << c.answer;
    } else {
      EXPECT_EQ(outcome, SaveOutcome::kDeclined) << c.answer;
      EXPECT_EQ(record, before) << c.answer;
      EXPECT_EQ(FileBytes("FIRE.CRD"), kOldCard) << c.answer;
      EXPECT_EQ(FileBytes("CARDS.IDX"), kOldIndex) << c.answer;
    }
    EXPECT_EQ(console::TheScreen().foreground, 7);
    EXPECT_EQ(console::TheScreen().background, 0);
  }
}

TEST_F(SaveCardTest, AnswerWithCommaIsAskedForAgain) {
  struct Case {
    std::string second;
    bool saved;
  };
  const Case kCases[] = {{"y", true}, {"n", false}};
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    WriteBytes("FIRE.CRD", kOldCard);
    WriteBytes("CARDS.IDX", kOldIndex);
    CardRecord record = FormRecord("fire.crd");
    // A comma outside quotes makes ParseAnswer reject the line. Enter moves from row 1 to 2, "Redo
    // from start" fills row 2, and the second answer is read on row 3. SaveCard prints the
    // question itself and gives InputLine an empty prompt, so only the reading is repeated.
    QueueText("y,n\r" + c.second + "\r");
    EXPECT_EQ(SaveCard(record), c.saved ? SaveOutcome::kSaved : SaveOutcome::kDeclined);
    EXPECT_EQ(RowText(1), FitToWidth(kQuestion + "y,n", 80));
    EXPECT_EQ(RowText(2), FitToWidth("Redo from start", 80));
    // The question is not shown again; the new answer is read on the next row.
    EXPECT_EQ(RowText(3), FitToWidth(c.second, 80));
    EXPECT_EQ(FileBytes("FIRE.CRD"), c.saved ? kNewCard : kOldCard);
  }
}

TEST_F(SaveCardTest, DisplayedNameKeepsItsBlanksAndCase) {
  // A name of 12 characters without a dot is split after the eighth, and three more form the
  // extension: FireballCard leads to FIREBALL.CAR. The question still shows the typed name in
  // capitals.
  WriteBytes("FIREBALL.CAR", kOldCard);
  CardRecord record = FormRecord("FireballCard");
  QueueText("n\r");
  EXPECT_EQ(SaveCard(record), SaveOutcome::kDeclined);
  EXPECT_EQ(RowText(1), FitToWidth("File FIREBALLCARD found. Overwrite (y/N)? n", 80));

  ResetProcessStateForTesting();
  WriteBytes("X", kOldCard);
  // Padded to 12 cells this is 2 blanks, the X and 9 blanks. With the blanks of the question's own
  // text, 3 stand before the X and 10 after it.
  record = FormRecord("  x");
  QueueText("n\r");
  EXPECT_EQ(SaveCard(record), SaveOutcome::kDeclined);
  EXPECT_EQ(RowText(1), FitToWidth("File   X          found. Overwrite (y/N)? n", 80));
}

TEST_F(SaveCardTest, TwelveCharacterNameWithoutDotNamesAnEightThreeFile) {
  CardRecord record = FormRecord("FireballCard");
  EXPECT_EQ(SaveCard(record), SaveOutcome::kSaved);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"CARDS.IDX", "FIREBALL.CAR"}));
  // The index keeps the typed name, not the name of the file on disk: 12 characters and the 2 of
  // the line end make the 14 compared.
  EXPECT_EQ(FileBytes("CARDS.IDX").substr(0, 14), "FireballCard\r\n");
}

TEST_F(SaveCardTest, BadFileNameRaisesAndWritesNothing) {
  struct Case {
    std::string name;
    int error;
  };
  // Ten characters before a dot are refused, although a long name without a dot is split. Each
  // name fits the 12 cells of the slot, so padding cuts none of them short.
  const Case kCases[] = {
      {"a+b.crd", kBadFileName}, {"a.b.c", kBadFileName},        {"fire*.crd", kBadFileName},
      {"a;b", kBadFileName},     {"ABCDEFGHIJ.K", kBadFileName}, {"nodir/x.crd", kPathNotFound},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    // An index is put there first, so that a record appended for a card that could not be written
    // would show up in its bytes.
    WriteBytes("CARDS.IDX", kOldIndex);
    CardRecord record = FormRecord(c.name);
    try {
      SaveCard(record);
      ADD_FAILURE() << c.name << " was saved";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, c.error) << c.name;
    }
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"CARDS.IDX"}) << c.name;
    EXPECT_EQ(FileBytes("CARDS.IDX"), kOldIndex) << c.name;
  }
}

TEST_F(SaveCardTest, IndexNameIsRefusedAndLeftAlone) {
  // The refusal comes before the overwrite question, which would otherwise offer to replace it.
  WriteBytes("CARDS.IDX", kOldIndex);
  CardRecord record = FormRecord("cards.idx");
  // The answer would agree to an overwrite, so a question asked by mistake would have its consent
  // at hand. Both keys, y and Enter, must still be in the script afterwards.
  QueueText("y\r");
  try {
    SaveCard(record);
    ADD_FAILURE() << "the index was overwritten";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, kBadFileName);
  }
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"CARDS.IDX"});
  EXPECT_EQ(FileBytes("CARDS.IDX"), kOldIndex);
  EXPECT_EQ(console::TheScript().keys.size(), 2u) << "the question was asked";
  EXPECT_EQ(console::RowText(1), std::string(80, ' '));

  // Without an index nothing at all is left behind, and a path to it is the same file.
  std::filesystem::remove("CARDS.IDX");
  // With no index on disk, the refusal can rest only on the name: NamesSameFile has to see through
  // the case, the leading dot and either kind of slash.
  for (const char* name : {"Cards.Idx", "./cards.idx", ".\\CARDS.IDX"}) {
    ResetProcessStateForTesting();
    record = FormRecord(name);
    EXPECT_THROW(SaveCard(record), RunTimeError) << name;
    EXPECT_TRUE(FilesInFolder().empty()) << name;
  }
}

// A name under which something other than a regular file stands is refused with error 75 before
// the overwrite question, and what stands there, and where a link leads, stays as it was.
TEST_F(SaveCardTest, NameThatIsNoRegularFileIsRefusedBeforeTheQuestion) {
  // The save runs in a folder below the scratch folder; "outside" is the scratch folder itself.
  ASSERT_EQ(::mkdir("in", 0755), 0);
  // From here on ".." is the scratch folder, so the links made below lead out of the folder in
  // which the card is saved.
  ASSERT_EQ(::chdir("in"), 0);
  WriteBytes("../outside-notes.txt", kOldCard);
  struct Case {
    const char* what;
    void (*make)();
  };
  // ASSERT_EQ returns from the function it stands in, so these lambdas return void, and a failed
  // set-up leaves only the lambda, not the loop.
  const Case kCases[] = {
      {"a link to a file elsewhere",
       [] { ASSERT_EQ(::symlink("../outside-notes.txt", "FIRE.CRD"), 0); }},
      {"a dangling link", [] { ASSERT_EQ(::symlink("../outside-new.txt", "FIRE.CRD"), 0); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("FIRE.CRD", 0644), 0); }},
      {"a folder", [] { ASSERT_EQ(::mkdir("FIRE.CRD", 0755), 0); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetProcessStateForTesting();
    WriteBytes("CARDS.IDX", kOldIndex);
    c.make();
    CardRecord record = FormRecord("fire.crd");
    QueueText("y\r");
    try {
      SaveCard(record);
      ADD_FAILURE() << "saved";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, kPathFileAccessError);
    }
    EXPECT_EQ(console::TheScript().keys.size(), 2u) << "the question was asked";
    EXPECT_EQ(FileBytes("CARDS.IDX"), kOldIndex);
    EXPECT_EQ(FileBytes("../outside-notes.txt"), kOldCard);
    // Opening the dangling link for writing would create its target, so the target's absence shows
    // that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists("../outside-new.txt"));
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"CARDS.IDX", "FIRE.CRD"}));
    // Removes the link itself, not the file it leads to. The name has to be free again, since
    // symlink, mkfifo and mkdir fail on one that is taken.
    std::filesystem::remove("FIRE.CRD");
  }
  // The working folder belongs to the whole process, so the test goes back to the one it was
  // given.
  ASSERT_EQ(::chdir(".."), 0);
}

// The save paths through the form itself.
class SaveFromFormTest : public SaveCardTest {
 protected:
  // Types the name "Fireball" and the given file name, then presses Ctrl+S in field 20.
  static void QueueCardAndSave(const std::string& file_name) {
    QueueText("Fireball");
    // PgDn moves from field 1, where the form starts, to the file-name field.
    QueueKeys({console::keys::kPgDn});
    QueueText(file_name);
    QueueKeys({console::keys::kCtrlS});
  }
  // CreateCard returns once the card is saved. Running out of keys instead means that the form was
  // still waiting for one, and its screen can then be examined.
  static void RunUntilKeysRunOut() { EXPECT_THROW(CreateCard(nullptr), console::ScriptExhausted); }
};

// Ctrl+S without a file name beeps and goes to the file-name field; nothing is lost or written.
TEST_F(SaveFromFormTest, CtrlSWithoutFileNameBeepsAndGoesToTheFileName) {
  for (const char* blank_name : {"", "   "}) {
    ResetProcessStateForTesting();
    QueueText("Fireball");
    QueueKeys({console::keys::kPgDn});
    QueueText(blank_name);
    // PgUp leaves the file-name field first, so the cursor checked below can only have been
    // brought back there by Ctrl+S.
    QueueKeys({console::keys::kPgUp, console::keys::kCtrlS});
    RunUntilKeysRunOut();
    EXPECT_EQ(console::TheScript().beeps, 1);
    EXPECT_EQ(console::TheScreen().cursor.row, 24);
    EXPECT_EQ(console::TheScreen().cursor.column, 22);
    EXPECT_EQ(console::TextAt(3, 15, 8), "Fireball");
    EXPECT_TRUE(FilesInFolder().empty());

    ResetProcessStateForTesting();
    QueueText("Fireball");
    // This Ctrl+S only moves to the file-name field, so the name typed next lands there without a
    // PgDn, and the second Ctrl+S saves.
    QueueKeys({console::keys::kCtrlS});
    QueueText("fire.crd");
    QueueKeys({console::keys::kCtrlS});
    CreateCard(nullptr);
    // Type and cost were left empty but keep their lines; the land and text lines seen in kNewCard
    // are not written.
    EXPECT_EQ(FileBytes("FIRE.CRD"), "\r\nFireball\r\n\r\n");
    std::filesystem::remove("FIRE.CRD");
    std::filesystem::remove("CARDS.IDX");
  }
}

TEST_F(SaveFromFormTest, DeclinedShowsTheFormAgainThenSavesUnderNewName) {
  WriteBytes("OLD.CRD", kOldCard);
  QueueCardAndSave("old.crd");
  QueueText("n\r");
  // The answer "n" is the last key, so the form must have come back and asked for another.
  RunUntilKeysRunOut();
  // The form again, field 1 current, every slot as typed.
  EXPECT_EQ(RowText(1).substr(0, 11), "Create Card");
  EXPECT_EQ(console::TextAt(3, 15, 30), FitToWidth("Fireball", 30));
  EXPECT_EQ(console::TextAt(24, 22, 12), "old.crd     ");
  EXPECT_EQ(console::TheScreen().cursor.row, 3);
  EXPECT_EQ(console::TheScreen().cursor.column, 15);
  EXPECT_EQ(FileBytes("OLD.CRD"), kOldCard);

  ResetProcessStateForTesting();
  QueueCardAndSave("old.crd");
  QueueText("N\r");
  // The form returns in field 1, so PgDn goes to the file name, and Ctrl+End clears the old name
  // before the new one is typed.
  QueueKeys({console::keys::kPgDn, console::keys::kCtrlEnd});
  QueueText("new.crd");
  QueueKeys({console::keys::kCtrlS});
  CreateCard(nullptr);
  EXPECT_EQ(FileBytes("OLD.CRD"), kOldCard);
  EXPECT_EQ(FileBytes("NEW.CRD"), "\r\nFireball\r\n\r\n");
  EXPECT_EQ(FileBytes("CARDS.IDX"),
            "new.crd\r\nFireball" + std::string(13, ' ') + " - Unknown\r\n");
  // NEW.CRD did not exist, so no question was printed after the screen was cleared; a confirmed
  // overwrite would leave one on row 1.
  EXPECT_TRUE(ScreenBlankFrom(1));
}

TEST_F(SaveFromFormTest, ConfirmedOverwriteLeavesTheQuestionOnRowOne) {
  WriteBytes("FIRE.CRD", kOldCard);
  QueueCardAndSave("fire.crd");
  QueueText("y\r");
  CreateCard(nullptr);
  EXPECT_EQ(RowText(1), FitToWidth(kQuestion + "y", 80));
  EXPECT_TRUE(ScreenBlankFrom(2));
  EXPECT_EQ(console::TheScreen().cursor.row, 2);
  EXPECT_EQ(console::TheScreen().cursor.column, 1);
  EXPECT_EQ(FileBytes("FIRE.CRD"), "\r\nFireball\r\n\r\n");
}

// A save that fails is reported through the report (the error trap's, in the program) with the
// file name used, and then the form comes back with every field as typed, in the file-name field;
// correcting the name saves the card. Without a report the error abandons the form.
TEST_F(SaveFromFormTest, FailedSaveIsReportedAndTheFormComesBackAsTyped) {
  struct Case {
    const char* typed;
    int number;
    const char* shown;
  };
  const Case kCases[] = {
      {"whelp+1.crd", kBadFileName, "WHELP+1.CRD"},
      {"set2/whelp", kPathNotFound, "SET2/WHELP"},
      {"cards.idx", kBadFileName, "CARDS.IDX"},
      {"a..crd", kBadFileName, "A..CRD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    ResetProcessStateForTesting();
    std::vector<std::pair<int, std::string>> reports;
    auto report = [&](int number, std::string_view more) {
      reports.emplace_back(number, std::string(more));
      // Wipes the form, so the cells checked after the report must have been drawn again.
      console::ClearScreen();
    };
    QueueText("Fireball");
    QueueKeys({console::keys::kTab});
    QueueText("2r");
    QueueKeys({console::keys::kTab});
    QueueText("e");
    QueueKeys({console::keys::kPgDn});
    QueueText(c.typed);
    QueueKeys({console::keys::kPgUp});  // the save from field 1
    QueueKeys({console::keys::kCtrlS});
    EXPECT_THROW(CreateCard(report), console::ScriptExhausted);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, c.number);
    EXPECT_EQ(reports[0].second,
              "Not saved as " + std::string(c.shown) + ". Press a key to go back to the card.");
    EXPECT_EQ(console::TheScreen().cursor.row, 24);
    EXPECT_EQ(console::TheScreen().cursor.column, 22);
    EXPECT_EQ(console::TextAt(3, 15, 30), FitToWidth("Fireball", 30));
    // Typed as "2r": the form shows the cost, like the type below it, in capitals.
    EXPECT_EQ(console::TextAt(4, 15, 8), "2R      ");
    EXPECT_EQ(console::TextAt(5, 12, 12), "E  - Enchant");
    EXPECT_EQ(console::TextAt(24, 22, 12), FitToWidth(c.typed, 12));
    EXPECT_TRUE(FilesInFolder().empty());

    // The name corrected in place, and Ctrl+S again.
    ResetProcessStateForTesting();
    QueueText("Fireball");
    QueueKeys({console::keys::kPgDn});
    QueueText(c.typed);
    // The failed save leaves the cursor in the file-name field. Ctrl+End is needed because
    // fire.crd is shorter than whelp+1.crd, and the end of the old name could otherwise remain.
    QueueKeys({console::keys::kCtrlS, console::keys::kCtrlEnd});
    QueueText("fire.crd");
    QueueKeys({console::keys::kCtrlS});
    CreateCard(report);
    EXPECT_EQ(FileBytes("FIRE.CRD"), "\r\nFireball\r\n\r\n");
    EXPECT_EQ(FileBytes("CARDS.IDX"),
              "fire.crd\r\nFireball" + std::string(13, ' ') + " - Unknown\r\n");
    std::filesystem::remove("FIRE.CRD");
    std::filesystem::remove("CARDS.IDX");
  }

  ResetProcessStateForTesting();
  QueueCardAndSave("a..crd");
  try {
    CreateCard(nullptr);
    ADD_FAILURE() << "saved";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, kBadFileName);
  }
  EXPECT_TRUE(FilesInFolder().empty());
}

// A card file that may not be written (a read-only card as its owner, where the folder takes no
// new file) fails with 75, and the card is kept for another try.
TEST_F(SaveFromFormTest, ReadOnlyCardFailsAndTheFormComesBack) {
  // Permission bits do not hold root back, so the save would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  WriteBytes("FIRE.CRD", kOldCard);
  ASSERT_EQ(::chmod("FIRE.CRD", 0444), 0);
  // Takes away the other way to replace a card as well, which is to make a new file in the folder
  // and put it in the old one's place.
  ASSERT_EQ(::chmod(".", 0555), 0);
  std::vector<int> numbers;
  auto report = [&](int number, std::string_view) { numbers.push_back(number); };
  QueueCardAndSave("fire.crd");
  QueueText("y\r");
  EXPECT_THROW(CreateCard(report), console::ScriptExhausted);
  // Write permission has to come back before the files in the folder can be removed.
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(numbers, std::vector<int>{kPathFileAccessError});
  EXPECT_EQ(FileBytes("FIRE.CRD"), kOldCard);
  EXPECT_EQ(console::TextAt(3, 15, 8), "Fireball");
  EXPECT_EQ(console::TheScreen().cursor.row, 24);
}

}  // namespace
}  // namespace velloran::cards
