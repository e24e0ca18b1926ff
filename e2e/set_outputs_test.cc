// Outputs never land on the card set: `velloran export -o`, `velloran print -o`, `--deck-sheet`
// and `--png` aimed at every kind of file a set is made of (the index, a card file with and
// without an extension, the program's journal and recovery file, a card's art, another link of a
// card) in other spellings, and at the card and art folders, through the real binaries: each is
// refused with status 1, names what it would have hit, and leaves every file of the folder as it
// was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

namespace fs = std::filesystem;

// The bytes of every file under a folder, by path.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_symlink()) {
      files.emplace_back(entry.path().string(), "-> " + fs::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      files.emplace_back(entry.path().string(), ReadFile(entry.path().string()));
    } else {
      files.emplace_back(entry.path().string() + "/", "");
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Ran {
  ExitStatus status;
  std::string output;
};

Ran RunIn(const std::string& dir, const std::vector<std::string>& args) {
  PtyOptions options;
  options.dir = dir;
  options.args = args;
  PtySession run(options);
  Ran ran;
  ran.status = run.WaitForExit(Millis{30000});
  ran.output = run.RawOutput();
  return ran;
}

// The sample set, with an extensionless card that has art of its own ("holystr", its art
// HOLYSTR.png), a journal and a recovery file of the program's, an art folder, and two more names
// of set files: a hard link of a card and a symbolic link to the index.
class SetOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry :
         fs::directory_iterator(std::string(VELLORAN_SOURCE_DIR) + "/examples")) {
      fs::copy_file(entry.path(), folder_.File(entry.path().filename().string()));
    }
    fs::copy_file(folder_.File("SCOUT.CRD"), folder_.File("holystr"));
    fs::copy_file(folder_.File("FIREBALL.PNG"), folder_.File("HOLYSTR.png"));
    std::string index = ReadFile(folder_.File("CARDS.IDX"));
    WriteFile(folder_.File("CARDS.IDX"),
              index + "holystr\r\nHoly Strength         - Enchant Creature\r\n");
    WriteFile(folder_.File(".velloran-99999-1.jnl"), "a journal");
    WriteFile(folder_.File("VELLORAN.RECOVER"), "a kept card");
    fs::create_directory(folder_.File("art"));
    fs::copy_file(folder_.File("GROVE.PNG"), folder_.File("art/golem.png"));
    fs::create_hard_link(folder_.File("GROVE.CRD"), folder_.File("grove-link.csv"));
    fs::create_symlink("CARDS.IDX", folder_.File("index-link.pdf"));
  }

  TempDir folder_;
};

