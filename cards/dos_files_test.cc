/*
 * These tests drive the file layer from both ends: a typed name goes in, and the bytes and
 * directory entries that result are checked against literal values. PutBytes sets up raw files,
 * and Bytes and Entries look at the disk afterwards, so name matching, line endings and leftovers
 * are seen apart from the layer's own reader. ErrorOf turns a raised error into its number, with 0
 * meaning that nothing was raised. Name rules come first, then lookup on disk, reading, replacing,
 * appending under a lock, and the clean-up of temporaries. The fault plan and the lock wait are
 * set through calls of the layer, so they must be set before the operation they are meant to
 * affect.
 */
#include "cards/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cards/scratch_folder_testing.h"
#include "console/run_time_error.h"

namespace velloran::cards::dos {
namespace {

using testing::Bytes;
using testing::Entries;
using testing::PutBytes;
using DosFilesTest = testing::ScratchFolder;

using testing::ErrorOf;

// Blanks that cutting leaves at the end of the name (an extension cut short, or dropped) are not
// part of it: the same file is reached with or without them, and normalising a normal name
// changes nothing.
TEST(DosNamesTest, BlanksLeftAtTheEndByTheCutAreDropped) {
  struct Case {
    const char* typed;
    const char* normal;
  };
  // In the first row the extension is "I  J", cut to "I  " and then to "I". Only trailing blanks
  // go: " x" after the dot keeps its leading blank.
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
    // A result that still ended in blanks would lose them on the second pass, so running the name
    // through twice catches a cut made after the trimming instead of before it.
    EXPECT_EQ(NormaliseName(NormaliseName(c.typed)), c.normal);
  }
}

TEST(DosNamesTest, NormaliseFollowsEightThreeRules) {
  struct Case {
    const char* typed;
    const char* normal;  // nullptr when refused
    int error;
  };
  // Without a dot, a long base spills over: FIREBALLCARD becomes FIREBALL plus CARD, cut to CAR.
  // With a dot, a base over eight is refused with 64, while a long extension is merely cut. Only
  // the last part of a path is put in upper case and cut, though a wildcard in a folder part is
  // refused too. Byte 0x82 passes through unchanged. An empty or blank name gives 52, the other
  // refusals 64.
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
    // When the call raises, the assignment does not happen and normal stays empty, so there is a
    // name to compare only for the accepted rows.
    if (c.normal != nullptr) {
      EXPECT_EQ(normal, c.normal);
    }
  }
}

TEST(DosNamesTest, ErrnoBecomesTheUsersNumber) {
  struct Case {
    int error;
    int number;
  };
  // Several causes share one number: a full disk and a used-up quota are both 61. ENOENT gives 76
  // here, yet opening a missing file for reading gives 53 (see ReaderErrors), so that case is told
  // apart outside this mapping.
  const Case kCases[] = {
      {ENOSPC, 61}, {EDQUOT, 61},    {EACCES, 75},  {EROFS, 75},        {EISDIR, 75},
      {EPERM, 75},  {ENOENT, 76},    {ENOTDIR, 76}, {EWOULDBLOCK, 70},  {EIO, 57},
      {ENXIO, 71},  {ENOMEDIUM, 71}, {EBADMSG, 72}, {ENAMETOOLONG, 64}, {EMFILE, 57},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ErrorNumberForErrno(c.error), c.number);
  }
}

