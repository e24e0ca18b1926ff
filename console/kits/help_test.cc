/*
 * Drives ShowHelp with scripted keys over help files written to a temporary folder, then checks
 * what was drawn and what was given back. Keys are queued before the call, and each wait for a key
 * stores a snapshot of the screen before it takes one, so snapshot n, counted from 0, shows the
 * effect of the first n keys. Snapshots pile up across calls, and a test that calls the help twice
 * clears them in between to count from 0 again. A script must fit exactly: too few keys end the
 * call with an exception, and Run reports keys left over. The last test reads the shipped help
 * files themselves.
 */
#include "console/kits/help.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "files/syscalls.h"
#include "testing/process_state_testing.h"

namespace velloran::console {
namespace {

namespace fs = std::filesystem;
using keys::KeyCode;

// Compares cell by cell, glyph and colours alike, then the state that cells don't show: cursor,
// current colours and pending wrap. A help that put back the picture but lost the cursor would
// still fail.
bool SameScreen(const Screen& a, const Screen& b) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (!(a.at(r, c) == b.at(r, c))) return false;
    }
  }
  return a.cursor == b.cursor && a.foreground == b.foreground && a.background == b.background &&
         a.wrap_pending == b.wrap_pending;
}

// Screen columns count from 1 and string indexes from 0, so column c lands at index c - 1. The
// window's left side in column 2 is index 1 and its text starts at index 2, hence the substr(2,
// ...) in the tests.
std::string FrameRow(const Screen& s, int row) {
  std::string out;
  for (int c = 1; c <= kColumns; ++c) out.push_back(static_cast<char>(s.at(row, c).ch));
  return out;
}

// The newline after each row keeps a search from matching text that runs from the end of one row
// into the next.
std::string FrameText(const Screen& s) {
  std::string out;
  for (int r = 1; r <= kRows; ++r) out += FrameRow(s, r) + "\n";
  return out;
}

// Help tests run in a fresh folder with HELP naming its help/ sub-folder. The backend records the
// screen each time the help waits for a key, so a test can see what was shown.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStateForTesting();
    char tmpl[] = "/tmp/help_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    folder_ = root_ / "help";
    fs::create_directory(folder_);
    old_cwd_ = fs::current_path();
    // The help also looks for its folder below the current one, so the tests must not run where a
    // real HELP folder could be found.
    fs::current_path(root_);
    setenv("HELP", folder_.c_str(), 1);
    InstallBackend(Backend{[this](int) -> KeyCode {
                             // The snapshot comes before the check for an empty queue, so even the
                             // wait that ends the script is recorded.
                             frames_.push_back(TheScreen());
                             // Without this throw a script that is one Esc short would have no key
                             // to give; the exception unwinds through ShowHelp and fails the test
                             // at once.
                             if (keys_.empty()) throw ScriptExhausted{};
                             KeyCode k = keys_.front();
                             keys_.pop_front();
                             return k;
                           },
                           [] {}});
    // A busy screen, an odd cursor and odd colours that the help must give back untouched.
    for (int r = 1; r <= kRows; ++r)
      PutText(r, 1, std::string(kColumns, static_cast<char>('a' + r % 26)), r * 9 % 256);
    SetCursor({.row = 7, .column = 33, .shown = true, .start_line = 1, .stop_line = 12});
    SetColors(14, 3);
    // Taken last, after the text, cursor and colours are set, because this is the state that every
    // later comparison expects back.
    before_ = TheScreen();
  }

  void TearDown() override {
    unsetenv("HELP");
    // Leaves root_ before it is deleted, so the process is never left in a folder that no longer
    // exists.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  void Write(const std::string& name, const std::string& content) {
    // Binary mode keeps CR, LF and raw bytes as given, and the temporary stream closes at the end
    // of the statement, so the file is complete before the help reads it.
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }

  // The name is taken by value because ShowHelp wants a string it can refer to and change. The
  // topic is always empty here, so this covers the list and the direct opening by name.
  void Run(std::initializer_list<KeyCode> codes, int16_t flag = 0, std::string name = "",
           int attribute = 0) {
    keys_.assign(codes);
    ShowHelp(attribute, "", flag, name);
    EXPECT_TRUE(keys_.empty()) << "help left before its keys ran out";
    EXPECT_TRUE(SameScreen(TheScreen(), before_)) << FrameText(TheScreen());
  }

  // The text of the screen while the help waited for its n-th key.
  std::string Shown(size_t n) const { return n < frames_.size() ? FrameText(frames_[n]) : ""; }

  fs::path root_, folder_, old_cwd_;
  std::deque<KeyCode> keys_;
  std::vector<Screen> frames_;
  Screen before_;
};

