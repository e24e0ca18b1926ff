#include "cards/card_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "cards/index_record_testing.h"
#include "files/syscalls.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;
using testing::AppendIndexRecord;
using CardFilesTest = files::testing::ScratchFolder;

using files::testing::ErrorOf;

// A trimmed record, as SaveCard hands it over.
CardRecord Trimmed(const std::string& code, const std::string& name, const std::string& cost,
                   const std::string& s4, const std::string& s5, const std::string& s6,
                   const std::string& s7, const std::vector<std::string>& text = {},
                   const std::string& file = "FIRE.CRD") {
  CardRecord record;
  record.slot(1) = name;
  record.slot(2) = cost;
  record.slot(3) = code;
  record.slot(4) = s4;
  record.slot(5) = s5;
  record.slot(6) = s6;
  record.slot(7) = s7;
  for (int n = kFirstTextSlot; n <= kLastTextSlot; ++n) {
    size_t i = static_cast<size_t>(n - kFirstTextSlot);
    // Text slots past the end of the list become empty, and WriteCardFile leaves empty text slots
    // out of the file.
    record.slot(n) = i < text.size() ? text[i] : "";
  }
  record.slot(kFileNameSlot) = file;
  return record;
}

TEST(IndexSummaryTest, NamePaddedTo21WhenShorterThan20) {
  struct Case {
    std::string name;
    std::string code;
    std::string line;
  };
  // The lengths sit around the limit of 20. Nineteen characters are padded to 21, which with the
  // separator's own blank shows three blanks before the dash; twenty stay as they are and
  // twenty-five are cut to 20.
  const std::string k19 = "Nineteen characters";
  const std::string k20 = "Twenty characters!!!";
  const std::string k25 = "Twenty-five characters ok";
  const Case kCases[] = {
      {"", "A", std::string(21, ' ') + " - Artifact"},
      {k19, "A", k19 + "   - Artifact"},
      {k20, "A", k20 + " - Artifact"},
      {k25, "A", k25.substr(0, 20) + " - Artifact"},
      {"Goblin King", "AC", "Goblin King           - Artifact Creature"},
      {"Goblin King", "S", "Goblin King           - Summon Goblin  2/1"},
      {"Goblin King", "E", "Goblin King           - Enchantment"},
      {"Goblin King", "L", "Goblin King           - Land"},
      {"Goblin King", "I", "Goblin King           - Interrupt"},
      {"Goblin King", "IN", "Goblin King           - Instant"},
      {"Goblin King", "SO", "Goblin King           - Socery"},
      {"Goblin King", "CA", "Goblin King           - Unknown"},
      {k25, "S", k25.substr(0, 20) + " - Summon Goblin  2/1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The same type slots go into every record, so the cases also show which types leave them out
    // of the summary.
    EXPECT_EQ(IndexSummaryLine(Trimmed(c.code, c.name, "", "Goblin", "2", "1", "")), c.line);
  }
  // A short name puts the separator at 21 and a full one at 20, so the type starts one column
  // further left after long names.
  EXPECT_EQ(IndexSummaryLine(Trimmed("A", "x", "", "", "", "", "")).find(" - "), 21u);
  EXPECT_EQ(IndexSummaryLine(Trimmed("A", k25, "", "", "", "", "")).find(" - "), 20u);
}

TEST_F(CardFilesTest, CardFileLinesPerTypeByteForByte) {
  // Entries 1, 3 and 12 are filled, so the gaps between them must vanish from the file.
  const std::vector<std::string> kText = {
      "First line", "", "Third, with a comma", "", "", "", "", "", "", "", "", "Twelfth"};
  struct Case {
    CardRecord record;
    std::string bytes;
  };
  // "NOT APPLIED" stands in slots the type does not own and must not reach the file. An empty slot
  // that the type does own still gets its line, as the first "E" case shows, because the reader
  // counts on those lines being there; empty text lines are dropped. The code "CA" has no type, so
  // its slots 4 to 7 are left out. The code "s" is found as a type but is written in the case
  // given.
  const Case kCases[] = {
      {Trimmed("S", "Goblin King", "2rr", "Goblin", "2", "1", "NOT APPLIED", kText),
       "S\r\nGoblin King\r\n2RR\r\nGoblin\r\n2\r\n1\r\n"
       "First line\r\nThird, with a comma\r\nTwelfth\r\n"},
      {Trimmed("AC", "Golem", "4", "NOT APPLIED", "3", "4", "NOT APPLIED"),
       "AC\r\nGolem\r\n4\r\n3\r\n4\r\n"},
      {Trimmed("E", "Growth", "G", "NOT APPLIED", "0", "0", ""), "E\r\nGrowth\r\nG\r\n\r\n"},
      {Trimmed("E", "Growth", "G", "NOT APPLIED", "0", "0", "Green Land"),
       "E\r\nGrowth\r\nG\r\nGreen Land\r\n"},
      {Trimmed("A", "Orb", "1", "NOT APPLIED", "0", "0", "NOT APPLIED", {"Tap."}),
       "A\r\nOrb\r\n1\r\nTap.\r\n"},
      {Trimmed("L", "Swamp", "", "NOT APPLIED", "0", "0", "NOT APPLIED", {"", "B", "", "", "x"}),
       "L\r\nSwamp\r\n\r\nB\r\nx\r\n"},
      {Trimmed("I", "Stop", "u", "", "", "", ""), "I\r\nStop\r\nU\r\n"},
      {Trimmed("IN", "Bolt", "r", "", "", "", ""), "IN\r\nBolt\r\nR\r\n"},
      {Trimmed("SO", "Wrath", "", "", "", "", ""), "SO\r\nWrath\r\n\r\n"},
      {Trimmed("CA", "Odd", "1", "x", "1", "1", "y", {"text"}), "CA\r\nOdd\r\n1\r\ntext\r\n"},
      {Trimmed("s", "Lower", "", "Elf", "1", "1", ""), "s\r\nLower\r\n\r\nElf\r\n1\r\n1\r\n"},
      {Trimmed("", "", "", "", "", "", ""), "\r\n\r\n\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    WriteCardFile(c.record, "fire.crd");
    EXPECT_EQ(Bytes("FIRE.CRD"), c.bytes);
    // The cases all replace the same file, and nothing else may remain beside it.
    EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD"}));
  }
}

// Every type code written by WriteCardFile and read back by ReadCardFile: the fixed slots, the
// type's own slots and the text lines come back, closed up; the other slots of 4 to 7 keep what
// NewCardRecord put there. Once with every type slot filled, once with all of them empty.
TEST_F(CardFilesTest, EveryTypeCodeReadsBackWhatWasWritten) {
  struct Case {
    std::string code;
    std::vector<int> own_slots;
  };
  const Case kCases[] = {
      {"A", {}},  {"AC", {5, 6}}, {"S", {4, 5, 6}}, {"E", {7}},       {"L", {}},  {"I", {}},
      {"IN", {}}, {"SO", {}},     {"ac", {5, 6}},   {"s", {4, 5, 6}}, {"XX", {}}, {"", {}},
  };
  // A type added to CardTypes without a case here fails the test, so the list above cannot fall
  // behind unnoticed.
  for (const CardType& type : CardTypes()) {
    EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases),
                            [&](const Case& c) { return c.code == type.code; }))
        << "no case for type " << type.code;
  }
  // The outer blanks must survive, since neither WriteCardFile nor ReadCardFile trims. The empty
  // third entry is not written, so "four" leaves in slot 11 and comes back in slot 10.
  const std::vector<std::string> kText = {"one ", " two", "", "four"};
  for (const Case& c : kCases) {
    for (bool filled : {true, false}) {
      SCOPED_TRACE("type code '" + c.code +
                   (filled ? "', type slots filled" : "', type slots empty"));
      CardRecord written =
          filled ? Trimmed(c.code, "Goblin King", "2R", "Goblin", "2", "1", "Green Land", kText)
                 : Trimmed(c.code, "Goblin King", "2R", "", "", "", "", kText);
      WriteCardFile(written, "Card.Crd");
      // Both records start from NewCardRecord, so a slot that the reader should have left alone
      // shows up as a difference if it was touched.
      CardRecord read = NewCardRecord();
      ReadCardFile("card.crd", read);
      CardRecord expected = NewCardRecord();
      for (int n : {1, 2, 3}) expected.slot(n) = written.slot(n);
      for (int n : c.own_slots) expected.slot(n) = written.slot(n);
      expected.slot(8) = "one ";
      expected.slot(9) = " two";
      expected.slot(10) = "four";
      EXPECT_EQ(read, expected);
    }
  }
}

