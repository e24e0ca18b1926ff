#include "files/dos_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::ErrorOf;
using testing::PutBytes;
using DosNamesFilesTest = testing::ScratchFolder;

// Blanks that cutting leaves at the end of the name (an extension cut short, or dropped) are not
// part of it: the same file is reached with or without them, and normalising a normal name
// changes nothing.
TEST(DosNamesTest, BlanksLeftAtTheEndByTheCutAreDropped) {
  struct Case {
    const char* typed;
    const char* normal;
  };
  const Case kCases[] = {
      {"ABCDEFGHI  J", "ABCDEFGH.I"},  // the ninth character starts the extension
      {"fire.c  x", "FIRE.C"},         // the extension cut to "C  "
      {"fire.   x", "FIRE"},           // an extension of blanks is none
      {"fire .", "FIRE"},              // no extension: the base ends the name
      {"fire .   x", "FIRE"},
      {"fire. x", "FIRE. X"},  // blanks inside the name stay
      {"my card.c", "MY CARD.C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    EXPECT_EQ(NormaliseName(c.typed), c.normal);
    EXPECT_EQ(NormaliseName(NormaliseName(c.typed)), c.normal);
  }
}

// Names already in their normal form (the index's) are taken as they are, without the rules'
// work: every short name of characters around those rules normalises, or is refused, exactly as
// the same name in a folder does, whose folder part the rules leave alone.
TEST(DosNamesTest, ANameInItsNormalFormIsTheSameAsOneWorkedOut) {
  const std::string kAlphabet = std::string("Aa1.~ /*") + '\x82' + '\x7f';
  std::vector<std::string> names = {"ABCDEFGH.TXT", "ABCDEFGHI.TX", "ABCDEFGH.TXTX", "ABC.DE.F",
                                    "ABCDEFGH",     "ABCDEFGHI",    "A.B",           "ABC.",
                                    ".ABC",         "AB.CDE",       "A~1.X",         "AB/C.D"};
  const std::vector<std::string> bases = names;
  for (const std::string& base : bases) names.push_back(base + " ");
  std::vector<std::string> grown = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& g : grown) {
      for (char c : kAlphabet) next.push_back(g + c);
    }
    names.insert(names.end(), next.begin(), next.end());
    grown = std::move(next);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE("name '" + name + "'");
    std::string alone, in_folder;
    int alone_error = ErrorOf([&] { alone = NormaliseName(name); });
    int folder_error = ErrorOf([&] { in_folder = NormaliseName("D/" + name); });
    // (Names that are nothing but blanks differ: alone they are empty, in a folder they are not.)
    if (alone_error != 0 && folder_error != 0) continue;
    ASSERT_EQ(alone_error, folder_error);
    if (alone_error == 0) {
      ASSERT_EQ("D/" + alone, in_folder);
    }
  }
}