// Numbers start at 1, so in a body made only of these lines the number is also the line's place in
// the topic.
std::string Lines(int count, const std::string& prefix) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\r\n";
  return out;
}

// The three titled files end their lines in CR LF, LF and CR in turn. DIR.HLP has the right ending
// but is a folder, so it must be left out.
TEST_F(HelpTest, ListsOneTopicPerHlpFileInAnyCase) {
  Write("B.HLP", "Second topic\r\nbody of b\r\n");
  Write("a.hlp", "First topic\nbody of a\n");
  Write("c.Hlp", "Third topic\rbody of c\r");
  Write("notes.txt", "Not a topic\n");
  Write("EMPTY.HLP", "");
  fs::create_directory(folder_ / "DIR.HLP");
  Run({keys::kEsc});
  std::string list = Shown(0);
  EXPECT_NE(list.find("Help Topics"), std::string::npos) << list;
  size_t a = list.find("First topic"), b = list.find("Second topic"), c = list.find("Third topic");
  ASSERT_NE(a, std::string::npos) << list;
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(list.find("  EMPTY"), std::string::npos) << "a file without a title is named by file";
  EXPECT_EQ(list.find("Not a topic"), std::string::npos);
  EXPECT_EQ(list.find("DIR"), std::string::npos);
}

TEST_F(HelpTest, UpDownEnterOpenTopicsAndEscGoesBackToTheList) {
  Write("A.HLP", "Alpha\nalpha body\n");
  Write("B.HLP", "Beta\nbeta body\n");
  // The second Down finds Beta already last and must stay there. Snapshot 3 is then Beta's page, 4
  // the list again and 6 Alpha's page; the last two Esc leave the page and then the list.
  Run({keys::kDown, keys::kDown, keys::kEnter, keys::kEsc, keys::kUp, keys::kEnter, keys::kEsc,
       keys::kEsc});
  EXPECT_NE(Shown(3).find("beta body"), std::string::npos) << Shown(3);
  EXPECT_NE(Shown(4).find("Help Topics"), std::string::npos);
  EXPECT_NE(Shown(6).find("alpha body"), std::string::npos) << Shown(6);
  // The chosen topic is drawn in the window's colours swapped.
  const Screen& list = frames_[1];
  // Swapping 0x1F moves the low three bits, 7, up and the background, 1, down, which gives 0x71;
  // the bright bit is dropped.
  EXPECT_EQ(list.at(4, 5).attr, 0x71);  // Beta, on the second row of the list
  EXPECT_EQ(list.at(3, 5).attr, 0x1F);
}

TEST_F(HelpTest, ScrollsALongTopic) {
  Write("LONG.HLP", "Long\r\n" + Lines(50, "line "));
  struct Step {
    KeyCode key;
    const char* first_row;  // what row 3, the body's first row, starts with
  };
  const Step kSteps[] = {
      {keys::kDown, "line 2"}, {keys::kPgDn, "line 23"}, {keys::kPgDn, "line 30"},
      {keys::kUp, "line 29"},  {keys::kHome, "line 1"},  {keys::kEnd, "line 30"},
      {keys::kPgUp, "line 9"}, {keys::kUp, "line 8"},
  };
  keys_.assign({keys::kEnter});
  for (const Step& s : kSteps) keys_.push_back(s.key);
  keys_.push_back(keys::kEsc);
  keys_.push_back(keys::kEsc);
  std::string none;
  ShowHelp(0, "", 0, none);
  EXPECT_TRUE(SameScreen(TheScreen(), before_));
  EXPECT_EQ(FrameRow(frames_[1], 3).substr(2, 7), "line 1 ");
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    std::string want = kSteps[i].first_row;
    EXPECT_EQ(FrameRow(frames_[i + 2], 3).substr(2, want.size() + 1), want + " ")
        << "after step " << i;
  }
  EXPECT_NE(FrameRow(frames_[7], kRows - 1).find("Lines 30-50 of 50"), std::string::npos)
      << FrameRow(frames_[7], kRows - 1);
}

TEST_F(HelpTest, AHelpFlagAndANameOpenThatFileDirectly) {
  Write("Keys.hlp", "Keys of the field editor\nIns flips insert mode\n");
  Write("OTHER.HLP", "Other\nother body\n");
  Run({keys::kEsc}, -1, "KEYS");
  EXPECT_NE(Shown(0).find("Keys of the field editor"), std::string::npos) << Shown(0);
  EXPECT_NE(Shown(0).find("Ins flips insert mode"), std::string::npos);
  EXPECT_EQ(Shown(0).find("Help Topics"), std::string::npos);

  frames_.clear();
  Run({keys::kEsc}, 1, "keys");
  EXPECT_NE(Shown(0).find("Ins flips insert mode"), std::string::npos);
}