TEST_F(DosFilesTest, ExistingFileIsFoundWhateverItsCase) {
  PutBytes("fire.crd", "x");
  ASSERT_EQ(::mkdir("Sub", 0755), 0);
  PutBytes("Sub/Goblin.Crd", "y");
  struct Case {
    const char* typed;
    const char* path;
  };
  // A match gives back the spelling on disk, not the normal name; "new.crd" matches nothing and so
  // comes back as the normal name a new file would get.
  const Case kCases[] = {
      {"FIRE.CRD", "fire.crd"},
      {"fire.crd", "fire.crd"},
      {"Fire.Crd ", "fire.crd"},
      {"new.crd", "NEW.CRD"},
      {"Sub/goblin.crd", "Sub/Goblin.Crd"},
      {"Sub\\GOBLIN.CRD", "Sub/Goblin.Crd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ResolveName(c.typed), c.path);
  }
  // The folder part is used as typed.
  EXPECT_EQ(ErrorOf([] { ResolveName("sub/goblin.crd"); }), 76);
}

TEST_F(DosFilesTest, MissingFolderPartIsError76) {
  // FILE is a plain file, so "FILE/x.crd" fails because a part is not a folder, while the other
  // names fail because a part is missing. Both must end as 76.
  PutBytes("FILE", "x");
  for (const char* typed : {"nowhere/x.crd", "nowhere\\x.crd", "FILE/x.crd", "a/b/c"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(ErrorOf([&] { ResolveName(typed); }), 76);
    EXPECT_EQ(ErrorOf([&] { AppendOpenLength(typed); }), 76);
    EXPECT_EQ(ErrorOf([&] { ReplaceTextFile(typed, {"a"}); }), 76);
    // The constructor opens the file, so the error comes before any line is asked for.
    EXPECT_EQ(ErrorOf([&] { TextReader reader(typed); }), 76);
  }
}

TEST_F(DosFilesTest, NamesSameFileSeesThroughSpellingsAndPaths) {
  // The folder has to exist for "sub/../cards.idx", since on disk the way back through ".." leads
  // through sub.
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // Neither exists yet.
  EXPECT_TRUE(NamesSameFile("cards.idx", "CARDS.IDX"));
  EXPECT_TRUE(NamesSameFile("./Cards.Idx", "CARDS.IDX"));
  EXPECT_TRUE(NamesSameFile("sub/../cards.idx", "CARDS.IDX"));
  EXPECT_FALSE(NamesSameFile("sub/cards.idx", "CARDS.IDX"));
  PutBytes("cards.idx", "a\r\n");
  EXPECT_TRUE(NamesSameFile("CARDS.IDX", "cards.idx"));
  EXPECT_TRUE(NamesSameFile(".\\CARDS.IDX", "CARDS.IDX"));
  // The link and its target have different directory entries, so comparing resolved names is not
  // enough here; the link has to be followed.
  ASSERT_EQ(::symlink("cards.idx", "LINK.CRD"), 0);
  EXPECT_TRUE(NamesSameFile("link.crd", "CARDS.IDX"));
  EXPECT_FALSE(NamesSameFile("other.crd", "CARDS.IDX"));
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// AtEnd has to be asked before each ReadLine, because reading past the end raises error 62. An
// empty file therefore gives no lines at all, not one empty line.
std::vector<std::string> ReadAll(const std::string& name) {
  TextReader reader(name);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST_F(DosFilesTest, ReaderFollowsTheTextFileConventions) {
  using namespace std::string_literals;
  // A CR ends a line and takes an LF directly after it along; any other LF is data. The s suffix
  // keeps the bytes after a NUL, which a plain literal would lose. Literals are split after \x1a
  // where a or b follows, because the escape would otherwise swallow that letter as another hex
  // digit.
  const ReadCase kCases[] = {
      {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
      {"no CR at the end", "a\r\nb", {"a", "b"}},
      {"a lone CR LF", "\r\n", {""}},
      {"empty file", "", {}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"a lone LF stays in the line", "a\nb\r\n", {"a\nb"}},
      {"LF after CR LF starts a line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"two CRs make an empty line", "a\r\rb", {"a", "", "b"}},
      {"NUL is dropped", "a\0b\r\n\0\r\n"s, {"ab", ""}},
      {"byte 26 ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
      {"byte 26 at the start of a line",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"byte 26 first",
       "\x1a"
       "a\r\n",
       {}},
      {"blanks and commas stay", " a, b \r\n", {" a, b "}},
      {"8-bit bytes stay", "\x82\xff\r\n", {"\x82\xff"}},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PutBytes("T.TXT", c.bytes);
    EXPECT_EQ(ReadAll("t.txt"), c.lines);
  }
}

TEST_F(DosFilesTest, ReaderHandlesLinesAcrossItsBufferAndVeryLongLines) {
  // This has to match the reader's buffer size: with another value the tests still pass, but the
  // CR and its LF no longer fall on either side of a refill.
  const size_t kBuffer = 64 * 1024;
  // CR as the last byte of one buffer and its LF as the first of the next.
  std::string first(kBuffer - 1, 'a');
  // The CR is at offset 65535 and the LF at 65536. A reader that forgot the CR when refilling
  // would return "\nb" as the second line.
  PutBytes("T.TXT", first + "\r\nb\r\n");
  EXPECT_EQ(ReadAll("T.TXT"), (std::vector<std::string>{first, "b"}));
  // A 3 MB line with NULs in it, and a byte 26 just past a buffer boundary.
  std::string long_line;
  // Each round adds nine digits and a NUL, so 3,000,000 bytes go in and 2,700,000 must come out.
  for (int i = 0; i < 300000; ++i) long_line += std::string("0123456789", 9) + '\0';
  PutBytes("T.TXT", long_line + "\r\n" + std::string(kBuffer, 'c') + "\x1a" + "tail");
  std::vector<std::string> lines = ReadAll("T.TXT");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 300000u * 9);
  EXPECT_EQ(lines[0].find('\0'), std::string::npos);
  EXPECT_EQ(lines[1], std::string(kBuffer, 'c'));
}

// A file that is mostly NULs (a block of zeros left by a crash) reads as its few real bytes, and
// reads at the speed of any other file: each NUL must not cost a search of the whole buffer.
TEST_F(DosFilesTest, ReaderDropsLongRunsOfNulsAcrossItsBuffer) {
  const std::string zeros(300000, '\0');
  // The zeros between the CR and the LF part the pair, so the LF opens the next line as "\nc". The
  // zeros after the last line end still count as content: they make one more line, which is empty
  // once they are dropped.
  PutBytes("T.TXT", "a" + zeros + "b\r" + zeros + "\nc\r\n" + zeros);
  EXPECT_EQ(ReadAll("t.txt"), (std::vector<std::string>{"ab", "\nc", ""}));
}

TEST_F(DosFilesTest, ReaderErrors) {
  EXPECT_EQ(ErrorOf([] { TextReader reader("MISSING.TXT"); }), 53);
  // Opening for reading must not create the file it fails to find.
  EXPECT_EQ(Entries().count("MISSING.TXT"), 0u);
  ASSERT_EQ(::mkdir("FOLDER", 0755), 0);
  EXPECT_EQ(ErrorOf([] { TextReader reader("folder"); }), 75);
  PutBytes("ONE.TXT", "a\r\n");
  TextReader reader("one.txt");
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorOf([&] { reader.ReadLine(); }), 62);
}

TEST_F(DosFilesTest, ReadFailureIsReported) {
  PutBytes("ONE.TXT", "a\r\n");
  SetFaultPlanForTesting({CallKind::kRead, 1, EIO});
  // ReadAll covers both opening and reading, so the failure is caught whichever of the two makes
  // the first read call.
  EXPECT_EQ(ErrorOf([] { ReadAll("ONE.TXT"); }), 57);
}

TEST_F(DosFilesTest, ReplaceWritesExactlyTheLinesUnderTheUpperCaseName) {
  ReplaceTextFile("fire.crd", {"S", "", "Goblin"});
  EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD"}));
  EXPECT_EQ(Bytes("FIRE.CRD"), "S\r\n\r\nGoblin\r\n");
  // The new content is shorter than the old, so any bytes left over from the first save would
  // show.
  ReplaceTextFile("Fire.Crd", {"L"});
  EXPECT_EQ(Bytes("FIRE.CRD"), "L\r\n");
  // An existing lower-case file is replaced under its own name.
  PutBytes("old.crd", std::string(500, 'x'));
  // An unusual mode, so that keeping it can be told from creating a file with default permissions.
  ASSERT_EQ(::chmod("old.crd", 0640), 0);
  ReplaceTextFile("OLD.CRD", {"A"});
  EXPECT_EQ(Bytes("old.crd"), "A\r\n");
  struct stat st;
  ASSERT_EQ(::stat("old.crd", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "old.crd"}));
  ReplaceTextFile("EMPTY.CRD", {});
  EXPECT_EQ(Bytes("EMPTY.CRD"), "");
}

TEST_F(DosFilesTest, ReplaceWritesThroughALinkAndRefusesAFolder) {
  ASSERT_EQ(::mkdir("real", 0755), 0);
  PutBytes("real/CARD.CRD", "old\r\n");
  ASSERT_EQ(::symlink("real/CARD.CRD", "LINK.CRD"), 0);
  // Renaming a new file onto the link's own name would turn the link into a plain file and leave
  // the real card old, so the save must work on the target.
  ReplaceTextFile("link.crd", {"new"});
  EXPECT_EQ(Bytes("real/CARD.CRD"), "new\r\n");
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report the card.
  ASSERT_EQ(::lstat("LINK.CRD", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::mkdir("DIR.CRD", 0755), 0);
  EXPECT_EQ(ErrorOf([] { ReplaceTextFile("dir.crd", {"x"}); }), 75);
  EXPECT_EQ(ErrorOf([] { AppendOpenLength("dir.crd"); }), 75);
}

TEST_F(DosFilesTest, AppendStartsAtAByte26WithinTheLast128Bytes) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string kRecord = "X.CRD\r\nsummary\r\n";
  const std::string k200(200, 'p');
  const std::string k100(100, 'q');
  // In the 200-byte row the byte 26 is 201 bytes from the end, outside the window, so it stays as
  // data. With 127 bytes after it, it is the 128th from the end and is found: the file is cut to
  // "a", which has no line end, so CR LF is added before the record.
  const Case kCases[] = {
      {"missing file is created", "", kRecord},
      {"plain end", "a\r\nb\r\n", "a\r\nb\r\n" + kRecord},
      {"byte 26 at the end is overwritten", "a\r\nb\r\n\x1a", "a\r\nb\r\n" + kRecord},
      {"the first byte 26 of the window", "a\r\n\x1a\x1a\x1a", "a\r\n" + kRecord},
      {"a short tail after byte 26 goes", "a\r\n\x1aqq", "a\r\n" + kRecord},
      {"a long tail after byte 26 goes too", "a\r\n\x1a" + k100, "a\r\n" + kRecord},
      {"byte 26 before the last 128 bytes is not looked for", "a\x1a" + k200,
       "a\x1a" + k200 + "\r\n" + kRecord},
      {"byte 26 exactly 128 bytes from the end", "a" + std::string("\x1a") + std::string(127, 'r'),
       "a\r\n" + kRecord},
      {"a last line without its line end is ended first", "a\r\nb", "a\r\nb\r\n" + kRecord},
      {"a lone LF does not end a line", "a\r\nb\n", "a\r\nb\n\r\n" + kRecord},
      {"a CR alone ends a line", "a\r\nb\r", "a\r\nb\r" + kRecord},
      {"a line ended before a byte 26 stays so", "a\r\nb\x1a", "a\r\nb\r\n" + kRecord},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink("CARDS.IDX");
    // An empty "before" leaves the file missing, so that row tests creation.
    if (!c.before.empty()) PutBytes("CARDS.IDX", c.before);
    AppendTextLines("cards.idx", {"X.CRD", "summary"});
    EXPECT_EQ(Bytes("CARDS.IDX"), c.after);
  }
}

TEST_F(DosFilesTest, AppendWaitsForAnotherHoldersLockThenGivesError70) {
  PutBytes("CARDS.IDX", "a\r\nb\r\n");
  int holder = ::open("CARDS.IDX", O_RDONLY);
  ASSERT_GE(holder, 0);
  // flock ties the lock to this one opening of the file, so the append's own opening conflicts
  // with it even inside the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  SetLockWaitForTesting(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([] { AppendTextLines("CARDS.IDX", {"c", "d"}); }), 70);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\n");

  // A lock let go while the append waits is taken.
  SetLockWaitForTesting(std::chrono::milliseconds(2000));
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(holder);
  });
  AppendTextLines("CARDS.IDX", {"c", "d"});
  release.join();
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\nc\r\nd\r\n");
}

TEST_F(DosFilesTest, AppendKeepsWaitingWhileTheHolderKeepsAppending) {
  PutBytes("CARDS.IDX", "");
  int holder = ::open("CARDS.IDX", O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  // The lock is taken before the thread starts, so the append cannot get in first.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // The holder writes every 30 ms, well inside the 60 ms wait, for about 300 ms in all. The append
  // succeeds only if growth of the file starts the wait afresh; a fixed limit would give error 70.
  SetLockWaitForTesting(std::chrono::milliseconds(60));
  // Another copy saving card after card, for five times the wait.
  std::thread busy([holder] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // A direct write on the locked descriptor, since an append through the layer would itself
      // wait for this lock.
      EXPECT_EQ(::write(holder, "a\r\nb\r\n", 6), 6);
    }
    ::close(holder);
  });
  EXPECT_EQ(ErrorOf([] { AppendTextLines("CARDS.IDX", {"c", "d"}); }), 0);
  busy.join();
  // Ten writes of 6 bytes and the 6 of "c\r\nd\r\n" make 66, so nothing was overwritten.
  EXPECT_EQ(Bytes("CARDS.IDX").size(), 10u * 6 + 6);
  EXPECT_TRUE(Bytes("CARDS.IDX").ends_with("c\r\nd\r\n"));
}

TEST_F(DosFilesTest, AppendOpenLengthCreatesButNeverChanges) {
  EXPECT_EQ(AppendOpenLength("new.txt"), 0);
  EXPECT_EQ(Entries(), (std::set<std::string>{"NEW.TXT"}));
  PutBytes("old.txt", "abc\x1a");
  // The length counts the byte 26 too: it is the raw file size, not the place where an append
  // would start.
  EXPECT_EQ(AppendOpenLength("OLD.TXT"), 4);
  EXPECT_EQ(Bytes("old.txt"), "abc\x1a");
}

// A child that has exited and been reaped: its pid is no longer running.
pid_t DeadPid() {
  // Until it is reaped, an exited child still holds its pid and would look alive. It leaves
  // through _exit so that it does not run the test program's exit handlers.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The pid inside the name is what lets the clean-up tell a running writer's file from an abandoned
// one.
std::string TemporaryName(pid_t pid, int n) {
  return std::string(kTemporaryPrefix) + std::to_string(pid) + "-" + std::to_string(n) +
         std::string(kTemporarySuffix);
}

TEST_F(DosFilesTest, StaleTemporariesOfDeadWritersAloneAreRemoved) {
  // A live process other than the test itself, so that sparing only one's own files would not be
  // enough to pass.
  pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string dead = TemporaryName(DeadPid(), 1);
  const std::string dead_too = TemporaryName(DeadPid(), 7);
  const std::string mine = TemporaryName(::getpid(), 1);
  const std::string sleeping = TemporaryName(sleeper, 3);
  // Besides files of running writers and ordinary names, these are near misses: a pid that is not
  // a number, an empty pid or counter, and extra characters at either end. The whole name has to
  // match before a file may be deleted.
  const std::set<std::string> kept = {
      mine,
      sleeping,
      "FIRE.CRD",
      "CARDS.IDX",
      "X.TMP",
      ".velloran-abc-1.tmp",
      ".velloran--1.tmp",
      ".velloran-1-.tmp",
      dead + "x",
      "a" + dead,
  };
  for (const std::string& name : kept) PutBytes(name, "keep");
  PutBytes(dead, "half a card");
  ASSERT_EQ(::mkdir(dead_too.c_str(), 0755), 0);  // a folder is never ours
  RemoveStaleTemporaries(folder_);
  std::set<std::string> expected = kept;
  // The folder stays although its name fits and its pid is dead.
  expected.insert(dead_too);
  EXPECT_EQ(Entries(), expected);
  RemoveStaleTemporaries(".");
  EXPECT_EQ(Entries(), expected);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  // Once the sleeper is gone, its temporary is stale too.
  RemoveStaleTemporaries(".");
  // Killing alone is not enough: the sleeper had to be waited for as well before its pid counted
  // as gone.
  expected.erase(sleeping);
  EXPECT_EQ(Entries(), expected);
  // A missing folder is not an error at start-up.
  RemoveStaleTemporaries("no-such-folder");
}

}  // namespace
}  // namespace velloran::cards::dos