TEST_F(CardFilesTest, ReadCardFileOfAForeignFile) {
  // Untrimmed lines, a line too long for a text slot, and more than twelve text lines.
  std::string bytes = " l \r\n Name \r\n\r\n";
  bytes += std::string(75, 'w') + "\r\n";
  // With the line of 75 letters before them, these make fourteen text lines, two more than the
  // record holds.
  for (int i = 2; i <= 14; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  PutBytes("FOREIGN.CRD", bytes);
  CardRecord record = NewCardRecord();
  ReadCardFile("foreign.crd", record);
  EXPECT_EQ(record.slot(3), " l ");
  EXPECT_EQ(record.slot(1), " Name ");
  EXPECT_EQ(record.slot(2), "");
  EXPECT_EQ(record.slot(4), std::string(15, ' '));
  // A text slot takes 70 characters, so the last five of the 75 are lost.
  EXPECT_EQ(record.slot(8), std::string(70, 'w'));
  EXPECT_EQ(record.slot(9), "line 2");
  EXPECT_EQ(record.slot(19), "line 12");
  EXPECT_EQ(record.slot(20), std::string(12, ' '));
}

TEST_F(CardFilesTest, ReadCardFileErrors) {
  struct Case {
    std::string bytes;
    int error;
  };
  // The failing cases stop at different places: before the first line, before the cost, and inside
  // the type's own lines. In the one with \x1a, that byte ends the text, so the blank line after
  // it does not count as slot 7. The last case passes because a final line needs no line end.
  const Case kCases[] = {
      {"", 62},
      {"S\r\nName\r\n", 62},
      {"S\r\nName\r\nR\r\nGoblin\r\n2\r\n", 62},
      {"AC\r\nName\r\nR\r\n3\r\n", 62},
      {"E\r\nName\r\nR\r\n", 62},
      {"E\r\nName\r\nR\x1a\r\n\r\n", 62},
      {"L\r\nName\r\nR", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    PutBytes("SHORT.CRD", c.bytes);
    CardRecord record = NewCardRecord();
    EXPECT_EQ(ErrorOf([&] { ReadCardFile("short.crd", record); }), c.error);
  }
  CardRecord record = NewCardRecord();
  // A missing file has its own number, apart from the 62 of a file that ends too soon.
  EXPECT_EQ(ErrorOf([&] { ReadCardFile("missing.crd", record); }), 53);
}

TEST_F(CardFilesTest, NamesAsTypedReachTheUpperCaseFile) {
  CardRecord card = Trimmed("L", "Swamp", "", "", "", "", "");
  WriteCardFile(card, "fire.crd");
  // A name without a dot is split after eight characters and its extension cut to three, so
  // FIREBALLCARD becomes FIREBALL.CAR and the final D is dropped.
  WriteCardFile(card, "FIREBALLCARD");
  EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "FIREBALL.CAR"}));
  for (const char* typed : {"fire.crd", "FIRE.CRD", "FIREBALLCARD", "fireball.car"}) {
    SCOPED_TRACE(typed);
    CardRecord read = NewCardRecord();
    ReadCardFile(typed, read);
    EXPECT_EQ(read.slot(1), "Swamp");
  }
  // Ten characters before a dot are refused instead of being cut, and no file appears.
  EXPECT_EQ(ErrorOf([&] { WriteCardFile(card, "ABCDEFGHIJ.K"); }), 64);
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(CardFilesTest, IndexRecordsAreAppendedInTheCaseTyped) {
  CardRecord first = Trimmed("S", "Goblin King", "2R", "Goblin", "2", "1", "", {}, "fire.crd");
  CardRecord second = Trimmed("E", "Growth", "G", "", "", "", "", {}, "FIREBALLCARD");
  AppendIndexRecord(first);
  EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX"}));
  AppendIndexRecord(second);
  // The same card added twice gives two records; appending does not look for an earlier one.
  AppendIndexRecord(first);
  EXPECT_EQ(Bytes("CARDS.IDX"),
            "fire.crd\r\nGoblin King           - Summon Goblin  2/1\r\n"
            "FIREBALLCARD\r\nGrowth                - Enchantment\r\n"
            "fire.crd\r\nGoblin King           - Summon Goblin  2/1\r\n");
}

