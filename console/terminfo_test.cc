// The terminfo reader against the system's terminfo library: for every entry installed here, the
// reader finds the same entry and gives the same value of every capability the program uses, and
// fills Ss and Cs as the library does. Then what it must refuse: names that would leave the
// database, files that are not entries, and the variables of a user it does not trust.
#include "console/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// Last: term.h defines macros named after every capability.
#include <term.h>

namespace velloran::console::terminfo {
namespace {

constexpr const char* kStrings[] = {
    "cup",   "smkx",  "rmkx",  "kf1",   "kf2",   "kf3",   "kf4",   "kf5",   "kf6",  "kf7",
    "kf8",   "kf9",   "kf10",  "kf11",  "kf12",  "kf13",  "kf14",  "kf15",  "kf16", "kf17",
    "kf18",  "kf19",  "kf20",  "kf21",  "kf22",  "kf23",  "kf24",  "khome", "kend", "kich1",
    "kdch1", "kpp",   "knp",   "kcbt",  "kcuu1", "kcud1", "kcub1", "kcuf1", "kent", "kbs",
    "ka1",   "ka3",   "kb2",   "kc1",   "kc3",   "Ss",    "Se",    "Cs",    "Cr",   "kEND5",
    "kHOM5", "kLFT5", "kRIT5", "kPRV5", "kNXT5", "kUP5",  "kDN5",
};

std::string LibraryString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

std::string LibraryFilled(const std::string& capability, int n) {
  char* filled = tiparm(capability.c_str(), n);
  return filled == nullptr ? "" : filled;
}

std::string LibraryFilled(const std::string& capability, const char* text) {
  char* filled = tiparm(capability.c_str(), text);
  return filled == nullptr ? "" : filled;
}

// Every entry name in the system's database (the names of the files under its letter folders).
std::vector<std::string> InstalledNames() {
  std::set<std::string> names;
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder, error)) {
      // The letter folders (x/xterm) or the hex ones (78/xterm), whichever the system keeps.
      const size_t leaf_folder = file.path().parent_path().filename().string().size();
      if (file.is_regular_file() && (leaf_folder == 1 || leaf_folder == 2)) {
        names.insert(file.path().filename().string());
      }
    }
  }
  return {names.begin(), names.end()};
}

// Runs with the database as the system has it, whatever the test's environment says.
class TerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value == nullptr ? std::optional<std::string>() : value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TerminfoTest, EveryInstalledEntryReadsAsTheLibraryReadsIt) {
  std::vector<std::string> names = InstalledNames();
  ASSERT_GT(names.size(), 100u) << "the terminfo database (ncurses-base, ncurses-term) is missing";
  int compared = 0, extended = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE("TERM=" + name);
    int status = 0;
    bool library_found = setupterm(name.c_str(), -1, &status) == 0 && status == 1;
    // The library's terminal, whether it took the entry or turned it down, goes with the case.
    struct Release {
      ~Release() {
        if (cur_term != nullptr) del_curterm(cur_term);
      }
    } release;
    std::optional<Entry> entry = Find(name);
    // The library turns down the generic types and the printers; the program does the same with
    // what it is given.
    ASSERT_EQ(entry.has_value() && !entry->Flag("gn") && !entry->Flag("hc"), library_found);
    if (!library_found) continue;
    ++compared;
    EXPECT_EQ(entry->Flag("bce"), tigetflag("bce") > 0);
    EXPECT_EQ(entry->Number("colors"), std::max(tigetnum("colors"), -1));
    for (const char* cap : kStrings) {
      ASSERT_EQ(entry->String(cap), LibraryString(cap)) << cap;
    }
    if (std::string ss = entry->String("Ss"); !ss.empty()) {
      ++extended;
      for (int shape : {0, 2, 4}) EXPECT_EQ(Filled(ss, shape), LibraryFilled(ss, shape));
    }
    if (std::string cs = entry->String("Cs"); !cs.empty()) {
      EXPECT_EQ(Filled(cs, "rgb:aa/55/00"), LibraryFilled(cs, "rgb:aa/55/00"));
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(extended, 10);  // entries with extended capabilities were among them
}

TEST_F(TerminfoTest, NamesThatWouldLeaveTheDatabaseFindNothing) {
  for (const char* name : {"", ".", "..", "../x/xterm", "x/../../x/xterm", "/lib/terminfo/x/xterm",
                           "xterm:", "xterm/"}) {
    EXPECT_FALSE(Find(name).has_value()) << name;
  }
  EXPECT_TRUE(Find("xterm").has_value());
}

TEST_F(TerminfoTest, WhatIsNoEntryIsRefusedWithoutHarm) {
  std::optional<Entry> xterm = Find("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  std::ifstream in("/lib/terminfo/x/xterm-256color", std::ios::binary);
  if (!in) in.open("/usr/share/terminfo/x/xterm-256color", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_FALSE(Entry::Parse("").has_value());
  EXPECT_FALSE(Entry::Parse("#!/bin/sh\necho hello\n").has_value());
  // Cut anywhere, an entry is refused or read without reading past its end (ASan watches); the
  // whole of its legacy part is needed.
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::optional<Entry> cut = Entry::Parse(bytes.substr(0, size));
    if (cut) {
      EXPECT_GT(size, 1000u);
      EXPECT_EQ(cut->String("cup"), xterm->String("cup"));
    }
  }
  std::optional<Entry> whole = Entry::Parse(bytes);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->String("Ss"), "\x1b[%p1%d q");
}

TEST_F(TerminfoTest, TheUsersFoldersComeFirstEachOnce) {
  setenv("TERMINFO", "/a", 1);
  setenv("HOME", "/home/u", 1);
  setenv("TERMINFO_DIRS", "/b::/lib/terminfo:/c", 1);
  EXPECT_EQ(SearchFolders(),
            (std::vector<std::string>{"/a", "/home/u/.terminfo", "/b", "/etc/terminfo",
                                      "/lib/terminfo", "/c", "/usr/share/terminfo"}));
  // An entry of the user's own under $TERMINFO is the one found.
  char folder[] = "/tmp/velloran-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::filesystem::create_directories(std::string(folder) + "/v");
  std::optional<Entry> vt100 = Find("vt100");
  ASSERT_TRUE(vt100.has_value());
  std::filesystem::copy_file(std::filesystem::exists("/lib/terminfo/x/xterm")
                                 ? "/lib/terminfo/x/xterm"
                                 : "/usr/share/terminfo/x/xterm",
                             std::string(folder) + "/v/vt100");
  setenv("TERMINFO", folder, 1);
  std::optional<Entry> own = Find("vt100");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->String("kf24"), Find("xterm")->String("kf24"));
  EXPECT_NE(own->String("kf24"), vt100->String("kf24"));
  std::filesystem::remove_all(folder);
}