// "../A" is short enough to count as a name but is refused for its slash, even though A.HLP exists
// in the folder. An empty or nine-character name is not looked up at all and falls through to the
// list.
TEST_F(HelpTest, NamesThatCannotBeOpenedDirectly) {
  Write("A.HLP", "Alpha\nalpha body\n");
  struct Case {
    std::string name;
    const char* want;
  };
  const Case kCases[] = {
      {"NOPE", "There is no help file NOPE.HLP."},
      {"../A", "There is no help file ../A.HLP."},
      {"", "Help Topics"},           // no name: the list
      {"TOOLONGXX", "Help Topics"},  // more than 8 characters: the list
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    frames_.clear();
    Run({keys::kEsc}, -1, c.name);
    EXPECT_NE(Shown(0).find(c.want), std::string::npos) << Shown(0);
  }
}

// A help file that is swapped for a FIFO between the look at the folder and the open (as another
// program may do at any moment) is passed over; an open that waited for a writer would hang the
// help for ever.
int OpenAfterTheSwap(const char* path, int flags, mode_t mode) {
  // ListTopics has already seen a regular file when this runs, so the swap falls exactly between
  // its check and the open.
  if (std::string_view(path).ends_with("SWAP.HLP")) {
    ::unlink(path);
    ::mkfifo(path, 0644);
  }
  // The caller's flags go through unchanged, so only they decide whether opening the FIFO blocks.
  return ::open(path, flags, mode);
}

TEST_F(HelpTest, AHelpFileSwappedForAFifoIsPassedOverWithoutHanging) {
  Write("A.HLP", "Alpha\nalpha body\n");
  Write("SWAP.HLP", "Swapped\nswapped body\n");
  files::SyscallsForTesting().open = OpenAfterTheSwap;
  ::alarm(10);  // a hang ends the test instead of the run
  Run({keys::kEsc});
  ::alarm(0);
  files::ResetSyscallsForTesting();
  EXPECT_NE(Shown(0).find("Alpha"), std::string::npos) << Shown(0);
  EXPECT_EQ(Shown(0).find("Swapped"), std::string::npos) << Shown(0);
  // Shows that the swap really took place, so the topic is missing because of the FIFO.
  EXPECT_TRUE(fs::is_fifo(folder_ / "SWAP.HLP"));
}

TEST_F(HelpTest, AMissingFolderSaysSoAndLeavesOnEsc) {
  setenv("HELP", (root_ / "no such folder").c_str(), 1);
  // The message is a page shorter than the window, so Down has nowhere to scroll and Enter does
  // nothing; a single Esc then leaves, with no list behind it.
  Run({keys::kDown, keys::kEnter, keys::kEsc});
  EXPECT_NE(Shown(0).find("No help topics were found."), std::string::npos) << Shown(0);
  frames_.clear();
  Run({keys::kEsc}, -1, "KEYS");
  EXPECT_NE(Shown(0).find("There is no help file KEYS.HLP."), std::string::npos);
}

TEST_F(HelpTest, WithoutHelpSetTheHelpFolderBelowTheCurrentFolderIsUsed) {
  unsetenv("HELP");
  fs::create_directory(root_ / "HELP");
  std::ofstream(root_ / "HELP" / "LOCAL.HLP") << "Local topic\nbody\n";
  Run({keys::kEsc});
  EXPECT_NE(Shown(0).find("Local topic"), std::string::npos) << Shown(0);
}