TEST_F(CardFilesTest, IndexWrittenElsewhereIsFoundAndItsByte26Overwritten) {
  // The index has a lower-case name and ends in byte 26, the old end-of-text mark. The append must
  // use this file instead of making a second one, and must write over the mark, since a reader
  // would stop there and miss the new record.
  PutBytes("cards.idx", "old.crd\r\nOld                   - Land\r\n\x1a");
  AppendIndexRecord(Trimmed("I", "Stop", "", "", "", "", "", {}, "stop.crd"));
  EXPECT_EQ(Entries(), (std::set<std::string>{"cards.idx"}));
  EXPECT_EQ(Bytes("cards.idx"),
            "old.crd\r\nOld                   - Land\r\n"
            "stop.crd\r\nStop                  - Interrupt\r\n");
}

TEST_F(CardFilesTest, CardIsNeverWrittenOverTheIndex) {
  const std::string kIndex = "a.crd\r\nA                     - Land\r\n";
  CardRecord card = Trimmed("L", "Swamp", "", "", "", "", "");
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  for (bool index_exists : {false, true}) {
    // These spellings all lead to the index: other letter case, trailing blanks, a path through
    // this folder or back out of another, a backslash as separator, and a fourth extension
    // character that is cut off.
    for (const char* typed : {"CARDS.IDX", "cards.idx", "Cards.Idx   ", "./cards.idx",
                              ".\\CARDS.IDX", "sub/../cards.idx", "CARDS.IDXX"}) {
      SCOPED_TRACE(std::string(typed) + (index_exists ? " (index there)" : " (no index)"));
      ::unlink("CARDS.IDX");
      if (index_exists) PutBytes("CARDS.IDX", kIndex);
      EXPECT_EQ(ErrorOf([&] { WriteCardFile(card, typed); }), 64);
      // The listing shows that a refusal neither creates an index nor leaves a partly written
      // file.
      EXPECT_EQ(Entries(), index_exists ? (std::set<std::string>{"CARDS.IDX", "sub"})
                                        : (std::set<std::string>{"sub"}));
      if (index_exists) {
        EXPECT_EQ(Bytes("CARDS.IDX"), kIndex);
      }
    }
  }
  // A link that leads to the index is the index.
  ASSERT_EQ(::symlink("CARDS.IDX", "LINK.CRD"), 0);
  // The loop's last round left an index in place, so the link has a real file to lead to.
  EXPECT_EQ(ErrorOf([&] { WriteCardFile(card, "link.crd"); }), 64);
  EXPECT_EQ(Bytes("CARDS.IDX"), kIndex);
  // An index of the same name in another folder is just a card file there.
  WriteCardFile(card, "sub/cards.idx");
  EXPECT_EQ(Bytes("sub/CARDS.IDX"), "L\r\nSwamp\r\n\r\n");
}