TEST(DosNamesTest, NormaliseFollowsEightThreeRules) {
  struct Case {
    const char* typed;
    const char* normal;  // nullptr when refused
    int error;
  };
  const Case kCases[] = {
      {"fire.crd", "FIRE.CRD", 0},
      {"FIREBALLCARD", "FIREBALL.CAR", 0},
      {"fireball", "FIREBALL", 0},
      {"fireballs", "FIREBALL.S", 0},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT", 0},
      {"card.text", "CARD.TEX", 0},
      {"cards.IDX", "CARDS.IDX", 0},
      {"fire.crd   ", "FIRE.CRD", 0},
      {"NAME.", "NAME", 0},
      {"my card", "MY CARD", 0},
      {"\x82t\x82.crd", "\x82T\x82.CRD", 0},
      {"sub/fire.crd", "sub/FIRE.CRD", 0},
      {"Sub\\fire.crd", "Sub/FIRE.CRD", 0},
      {"a/b\\c/longfilename", "a/b/c/LONGFILE.NAM", 0},
      {"./cards.idx", "./CARDS.IDX", 0},
      {"../x.crd", "../X.CRD", 0},
      {"/tmp/x", "/tmp/X", 0},
      {"", nullptr, 52},
      {"     ", nullptr, 52},
      {"ABCDEFGHIJ.K", nullptr, 64},
      {"a.b.c", nullptr, 64},
      {"..", nullptr, 64},
      {".", nullptr, 64},
      {".hidden", nullptr, 64},
      {"sub/", nullptr, 64},
      {"*.crd", nullptr, 64},
      {"fire?.crd", nullptr, 64},
      {"a\"b", nullptr, 64},
      {"a+b", nullptr, 64},
      {"a,b", nullptr, 64},
      {"c:fire.crd", nullptr, 64},
      {"a;b", nullptr, 64},
      {"a<b", nullptr, 64},
      {"a=b", nullptr, 64},
      {"a>b", nullptr, 64},
      {"a[b", nullptr, 64},
      {"a]b", nullptr, 64},
      {"a|b", nullptr, 64},
      {"a\tb", nullptr, 64},
      {"a\x1b[2Jb", nullptr, 64},
      {"a\x7f", nullptr, 64},
      {"sub*/x", nullptr, 64},
      {".velloran-1-1.tmp", nullptr, 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    std::string normal;
    EXPECT_EQ(ErrorOf([&] { normal = NormaliseName(c.typed); }), c.error);
    if (c.normal != nullptr) {
      EXPECT_EQ(normal, c.normal);
    }
  }
}

TEST_F(DosNamesFilesTest, EveryComponentIsFoundWhateverItsCase) {
  PutBytes("fire.crd", "x");
  ASSERT_EQ(::mkdir("Sub", 0755), 0);
  ASSERT_EQ(::mkdir("Sub/deck", 0755), 0);
  PutBytes("Sub/Goblin.Crd", "y");
  PutBytes("Sub/deck/a.crd", "z");
  // A file whose name matches a folder part is passed over for the folder.
  PutBytes("DECK", "not a folder");
  ASSERT_EQ(::mkdir("deck", 0755), 0);
  struct Case {
    const char* typed;
    const char* path;
  };
  const Case kCases[] = {
      {"FIRE.CRD", "fire.crd"},
      {"fire.crd", "fire.crd"},
      {"Fire.Crd ", "fire.crd"},
      {"new.crd", "NEW.CRD"},
      {"Sub/goblin.crd", "Sub/Goblin.Crd"},
      {"sub/goblin.crd", "Sub/Goblin.Crd"},
      {"SUB\\GOBLIN.CRD", "Sub/Goblin.Crd"},
      {"sUb/DECK/A.crd", "Sub/deck/a.crd"},
      {"sub/new.crd", "Sub/NEW.CRD"},  // a new file: upper case, in the folder as found
      {"./SUB/../Fire.crd", "./Sub/../fire.crd"},
      {"DECK/x", "deck/X"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ResolveName(c.typed), c.path);
  }
  // An absolute path is found whatever its case too.
  EXPECT_EQ(ResolveName(folder_ + "/SUB/GOBLIN.CRD"), folder_ + "/Sub/Goblin.Crd");
}

// Where a folder exists in two spellings, every spelling of a name reaches the same one: the
// upper-case name a save uses and the name as typed that the index records and the viewer opens.
TEST_F(DosNamesFilesTest, TwoSpellingsOnDiskAlwaysGiveTheSameOne) {
  ASSERT_EQ(::mkdir("cards", 0755), 0);
  ASSERT_EQ(::mkdir("Cards", 0755), 0);
  for (const char* typed :
       {"cards/fire.crd", "CARDS/FIRE.CRD", "Cards/Fire.Crd", "cARDS/fire.crd"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(ResolveName(typed), "Cards/FIRE.CRD");
    EXPECT_TRUE(NamesSameFile(typed, "cards/FIRE.CRD"));
  }
  ReplaceTextFile("CARDS/FIRE.CRD", {"S"});
  TextReader reader("cards/fire.crd");
  EXPECT_EQ(reader.ReadLine(), "S");
}

TEST_F(DosNamesFilesTest, MissingFolderPartIsError76) {
  PutBytes("FILE", "x");
  for (const char* typed : {"nowhere/x.crd", "nowhere\\x.crd", "FILE/x.crd", "a/b/c"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(ErrorOf([&] { ResolveName(typed); }), 76);
    EXPECT_EQ(ErrorOf([&] { FileLength(typed); }), 76);
    EXPECT_EQ(ErrorOf([&] { ReplaceTextFile(typed, {"a"}); }), 76);
    EXPECT_EQ(ErrorOf([&] { TextReader reader(typed); }), 76);
  }
}

TEST_F(DosNamesFilesTest, NamesSameFileSeesThroughSpellingsAndPaths) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // Neither exists yet.
  EXPECT_TRUE(NamesSameFile("cards.idx", "CARDS.IDX"));
  EXPECT_TRUE(NamesSameFile("./Cards.Idx", "CARDS.IDX"));
  EXPECT_TRUE(NamesSameFile("sub/../cards.idx", "CARDS.IDX"));
  EXPECT_FALSE(NamesSameFile("sub/cards.idx", "CARDS.IDX"));
  PutBytes("cards.idx", "a\r\n");
  EXPECT_TRUE(NamesSameFile("CARDS.IDX", "cards.idx"));
  EXPECT_TRUE(NamesSameFile(".\\CARDS.IDX", "CARDS.IDX"));
  ASSERT_EQ(::symlink("cards.idx", "LINK.CRD"), 0);
  EXPECT_TRUE(NamesSameFile("link.crd", "CARDS.IDX"));
  EXPECT_FALSE(NamesSameFile("other.crd", "CARDS.IDX"));
}

}  // namespace
}  // namespace velloran::files