// A user's entry is found in either layout ncurses writes, under a letter (v/vt100) or under the
// letter's code in hex (76/vt100), in each place a user can name: $TERMINFO, ~/.terminfo and
// $TERMINFO_DIRS. The user's vt100 there is a copy of xterm, so finding it is telling it apart
// from the system's own vt100 (the system folders' letter layout is the test above).
TEST_F(TerminfoTest, AnEntryIsFoundInLetterAndHexFoldersInEveryPlace) {
  const std::string xterm_path = std::filesystem::exists("/lib/terminfo/x/xterm")
                                     ? "/lib/terminfo/x/xterm"
                                     : "/usr/share/terminfo/x/xterm";
  std::optional<Entry> xterm = Find("xterm");
  std::optional<Entry> system_vt100 = Find("vt100");
  ASSERT_TRUE(xterm.has_value() && system_vt100.has_value());
  ASSERT_NE(xterm->String("kf24"), system_vt100->String("kf24"));
  struct Case {
    const char* place;  // the variable that names the folder
    const char* leaf_folder;
  };
  for (const Case& c :
       {Case{"TERMINFO", "v"}, Case{"TERMINFO", "76"}, Case{"HOME", "v"}, Case{"HOME", "76"},
        Case{"TERMINFO_DIRS", "v"}, Case{"TERMINFO_DIRS", "76"}}) {
    SCOPED_TRACE(std::string(c.place) + " " + c.leaf_folder + "/vt100");
    char scratch[] = "/tmp/velloran-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::string database = scratch;
    if (std::string(c.place) == "HOME") database += "/.terminfo";
    std::filesystem::create_directories(database + "/" + c.leaf_folder);
    std::filesystem::copy_file(xterm_path, database + "/" + c.leaf_folder + "/vt100");
    setenv(c.place, c.place == std::string("HOME") ? scratch : database.c_str(), 1);
    std::optional<Entry> found = Find("vt100");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->String("kf24"), xterm->String("kf24"));
    unsetenv(c.place);
    std::filesystem::remove_all(scratch);
  }
  // Both layouts in one folder: the letter folder is read first, and a hex folder of the wrong
  // letter is no place for the name.
  char scratch[] = "/tmp/velloran-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string folder = scratch;
  std::filesystem::create_directories(folder + "/v");
  std::filesystem::create_directories(folder + "/76");
  std::filesystem::create_directories(folder + "/56");  // 'V'
  std::filesystem::copy_file(xterm_path, folder + "/76/vt100");
  std::filesystem::copy_file(xterm_path, folder + "/56/vt-own");
  setenv("TERMINFO", scratch, 1);
  EXPECT_FALSE(Find("vt-own").has_value());
  std::filesystem::copy_file(xterm_path, folder + "/76/vt-own");
  EXPECT_TRUE(Find("vt-own").has_value());
  {
    std::ofstream letter(folder + "/v/vt100", std::ios::binary);
    std::ifstream in("/lib/terminfo/v/vt100", std::ios::binary);
    if (!in) in.open("/usr/share/terminfo/v/vt100", std::ios::binary);
    letter << in.rdbuf();
  }
  std::optional<Entry> first = Find("vt100");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->String("kf24"), system_vt100->String("kf24"));
  std::filesystem::remove_all(folder);
}

TEST(TerminfoFillTest, OnlyTheFormsOfSsAndCsAreFilled) {
  EXPECT_EQ(Filled("\x1b[%p1%d q", 4), "\x1b[4 q");
  EXPECT_EQ(Filled("\x1b]12;%p1%s\x07", "red"), "\x1b]12;red\x07");
  EXPECT_EQ(Filled("100%% %p1%d", 7), "100% 7");
  EXPECT_EQ(Filled("\x1b[%p1%s q", 4), "");  // a number where text goes
  EXPECT_EQ(Filled("\x1b[%i%p1%d;%p2%dH", 4), "");
  EXPECT_EQ(Filled("\x1b[%d q", 4), "");
  EXPECT_EQ(Filled("%", 4), "");
}

}  // namespace
}  // namespace velloran::console::terminfo