// The save takes the index first: when CARDS.IDX cannot be opened or locked for appending, nothing
// is written, the old card stays and no new card file appears; when it can, the card and then its
// record are written. A card that cannot be written leaves the index as it was (and does not make
// one where there was none).
TEST_F(CardFilesTest, StoreCardMakesSureOfTheIndexBeforeTheCard) {
  const std::string kOldCard = "L\r\nOld\r\n\r\n";
  const std::string kIndex = "fire.crd\r\nOld                   - Land\r\n";
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. They return void,
    // which the ASSERT macros inside them require.
    void (*make_index)();
    int number;
  };
  const Case kCases[] = {
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("CARDS.IDX", 0644), 0); }, 75},
      {"a folder", [] { ASSERT_EQ(::mkdir("CARDS.IDX", 0755), 0); }, 75},
      {"a link to an index elsewhere",
       [] {
         // The target lies one folder up, out of reach of the clearing between cases, so its bytes
         // can still be checked after the loop.
         PutBytes("../real.idx", "fire.crd\r\nOld                   - Land\r\n");
         ASSERT_EQ(::symlink("../real.idx", "CARDS.IDX"), 0);
       },
       75},
      {"locked by another program that does not let go",
       [] {
         PutBytes("CARDS.IDX", "fire.crd\r\nOld                   - Land\r\n");
         // The descriptor is static so that the lock outlives the lambda. flock ties a lock to the
         // opened file, so a second open in this same process is shut out just as another program
         // would be.
         static int held = -1;
         if (held >= 0) ::close(held);
         held = ::open("CARDS.IDX", O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       70},
  };
  ASSERT_EQ(::mkdir("in", 0755), 0);
  ASSERT_EQ(::chdir("in"), 0);
  // The locked case runs into the full wait on both of its saves, so the wait is kept short.
  files::SetLockWaitForTesting(std::chrono::milliseconds(100));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    PutBytes("FIRE.CRD", kOldCard);
    c.make_index();
    CardRecord card = Trimmed("S", "New", "", "Goblin", "1", "1", "", {}, "fire.crd");
    // The first save would replace an existing card and the second would make a new one; neither
    // may change the folder when the index cannot be had.
    EXPECT_EQ(ErrorOf([&] { StoreCard(card, "fire.crd"); }), c.number);
    EXPECT_EQ(Bytes("FIRE.CRD"), kOldCard);
    card.slot(kFileNameSlot) = "new.crd";
    EXPECT_EQ(ErrorOf([&] { StoreCard(card, "new.crd"); }), c.number);
    EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "CARDS.IDX"}));
  }
  ASSERT_EQ(::chdir(".."), 0);
  // The append did not follow the link: the file it leads to still holds its single record.
  EXPECT_EQ(Bytes("real.idx"), kIndex);

  // A card that cannot be written: no index is made, and an index there is left as it was.
  for (bool index_there : {false, true}) {
    SCOPED_TRACE(index_there ? "index there" : "no index");
    // This also removes the "in" folder with its locked index. The lock held above belongs to that
    // removed file, so it does not stand in the way of the new CARDS.IDX.
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    if (index_there) PutBytes("CARDS.IDX", kIndex);
    // A folder under the card's name makes the write fail whatever rights the test runs with;
    // permission bits would not stop root.
    ASSERT_EQ(::mkdir("FIRE.CRD", 0755), 0);
    CardRecord card = Trimmed("L", "New", "", "", "", "", "", {}, "fire.crd");
    EXPECT_EQ(ErrorOf([&] { StoreCard(card, "fire.crd"); }), 75);
    EXPECT_EQ(Entries(), index_there ? (std::set<std::string>{"FIRE.CRD", "CARDS.IDX"})
                                     : (std::set<std::string>{"FIRE.CRD"}));
    if (index_there) {
      EXPECT_EQ(Bytes("CARDS.IDX"), kIndex);
    }
  }
  // And the save itself: the card, then its record.
  for (const std::string& name : Entries()) std::filesystem::remove_all(name);
  // The blanks around the card name and slot 20 are there to be trimmed by StoreCard, so neither
  // file may show them.
  CardRecord card = Trimmed("L", "  Swamp ", "", "", "", "", "", {}, " swamp.crd  ");
  StoreCard(card, "swamp.crd");
  EXPECT_EQ(Bytes("SWAMP.CRD"), "L\r\nSwamp\r\n\r\n");
  // Trimming comes before padding: "Swamp" has 5 characters and gets 16 blanks to reach 21, then
  // the separator follows.
  EXPECT_EQ(Bytes("CARDS.IDX"), "swamp.crd\r\nSwamp                 - Land\r\n");
}

}  // namespace
}  // namespace velloran::cards