TEST_F(SetOutputsTest, ExportAndPrintRefuseEveryFileOfTheSet) {
  struct Target {
    std::string path;
    std::string what;
  };
  const std::string here = folder_.path();
  const std::string parent_spelling = "../" + fs::path(here).filename().string() + "/";
  const Target kTargets[] = {
      {"CARDS.IDX", "it is the card index"},
      {"cards.idx", "it is the card index"},
      {parent_spelling + "Cards.Idx", "it is the card index"},
      {"index-link.pdf", "it is the card index"},
      {"FIREBALL.CRD", "it is a card file"},
      {"./fireball.crd", "it is a card file"},
      {here + "/Golem.Crd", "it is a card file"},
      {"holystr", "it is a card file"},
      {"HOLYSTR", "it is a card file"},
      {"grove-link.csv", "it is a card file"},
      {".velloran-99999-1.jnl", "it is a file of the card program's own"},
      {".velloran-4-2.tmp", "it is a file of the card program's own"},
      {"VELLORAN.RECOVER", "it is a file of the card program's own"},
      {"velloran.recover.2", "it is a file of the card program's own"},
      {"FIREBALL.PNG", "it is a card's art"},
      {"holystr.PNG", "it is a card's art"},
      {"gobking.jpg", "it is a card's art"},
      {"grove.jpeg", "it is a card's art"},
  };
  const auto before = Snapshot(here);
  for (const Target& target : kTargets) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "-o", target.path},
          std::vector<std::string>{"export", "--format", "json", "-o", target.path},
          std::vector<std::string>{"print", "-o", target.path},
          std::vector<std::string>{"print", "--deck-sheet", target.path, "fireball"}}) {
      SCOPED_TRACE(args[0] + " " + args[1] + " " + target.path);
      Ran ran = RunIn(here, args);
      // A deck sheet is a picture: a name that is no .png or .jpg is a mistake of the command line
      // before it is a file of the set.
      std::string extension = fs::path(target.path).extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (args[1] == "--deck-sheet" && extension != ".png" && extension != ".jpg" &&
          extension != ".jpeg") {
        EXPECT_TRUE(ran.status.Is(2)) << ran.status.Describe() << "\n" << ran.output;
        EXPECT_NE(ran.output.find("a deck sheet is a .png or a .jpg file"), std::string::npos)
            << ran.output;
      } else {
        EXPECT_TRUE(ran.status.Is(1)) << ran.status.Describe() << "\n" << ran.output;
        EXPECT_NE(ran.output.find("will not write over"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find(target.what), std::string::npos) << ran.output;
      }
      EXPECT_EQ(Snapshot(here), before);
    }
  }
  // With an art folder of its own, art there is the set's and art beside the cards is not.
  Ran ran = RunIn(here, {"print", "--art", "art", "-o", "art/GOLEM.PNG"});
  EXPECT_TRUE(ran.status.Is(1)) << ran.output;
  EXPECT_NE(ran.output.find("it is a card's art"), std::string::npos) << ran.output;
  EXPECT_EQ(Snapshot(here), before);
  // Any other name is written.
  ran = RunIn(here, {"export", "-o", "cards.csv"});
  EXPECT_TRUE(ran.status.Is(0)) << ran.output;
  EXPECT_TRUE(FileExistsAt(folder_.File("cards.csv")));
}

TEST_F(SetOutputsTest, PngsGoNeitherIntoTheCardFolderNorTheArtFolderNorOverArtByALink) {
  const std::string here = folder_.path();
  const auto before = Snapshot(here);
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  const Case kCases[] = {
      {{"print", "--png", "."}, "it is the card folder"},
      {{"print", "--png", here}, "it is the card folder"},
      {{"print", "--png", "../" + fs::path(here).filename().string()}, "it is the card folder"},
      {{"print", "--png", "art", "--art", "art"}, "it is the art folder"},
      {{"print", "--png", "art/", "--art", "./art"}, "it is the art folder"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[2]);
    Ran ran = RunIn(here, c.args);
    EXPECT_TRUE(ran.status.Is(1)) << ran.status.Describe() << "\n" << ran.output;
    EXPECT_NE(ran.output.find(c.what), std::string::npos) << ran.output;
    EXPECT_EQ(Snapshot(here), before);
  }
  // A PNG folder of its own whose HOLYSTR.png is another link of the card's art: that PNG is
  // refused, the others are written.
  fs::create_directory(folder_.File("shots"));
  fs::create_hard_link(folder_.File("HOLYSTR.png"), folder_.File("shots/HOLYSTR.png"));
  const std::string art = ReadFile(folder_.File("HOLYSTR.png"));
  Ran ran = RunIn(here, {"print", "--png", "shots"});
  EXPECT_TRUE(ran.status.Is(1)) << ran.output;
  EXPECT_NE(ran.output.find("shots/HOLYSTR.png: it is a card's art"), std::string::npos)
      << ran.output;
  EXPECT_EQ(ReadFile(folder_.File("HOLYSTR.png")), art);
  EXPECT_TRUE(FileExistsAt(folder_.File("shots/FIREBALL.CRD.png")));
}

}  // namespace
}  // namespace velloran::e2e