TEST_F(HelpTest, HugeFilesAndLongLinesAreCappedAndWrapped) {
  std::string words;
  while (words.size() < 200) words += "word ";
  // 3000 short lines come to under 64 KB, so this file meets the cap on lines, while BIG.HLP, a
  // single endless line, meets the cap on bytes.
  Write("HUGE.HLP", "Huge\n" + Lines(3000, "row "));
  Write("WIDE.HLP", "Wide\n" + words + "\n" + std::string(200, 'x') + "\nend\n");
  Write("BIG.HLP", "Big\n" + std::string(300 * 1024, 'y'));
  // The list is sorted by file name: BIG, HUGE, WIDE. That puts BIG's end in snapshot 2, HUGE's
  // end in 6 and WIDE's first page in 9.
  Run({keys::kEnter, keys::kEnd, keys::kEsc,                 // BIG
       keys::kDown, keys::kEnter, keys::kEnd, keys::kEsc,    // HUGE
       keys::kDown, keys::kEnter, keys::kEsc, keys::kEsc});  // WIDE
  EXPECT_NE(Shown(2).find("too long to be shown"), std::string::npos) << Shown(2);
  EXPECT_NE(Shown(6).find("too long to be shown"), std::string::npos) << Shown(6);
  EXPECT_NE(Shown(6).find("row 2000 "), std::string::npos) << Shown(6);
  EXPECT_EQ(Shown(6).find("row 2001 "), std::string::npos);
  const Screen& wide = frames_[9];
  // Words break at a blank; a line without blanks breaks at the window's edge.
  EXPECT_EQ(FrameRow(wide, 3).substr(2, 76), FitToWidth(words.substr(0, 74), 76));
  EXPECT_EQ(FrameRow(wide, 6).substr(2, 77), std::string(76, 'x') + '\xBA');
  EXPECT_EQ(FrameRow(wide, 7).substr(2, 77), std::string(76, 'x') + '\xBA');
  EXPECT_EQ(FrameRow(wide, 8).substr(2, 49), std::string(48, 'x') + ' ');
}

TEST_F(HelpTest, BytesAreShownAsGlyphsNotInterpreted) {
  Write("RAW.HLP", std::string("Raw\n\x1b[31m\x07\xB0\xDB\x7F|\tT\n", 17));
  Run({keys::kEnter, keys::kEsc, keys::kEsc});
  const Screen& page = frames_[1];
  // The tab reaches column 16; every other byte stays as it is.
  std::string want = std::string("\x1b[31m\x07\xB0\xDB\x7F|") + std::string(6, ' ') + "T";
  EXPECT_EQ(FrameRow(page, 3).substr(2, want.size()), want);
}

TEST_F(HelpTest, TheCallersAttributeColoursTheWindow) {
  Write("A.HLP", "Alpha\nbody\n");
  Run({keys::kEsc}, 0, "", 0x4E);
  EXPECT_EQ(frames_[0].at(2, 2).attr, 0x4E);
  // 0x4E swapped: the low three bits, 6, become the background and the 4 becomes the foreground.
  EXPECT_EQ(frames_[0].at(3, 5).attr, 0x64);               // the chosen topic
  EXPECT_EQ(frames_[0].at(2, 1).ch, before_.at(2, 1).ch);  // column 1 is left alone
  EXPECT_FALSE(frames_[0].cursor.shown);
}

TEST_F(HelpTest, LeavingAnyWayGivesBackTheScreenCursorAndColours) {
  Write("A.HLP", "Alpha\n" + Lines(40, "a"));
  Write("B.HLP", "Beta\nbeta\n");
  // There is no Esc in this script, so the fourth wait throws from inside an open topic. Run can't
  // be used, as the exception would skip its checks.
  keys_.assign({keys::kDown, keys::kEnter, keys::kPgDn});
  std::string none;
  EXPECT_THROW(ShowHelp(0, "", 0, none), ScriptExhausted);
  EXPECT_TRUE(SameScreen(TheScreen(), before_));
}

TEST_F(HelpTest, ShippedHelpFilesAreTitledPlainAsciiAndFitTheWindow) {
  const char* source = getenv("VELLORAN_SOURCE_DIR");
  fs::path shipped = source != nullptr ? fs::path(source) / "HELP"
                                       : fs::path(__FILE__).parent_path().parent_path() / "HELP";
  ASSERT_TRUE(fs::is_directory(shipped)) << shipped;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(shipped)) {
    if (entry.path().extension() != ".HLP") continue;
    ++count;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // getline drops only the LF, and a CR left at the end would count towards the width and fail
      // the check for plain ASCII.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (number == 1) {
        EXPECT_FALSE(line.empty()) << "the first line is the topic's title";
      }
      EXPECT_LE(line.size(), 76u) << "line " << number;
      for (char ch : line) {
        EXPECT_TRUE(ch >= 32 && ch < 127) << "line " << number << " byte " << static_cast<int>(ch);
      }
    }
    EXPECT_GT(number, 3);
  }
  // Keeps the test from passing when the loop above found few files or none to check.
  EXPECT_GE(count, 4);
  setenv("HELP", shipped.c_str(), 1);
  Run({keys::kEsc});
  EXPECT_NE(Shown(0).find("Help Topics"), std::string::npos);
}

}  // namespace
}  // namespace velloran::console
