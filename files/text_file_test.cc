#include "files/text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/syscalls.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::Bytes;
using testing::Entries;
using testing::PutBytes;
using TextFileTest = testing::ScratchFolder;

using testing::ErrorOf;

// An append as the index's writer makes one: the file locked (LockedAppender), then the lines.
void AppendLines(std::string_view name, const std::vector<std::string>& lines) {
  LockedAppender appender(name);
  appender.Append(lines);
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<std::string> ReadAll(const std::string& name) {
  TextReader reader(name);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST_F(TextFileTest, ReaderFollowsTheTextFileConventions) {
  using namespace std::string_literals;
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

TEST_F(TextFileTest, ReaderHandlesLinesAcrossItsBufferAndVeryLongLines) {
  const size_t kBuffer = 64 * 1024;
  // CR as the last byte of one buffer and its LF as the first of the next.
  std::string first(kBuffer - 1, 'a');
  PutBytes("T.TXT", first + "\r\nb\r\n");
  EXPECT_EQ(ReadAll("T.TXT"), (std::vector<std::string>{first, "b"}));
  // A 3 MB line with NULs in it, and a byte 26 just past a buffer boundary.
  std::string long_line;
  for (int i = 0; i < 300000; ++i) long_line += std::string("0123456789", 9) + '\0';
  PutBytes("T.TXT", long_line + "\r\n" + std::string(kBuffer, 'c') + "\x1a" + "tail");
  std::vector<std::string> lines = ReadAll("T.TXT");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 300000u * 9);
  EXPECT_EQ(lines[0].find('\0'), std::string::npos);
  EXPECT_EQ(lines[1], std::string(kBuffer, 'c'));
}

// A card file is looked at once (the name's look-up), opened, checked and read by one read: the
// read that came short at the length the file had on opening is taken for the end.
TEST_F(TextFileTest, ASmallFileTakesOneLookAndOneRead) {
  PutBytes("CARD.CRD", "S\r\nGoblin\r\n1R\r\n");
  ClearFaultPlanForTesting();
  EXPECT_EQ(ReadAll("card.crd"), (std::vector<std::string>{"S", "Goblin", "1R"}));
  EXPECT_EQ(CallCountForTesting(CallKind::kLstat), 1);
  EXPECT_EQ(CallCountForTesting(CallKind::kStat), 0);
  EXPECT_EQ(CallCountForTesting(CallKind::kFstat), 1);
  EXPECT_EQ(CallCountForTesting(CallKind::kRead), 1);
  // Lines added after the reader opened the file and before it read are read too.
  PutBytes("GROWS.TXT", "a\r\n");
  TextReader reader("grows.txt");
  PutBytes("GROWS.TXT", "a\r\nb\r\n");
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_EQ(reader.ReadLine(), "b");
  EXPECT_TRUE(reader.AtEnd());
}

// Reads that come short before the end (as some file systems give), and lengths that say nothing
// (0, as /proc shows), never cut a file: it is read until a read gives no more.
TEST_F(TextFileTest, ShortReadsBeforeTheEndAreNotTakenForIt) {
  struct Case {
    const char* what;
    bool length_unknown;
  };
  const std::string bytes = "first\r\nsecond line\r\nthird\r\n";
  for (const Case& c : {Case{"true length", false}, Case{"length 0", true}}) {
    SCOPED_TRACE(c.what);
    PutBytes("SHORT.TXT", bytes);
    SyscallsForTesting().read = [](int fd, void* data, size_t size) {
      return ::read(fd, data, std::min<size_t>(size, 4));
    };
    if (c.length_unknown) {
      SyscallsForTesting().fstat = [](int fd, struct stat* st) {
        int r = ::fstat(fd, st);
        st->st_size = 0;
        return r;
      };
    }
    EXPECT_EQ(ReadAll("short.txt"), (std::vector<std::string>{"first", "second line", "third"}));
    ResetSyscallsForTesting();
  }
}

// A file that is mostly NULs (a block of zeros left by a crash) reads as its few real bytes, and
// reads at the speed of any other file: each NUL must not cost a search of the whole buffer.
TEST_F(TextFileTest, ReaderDropsLongRunsOfNulsAcrossItsBuffer) {
  const std::string zeros(300000, '\0');
  PutBytes("T.TXT", "a" + zeros + "b\r" + zeros + "\nc\r\n" + zeros);
  EXPECT_EQ(ReadAll("t.txt"), (std::vector<std::string>{"ab", "\nc", ""}));
}

// A sparse file reads as the same file with its holes written out as NULs: the reader steps over
// a hole inside a line instead of reading it, so a file of gigabytes of holes takes no time.
TEST_F(TextFileTest, ReaderStepsOverTheHolesOfASparseFile) {
  constexpr off_t kHole = off_t{64} << 20;
  struct Piece {
    off_t at;
    std::string bytes;
  };
  const std::vector<std::vector<Piece>> kLayouts = {
      {{0, "a"}, {kHole, "b\r\nc"}},
      {{kHole, ""}},  // nothing but a hole
      {{0, "a\r\n"}, {kHole, ""}},
      {{0, "a"}, {kHole, "\x1a"}, {2 * kHole, "x\r\n"}},
      {{kHole, "\rb\r\n"}, {kHole + 5 + kHole, ""}},
  };
  for (size_t i = 0; i < kLayouts.size(); ++i) {
    SCOPED_TRACE(i);
    int fd = ::open("SPARSE.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string dense;
    for (const Piece& piece : kLayouts[i]) {
      ASSERT_EQ(::ftruncate(fd, piece.at), 0);
      ASSERT_EQ(::pwrite(fd, piece.bytes.data(), piece.bytes.size(), piece.at),
                static_cast<ssize_t>(piece.bytes.size()));
      dense.resize(static_cast<size_t>(piece.at), '\0');
      dense += piece.bytes;
    }
    const bool holes_shown = ::lseek(fd, 0, SEEK_HOLE) < static_cast<off_t>(dense.size());
    ::close(fd);
    ClearFaultPlanForTesting();
    const std::vector<std::string> sparse_lines = ReadAll("sparse.txt");
    // The holes are stepped over, not read (where the file system shows them).
    if (holes_shown) {
      EXPECT_LT(CallCountForTesting(CallKind::kRead), 20);
    }
    // The same bytes without the holes' NULs, which a reader drops anyway; but a NUL-only line
    // stays a line.
    std::string expected_text;
    bool in_nuls = false;
    for (char c : dense) {
      if (c == '\0') {
        if (!in_nuls) expected_text += '\0';
        in_nuls = true;
      } else {
        expected_text += c;
        in_nuls = false;
      }
    }
    PutBytes("DENSE.TXT", expected_text);
    EXPECT_EQ(sparse_lines, ReadAll("dense.txt"));
    ::unlink("SPARSE.TXT");
  }
}

TEST_F(TextFileTest, ReaderErrors) {
  EXPECT_EQ(ErrorOf([] { TextReader reader("MISSING.TXT"); }), 53);
  EXPECT_EQ(Entries().count("MISSING.TXT"), 0u);
  ASSERT_EQ(::mkdir("FOLDER", 0755), 0);
  EXPECT_EQ(ErrorOf([] { TextReader reader("folder"); }), 75);
  PutBytes("ONE.TXT", "a\r\n");
  TextReader reader("one.txt");
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorOf([&] { reader.ReadLine(); }), 62);
}

TEST_F(TextFileTest, ReadFailureIsReported) {
  PutBytes("ONE.TXT", "a\r\n");
  SetFaultPlanForTesting({CallKind::kRead, 1, EIO});
  EXPECT_EQ(ErrorOf([] { ReadAll("ONE.TXT"); }), 57);
}

TEST_F(TextFileTest, ReplaceWritesExactlyTheLinesUnderTheUpperCaseName) {
  ReplaceTextFile("fire.crd", {"S", "", "Goblin"});
  EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD"}));
  EXPECT_EQ(Bytes("FIRE.CRD"), "S\r\n\r\nGoblin\r\n");
  ReplaceTextFile("Fire.Crd", {"L"});
  EXPECT_EQ(Bytes("FIRE.CRD"), "L\r\n");
  // An existing lower-case file is replaced under its own name.
  PutBytes("old.crd", std::string(500, 'x'));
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

// What stands under a name, and how to tell afterwards that it was left untouched.
struct Thing {
  const char* what;
  void (*make)(const std::string& name);
  bool root_only;
  bool readable = false;  // a link to a regular file is read through
};

std::string Describe(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::string d = std::to_string(st.st_mode) + "/" + std::to_string(st.st_ino) + "/" +
                  std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_nsec);
  if (S_ISLNK(st.st_mode)) {
    char target[256] = {};
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    d += "->" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return d;
}

const Thing kThings[] = {
    {"a link to a file outside the folder",
     [](const std::string& name) {
       PutBytes("../outside-" + name, "notes\r\n");
       ASSERT_EQ(::symlink(("../outside-" + name).c_str(), name.c_str()), 0);
     },
     false, true},
    {"a dangling link",
     [](const std::string& name) {
       ASSERT_EQ(::symlink(("nowhere-" + name).c_str(), name.c_str()), 0);
     },
     false},
    {"a FIFO", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }, false},
    {"a folder", [](const std::string& name) { ASSERT_EQ(::mkdir(name.c_str(), 0755), 0); }, false},
    {"a socket",
     [](const std::string& name) { ASSERT_EQ(::mknod(name.c_str(), S_IFSOCK | 0644, 0), 0); },
     false},
    {"/dev/null itself",
     [](const std::string& name) {
       ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
     },
     true},
    {"a link to /dev/zero",
     [](const std::string& name) { ASSERT_EQ(::symlink("/dev/zero", name.c_str()), 0); }, false},
};

// Creating (the existence test that a save makes first), replacing, appending to and reading a
// name that holds anything but a regular file is error 75 at once, and what is there stays as it
// was, the target of a link included.
TEST_F(TextFileTest, OnlyRegularFilesAreWrittenOrRead) {
  struct Action {
    const char* what;
    void (*run)(const std::string& name);
    bool reads;  // follows a link to a regular file
  };
  const Action kActions[] = {
      {"existence test", [](const std::string& name) { FileLength(name); }, true},
      {"replace", [](const std::string& name) { ReplaceTextFile(name, {"card"}); }, false},
      {"append",
       [](const std::string& name) {
         AppendLines(name, {"a", "b"});
       },
       false},
      {"locked append", [](const std::string& name) { LockedAppender appender(name); }, false},
      {"read",
       [](const std::string& name) {
         TextReader reader(name);
         while (!reader.AtEnd()) reader.ReadLine();
       },
       true},
      {"read the head",
       [](const std::string& name) {
         bool more = false;
         ReadFileHead(ResolveName(name), 100, &more);
       },
       true},
  };
  ASSERT_EQ(::mkdir("in", 0755), 0);
  ASSERT_EQ(::chdir("in"), 0);
  for (const Thing& thing : kThings) {
    if (thing.root_only && ::geteuid() != 0) continue;
    for (const std::string name : {"FIRE.CRD", "CARDS.IDX"}) {
      const std::string typed = name == "FIRE.CRD" ? "fire.crd" : "cards.idx";
      thing.make(name);
      const std::string before = Describe(name);
      const std::string outside = Bytes("../outside-" + name);
      for (const Action& action : kActions) {
        if (thing.readable && action.reads) continue;
        SCOPED_TRACE(std::string(action.what) + " of " + name + ", " + thing.what);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { action.run(typed); }), 75);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(Describe(name), before);
        EXPECT_EQ(Bytes("../outside-" + name), outside);
        EXPECT_EQ(Entries(), (std::set<std::string>{name}));
      }
      std::filesystem::remove(name);
    }
  }
  // The devices themselves, by their own names: refused before they are opened.
  for (const char* device : {"/dev/null", "/dev/zero", "/DEV/NULL"}) {
    for (const Action& action : kActions) {
      SCOPED_TRACE(std::string(action.what) + " of " + device);
      EXPECT_EQ(ErrorOf([&] { action.run(device); }), 75);
    }
  }
  struct stat st;
  ASSERT_EQ(::lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A link to a regular file may be looked at and read, and is read through.
  PutBytes("REAL.TXT", "a\r\n");
  ASSERT_EQ(::symlink("REAL.TXT", "LINK.TXT"), 0);
  EXPECT_EQ(FileLength("link.txt"), 3);
  TextReader reader("link.txt");
  EXPECT_EQ(reader.ReadLine(), "a");
  bool more = true;
  EXPECT_EQ(ReadFileHead("LINK.TXT", 10, &more), "a\r\n");
  EXPECT_FALSE(more);
  ASSERT_EQ(::chdir(".."), 0);
}

TEST_F(TextFileTest, AppendStartsAtAByte26WithinTheLast128Bytes) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string kRecord = "X.CRD\r\nsummary\r\n";
  const std::string k200(200, 'p');
  const std::string k100(100, 'q');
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
    if (!c.before.empty()) PutBytes("CARDS.IDX", c.before);
    AppendLines("cards.idx", {"X.CRD", "summary"});
    EXPECT_EQ(Bytes("CARDS.IDX"), c.after);
  }
}

TEST_F(TextFileTest, AppendWaitsForAnotherHoldersLockThenGivesError70) {
  PutBytes("CARDS.IDX", "a\r\nb\r\n");
  int holder = ::open("CARDS.IDX", O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  SetLockWaitForTesting(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([] { AppendLines("CARDS.IDX", {"c", "d"}); }), 70);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\n");

  // A lock let go while the append waits is taken.
  SetLockWaitForTesting(std::chrono::milliseconds(2000));
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(holder);
  });
  AppendLines("CARDS.IDX", {"c", "d"});
  release.join();
  EXPECT_EQ(Bytes("CARDS.IDX"), "a\r\nb\r\nc\r\nd\r\n");
}

TEST_F(TextFileTest, AppendKeepsWaitingWhileTheHolderKeepsAppending) {
  PutBytes("CARDS.IDX", "");
  int holder = ::open("CARDS.IDX", O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  SetLockWaitForTesting(std::chrono::milliseconds(60));
  // Another copy saving card after card, for five times the wait.
  std::thread busy([holder] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(::write(holder, "a\r\nb\r\n", 6), 6);
    }
    ::close(holder);
  });
  EXPECT_EQ(ErrorOf([] { AppendLines("CARDS.IDX", {"c", "d"}); }), 0);
  busy.join();
  EXPECT_EQ(Bytes("CARDS.IDX").size(), 10u * 6 + 6);
  EXPECT_TRUE(Bytes("CARDS.IDX").ends_with("c\r\nd\r\n"));
}

// Looking at a file never creates, opens for writing or changes it, and needs no right to it.
TEST_F(TextFileTest, FileLengthLooksWithoutTouching) {
  EXPECT_EQ(FileLength("new.txt"), -1);
  EXPECT_EQ(Entries(), std::set<std::string>{});
  PutBytes("old.txt", "abc\x1a");
  ASSERT_EQ(::chmod("old.txt", 0), 0);
  EXPECT_EQ(FileLength("OLD.TXT"), 4);
  EXPECT_EQ(Bytes("old.txt"), "abc\x1a");
  PutBytes("EMPTY.TXT", "");
  EXPECT_EQ(FileLength("empty.txt"), 0);
}

// What FileLength gives for each kind of name: a length, -1 for none, or the error the name is.
TEST_F(TextFileTest, FileLengthOfEveryKindOfName) {
  PutBytes("FIVE.CRD", "12345");
  PutBytes("EMPTY.CRD", "");
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  ASSERT_EQ(::symlink("FIVE.CRD", "LINK.CRD"), 0);
  ASSERT_EQ(::symlink("NOWHERE", "DANGLE.CRD"), 0);
  struct Case {
    const char* name;
    long long length;
    int error;
  };
  const Case kCases[] = {
      {"five.crd", 5, 0},
      {"EMPTY.CRD", 0, 0},
      {"missing.crd", -1, 0},
      {"link.crd", 5, 0},
      {"sub", 0, kPathFileAccessError},
      {"dangle.crd", 0, kPathFileAccessError},
      {"nofolder/x.crd", 0, kPathNotFound},
      {"a+b", 0, kBadFileName},
      {"", 0, kBadFileNameEmpty},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    long long length = 0;
    EXPECT_EQ(ErrorOf([&] { length = FileLength(c.name); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(length, c.length);
    }
  }
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"DANGLE.CRD", "EMPTY.CRD", "FIVE.CRD", "LINK.CRD", "SUB"}));
}

// A file whose name a test holds a lock on, as a live writer holds its temporary or journal.
struct HeldFile {
  int fd;
  explicit HeldFile(const std::string& path, const std::string& bytes = "a save in progress") {
    PutBytes(path, bytes);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  }
  ~HeldFile() { ::close(fd); }
};

// A child that has exited and been reaped: its pid is no longer running.
pid_t DeadPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A temporary or a journal is live while its writer holds a lock on it, whatever process id its
// name holds (a writer in another PID namespace may have any, this one's included).
TEST_F(TextFileTest, LeftoversNoWriterHoldsAloneAreRemoved) {
  const std::string sleeping = TemporaryName(DeadPid(), 3);
  PutBytes(sleeping, "a save in progress");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t sleeper = ::fork();
  if (sleeper == 0) {
    int fd = ::open(sleeping.c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    char ready = 'r';
    ::write(pipe_fds[1], &ready, 1);
    ::pause();
    ::_exit(0);
  }
  char ready;
  ASSERT_EQ(::read(pipe_fds[0], &ready, 1), 1);
  const std::string dead = TemporaryName(DeadPid(), 1);
  const std::string dead_too = TemporaryName(DeadPid(), 7);
  const std::string dead_journal = ".velloran-" + std::to_string(DeadPid()) + "-2.jnl";
  const std::string mine_unheld = TemporaryName(::getpid(), 1);
  const std::string held_name = TemporaryName(::getpid(), 2);
  const std::string held_journal = ".velloran-1-5.jnl";
  HeldFile held(held_name);
  HeldFile held_too(held_journal, "not a journal at all");
  const std::set<std::string> kept = {
      sleeping,
      held_name,
      held_journal,
      "FIRE.CRD",
      "CARDS.IDX",
      "X.TMP",
      ".velloran-abc-1.tmp",
      ".velloran--1.tmp",
      ".velloran-1-.tmp",
      ".velloran-1-1.journal",
      dead + "x",
      "a" + dead,
  };
  for (const std::string& name : kept) {
    if (!Entries().contains(name)) PutBytes(name, "keep");
  }
  PutBytes(dead, "half a card");
  PutBytes(mine_unheld, "what a failed save of this process could not remove");
  PutBytes(dead_journal, "a journal cut before it was synced");
  ASSERT_EQ(::chmod(dead_journal.c_str(), 0600), 0);  // as every journal is written
  ASSERT_EQ(::mkdir(dead_too.c_str(), 0755), 0);      // a folder is never ours
  RemoveStaleTemporaries(folder_);
  std::set<std::string> expected = kept;
  expected.insert(dead_too);
  EXPECT_EQ(Entries(), expected);
  RemoveStaleTemporaries(".");
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Bytes(held_journal), "not a journal at all");
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  // Once the sleeper is gone, its temporary is stale too.
  RemoveStaleTemporaries(".");
  expected.erase(sleeping);
  EXPECT_EQ(Entries(), expected);
  // A missing folder is not an error at start-up.
  RemoveStaleTemporaries("no-such-folder");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A save into another folder sweeps that folder first: what a writer killed while saving there
// left is gone, anything else stays.
TEST_F(TextFileTest, ASaveSweepsTheFolderItWritesInto) {
  ASSERT_EQ(::mkdir("Sets", 0755), 0);
  const std::string dead = TemporaryName(DeadPid(), 4);
  PutBytes("Sets/" + dead, "half a card");
  HeldFile mine("Sets/" + TemporaryName(::getpid(), 999), "mine");
  PutBytes("Sets/NOTES.TXT", "keep");
  PutBytes(dead, "not in the folder saved into");
  ReplaceTextFile("sets/k.crd", {"A"});
  EXPECT_EQ(Entries("Sets"),
            (std::set<std::string>{TemporaryName(::getpid(), 999), "NOTES.TXT", "K.CRD"}));
  EXPECT_TRUE(Entries().contains(dead));
  // And a folder given by a path that leaves this one.
  ASSERT_EQ(::chdir("Sets"), 0);
  PutBytes("../" + dead, "half a card");
  ReplaceTextFile("../k.crd", {"A"});
  EXPECT_FALSE(Entries("..").contains(dead));
  ASSERT_EQ(::chdir(".."), 0);
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Where renaming would break a link, change the owner or needs a folder that takes new files, the
// card is rewritten where it is, and a confirmed overwrite never fails for want of a temporary.
TEST_F(TextFileTest, ReplaceInPlaceWhereRenamingCannot) {
  PutBytes("FIRE.CRD", "old\r\n");
  ASSERT_EQ(::chmod("FIRE.CRD", 0640), 0);
  ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
  const ino_t inode = Inode("FIRE.CRD");
  ReplaceTextFile("fire.crd", {"new", "card"});
  EXPECT_EQ(Bytes("FIRE.CRD"), "new\r\ncard\r\n");
  EXPECT_EQ(Bytes("COPY.CRD"), "new\r\ncard\r\n");
  EXPECT_EQ(Inode("FIRE.CRD"), inode);
  struct stat st;
  ASSERT_EQ(::stat("FIRE.CRD", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A longer card replaced by a shorter one leaves nothing of the old behind.
  ReplaceTextFile("fire.crd", {"x"});
  EXPECT_EQ(Bytes("COPY.CRD"), "x\r\n");

  if (::geteuid() != 0) {
    // A folder where this user may not create files.
    ASSERT_EQ(::mkdir("ro", 0755), 0);
    PutBytes("ro/FIRE.CRD", "old\r\n");
    ASSERT_EQ(::chmod("ro", 0555), 0);
    EXPECT_EQ(ErrorOf([] { ReplaceTextFile("ro/fire.crd", {"new"}); }), 0);
    EXPECT_EQ(Bytes("ro/FIRE.CRD"), "new\r\n");
    EXPECT_EQ(ErrorOf([] { ReplaceTextFile("ro/new.crd", {"new"}); }), 75);
    ASSERT_EQ(::chmod("ro", 0755), 0);
    GTEST_SKIP() << "not root: a card of another user is not tried";
  }
  // Run as root: a card of another user keeps its owner; and that user, in a folder of root's
  // where they may not create files, can still replace their card.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(".", 0755), 0);
  PutBytes("THEIRS.CRD", "old\r\n");
  ASSERT_EQ(::chown("THEIRS.CRD", kNobody, kNobody), 0);
  ReplaceTextFile("theirs.crd", {"new"});
  EXPECT_EQ(Bytes("THEIRS.CRD"), "new\r\n");
  ASSERT_EQ(::stat("THEIRS.CRD", &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  // Their journal goes to their own state folder.
  const std::string their_state = folder_ + "/their-state";
  ASSERT_EQ(::mkdir(their_state.c_str(), 0700), 0);
  ASSERT_EQ(::chown(their_state.c_str(), kNobody, kNobody), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::setenv("XDG_STATE_HOME", their_state.c_str(), 1);
    int saved = ErrorOf([] { ReplaceTextFile("theirs.crd", {"by", "them"}); });
    int created = ErrorOf([] { ReplaceTextFile("mine.crd", {"x"}); });
    ::_exit(saved == 0 && created == 75 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Bytes("THEIRS.CRD"), "by\r\nthem\r\n");
  EXPECT_FALSE(Entries().contains("MINE.CRD"));
  EXPECT_EQ(Entries(their_state + "/velloran"), std::set<std::string>{}) << "a journal was left";
}

// --- The rollback journal ---------------------------------------------------------------------

const std::string kOldBytes = "L\r\nOld Forest\r\n\r\n" + std::string(700, 'o') + "\r\n";
const std::string kNewBytes = "S\r\nGoblin King\r\n2RR\r\n" + std::string(300, 'n') + "\r\n";

int pwrites_seen = 0;
// Ends the process, as a crash does, once the n-th pwrite of the save is made.
int crash_at_pwrite = 0;
void CrashAfterPwrite(CallKind kind) {
  if (kind == CallKind::kPwrite && ++pwrites_seen == crash_at_pwrite) ::_exit(0);
}

// FIRE.CRD (with a second link, so that it is rewritten in place) as a writer killed in the middle
// of rewriting kOldBytes into kNewBytes leaves it: its journal, and the card with the new bytes
// written over the old (cut_card: only the first half of them). The writer is a child that ends
// right after that write.
void LeaveJournal(bool cut_card) {
  PutBytes("FIRE.CRD", kOldBytes);
  ::unlink("COPY.CRD");
  ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pwrites_seen = 0;
    crash_at_pwrite = 2;  // the journal's write, then the card's
    if (cut_card) SetFaultPlanForTesting({CallKind::kPwrite, 2, EIO, true});
    SetCallObserverForTesting(CrashAfterPwrite);
    ReplaceFileBytes("fire.crd", kNewBytes);
    ::_exit(1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not crash";
}

std::vector<std::string> JournalsIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder)) {
    if (name.ends_with(kJournalSuffix)) found.push_back(name);
  }
  return found;
}

// What the next start does with a journal: a dead writer's puts back a card it left neither old
// nor new, and goes; a live writer's, and everything of a card it does not describe, stays as it
// is.
TEST_F(TextFileTest, TheJournalOfADeadWriterRollsBackACardLeftHalfWritten) {
  struct Case {
    const char* what;
    bool cut_card;
    void (*after_crash)(const std::string& journal);
    std::string card_after;  // "" for: as the crash left it
    bool journal_stays;
  };
  const Case kCases[] = {
      {"dead writer, new bytes over the old", false, [](const std::string&) {}, kOldBytes, false},
      {"dead writer, half the new bytes over the old", true, [](const std::string&) {}, kOldBytes,
       false},
      {"dead writer, the card whole and new", false,
       [](const std::string&) { PutBytes("FIRE.CRD", kNewBytes); }, kNewBytes, false},
      {"dead writer, the card whole and old", false,
       [](const std::string&) { PutBytes("FIRE.CRD", kOldBytes); }, kOldBytes, false},
      {"dead writer, the card since written by another program", false,
       [](const std::string&) { PutBytes("FIRE.CRD", "L\r\nSomeone else's\r\n\r\n"); },
       "L\r\nSomeone else's\r\n\r\n", false},
      {"journal for another inode: a new file renamed over the card", false,
       [](const std::string&) {
         PutBytes("OTHER.CRD", "x" + kNewBytes.substr(1, 200));
         ASSERT_EQ(::rename("OTHER.CRD", "FIRE.CRD"), 0);
       },
       "x" + kNewBytes.substr(1, 200), false},
      {"journal cut short (the writer died before it was synced)", false,
       [](const std::string& journal) { ASSERT_EQ(::truncate(journal.c_str(), 40), 0); }, "",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    LeaveJournal(c.cut_card);
    std::vector<std::string> journals = JournalsIn(".");
    ASSERT_EQ(journals.size(), 1u);
    const std::string left = Bytes("FIRE.CRD");
    ASSERT_NE(left, kOldBytes);
    ASSERT_NE(left, kNewBytes);
    c.after_crash(journals[0]);
    const std::string before_start = Bytes("FIRE.CRD");
    RemoveStaleTemporaries(".");
    EXPECT_EQ(Bytes("FIRE.CRD"), c.card_after.empty() ? before_start : c.card_after);
    EXPECT_EQ(JournalsIn(".").size(), c.journal_stays ? 1u : 0u);
    if (Inode("FIRE.CRD") == Inode("COPY.CRD")) {
      EXPECT_EQ(Bytes("COPY.CRD"), Bytes("FIRE.CRD"));
    }
  }

  // A live writer's journal: left alone, card and all, until its writer lets go of it.
  for (const std::string& name : Entries()) std::filesystem::remove_all(name);
  LeaveJournal(true);
  const std::string journal = JournalsIn(".").at(0);
  const std::string left = Bytes("FIRE.CRD");
  {
    HeldFile writer(journal, Bytes(journal));
    RemoveStaleTemporaries(".");
    EXPECT_EQ(Bytes("FIRE.CRD"), left);
    EXPECT_EQ(JournalsIn("."), std::vector<std::string>{journal});
  }
  // The next save into the folder rolls back first, then saves.
  ReplaceTextFile("fire.crd", {"A"});
  EXPECT_EQ(Bytes("FIRE.CRD"), "A\r\n");
  EXPECT_EQ(Bytes("COPY.CRD"), "A\r\n");
  EXPECT_EQ(JournalsIn("."), std::vector<std::string>{});
}

// Where the card's folder takes no new file the journal goes to the state folder, and the start
// finds it there.
TEST_F(TextFileTest, AJournalInTheStateFolderIsRolledBackAtTheStart) {
  PutBytes("FIRE.CRD", kOldBytes);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SyscallsForTesting().open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_CREAT) && std::string_view(path).find("/velloran/") == std::string::npos) {
        errno = EACCES;
        return -1;
      }
      return ::open(path, flags, mode);
    };
    pwrites_seen = 0;
    crash_at_pwrite = 2;
    SetFaultPlanForTesting({CallKind::kPwrite, 2, EIO, true});
    SetCallObserverForTesting(CrashAfterPwrite);
    ReplaceFileBytes("fire.crd", kNewBytes);
    ::_exit(1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not crash";
  const std::string state = state_folder_ + "/velloran";
  EXPECT_EQ(JournalsIn(state).size(), 1u);
  EXPECT_EQ(JournalsIn("."), std::vector<std::string>{});
  ASSERT_NE(Bytes("FIRE.CRD"), kOldBytes);
  // From another folder: the journal names the card by its whole path.
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  ASSERT_EQ(::chdir("elsewhere"), 0);
  RemoveStaleTemporaries(".");
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_EQ(Bytes("FIRE.CRD"), kOldBytes);
  EXPECT_EQ(JournalsIn(state), std::vector<std::string>{});
}

// A rewrite that cannot complete (the disk fills while the card is written) puts the old bytes back
// and leaves no journal; one whose journal cannot be written leaves the card untouched.
TEST_F(TextFileTest, AFailedRewriteInPlacePutsTheOldBytesBack) {
  for (bool short_write : {false, true}) {
    for (int nth : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "pwrite #" << nth << (short_write ? " cut short" : ""));
      for (const std::string& name : Entries()) std::filesystem::remove_all(name);
      PutBytes("FIRE.CRD", kOldBytes);
      ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
      SetFaultPlanForTesting({CallKind::kPwrite, nth, ENOSPC, short_write});
      EXPECT_EQ(ErrorOf([] { ReplaceFileBytes("fire.crd", kNewBytes); }), 61);
      ClearFaultPlanForTesting();
      EXPECT_EQ(Bytes("FIRE.CRD"), kOldBytes);
      EXPECT_EQ(Bytes("COPY.CRD"), kOldBytes);
      EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "COPY.CRD"}));
    }
  }
}

// One writer at a time per card: a replacement waits for another holder of the card's lock, and
// gives error 70 when the holder lets it stand still for the whole wait, the card as it was.
TEST_F(TextFileTest, AReplacementWaitsForTheCardsLock) {
  SetLockWaitForTesting(std::chrono::milliseconds(150));
  PutBytes("FIRE.CRD", "old\r\n");
  for (bool second_link : {false, true}) {
    SCOPED_TRACE(second_link ? "in place" : "by rename");
    if (second_link) {
      ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
    }
    {
      HeldFile other("FIRE.CRD", "old\r\n");
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(ErrorOf([] { ReplaceTextFile("fire.crd", {"new"}); }), 70);
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
      EXPECT_EQ(Bytes("FIRE.CRD"), "old\r\n");
      std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ::flock(other.fd, LOCK_UN);
      });
      EXPECT_EQ(ErrorOf([] { ReplaceTextFile("fire.crd", {"new"}); }), 0);
      release.join();
      EXPECT_EQ(Bytes("FIRE.CRD"), "new\r\n");
    }
    PutBytes("FIRE.CRD", "old\r\n");
  }
}

// An appender that waited for the index's lock while another program replaced the index (a tidy
// that renames a new index over the old one under the same lock) appends to the new index, never
// to the file that no longer has the name.
TEST_F(TextFileTest, AnAppenderFollowsAnIndexReplacedWhileItWaited) {
  PutBytes("CARDS.IDX", "old\r\nindex\r\n");
  int tidy = ::open("CARDS.IDX", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(tidy, LOCK_EX), 0);
  std::thread replace([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PutBytes("NEW.IDX", "tidy\r\nindex\r\n");
    ::rename("NEW.IDX", "CARDS.IDX");
    ::close(tidy);  // the lock goes with the old file
  });
  AppendLines("cards.idx", {"a.crd", "summary"});
  replace.join();
  EXPECT_EQ(Bytes("CARDS.IDX"), "tidy\r\nindex\r\na.crd\r\nsummary\r\n");
  // A LockedAppender that is never used leaves the index as it was, and removes one it made.
  { LockedAppender unused("cards.idx"); }
  EXPECT_EQ(Bytes("CARDS.IDX"), "tidy\r\nindex\r\na.crd\r\nsummary\r\n");
  { LockedAppender unused("made.idx"); }
  EXPECT_FALSE(Entries().contains("MADE.IDX"));
}

// ReplaceFileBytes writes exactly the bytes (no line rules), over a file or anew, and refuses what
// is not a regular file.
TEST_F(TextFileTest, ReplaceFileBytesWritesExactlyTheBytes) {
  const std::string bytes = std::string("%PDF-1.4\n\0\r\x1a\xff", 13) + std::string(5000, 'p');
  ReplaceFileBytes("sheet.pdf", bytes);
  EXPECT_EQ(Bytes("SHEET.PDF"), bytes);
  ASSERT_EQ(::chmod("SHEET.PDF", 0600), 0);
  ReplaceFileBytes("SHEET.PDF", "short");
  EXPECT_EQ(Bytes("SHEET.PDF"), "short");
  struct stat st;
  ASSERT_EQ(::stat("SHEET.PDF", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::symlink("SHEET.PDF", "LINK.PDF"), 0);
  EXPECT_EQ(ErrorOf([] { ReplaceFileBytes("link.pdf", "x"); }), 75);
  EXPECT_EQ(Bytes("SHEET.PDF"), "short");
  EXPECT_EQ(Entries(), (std::set<std::string>{"SHEET.PDF", "LINK.PDF"}));
}

// Signals that would end the program wait until the file is rewritten, then act.
sig_atomic_t terminations = 0;
bool rewritten_when_signalled = false;
void OnTerm(int) {
  ++terminations;
  rewritten_when_signalled = Bytes("FIRE.CRD") == kNewBytes;
}
void SignalAtFirstFsync(CallKind kind) {
  static bool sent = false;
  if (kind == CallKind::kFsync && !sent) {
    sent = true;
    ::kill(::getpid(), SIGTERM);
    EXPECT_EQ(terminations, 0) << "acted on in the middle of the rewrite";
  }
}

TEST_F(TextFileTest, ATerminationDuringTheRewriteActsRightAfterIt) {
  PutBytes("FIRE.CRD", kOldBytes);
  ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
  struct sigaction action = {}, old = {};
  action.sa_handler = OnTerm;
  ASSERT_EQ(::sigaction(SIGTERM, &action, &old), 0);
  SetCallObserverForTesting(SignalAtFirstFsync);
  ReplaceFileBytes("fire.crd", kNewBytes);
  SetCallObserverForTesting(nullptr);
  ::sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(rewritten_when_signalled);
}

// --- Journals no one else can steer
// ---------------------------------------------------------------

std::vector<std::string>* notices = nullptr;
void CollectNotice(std::string_view message) {
  if (notices != nullptr) notices->emplace_back(message);
}

// A journal the sweep may act on is one only its writer could have written: 0600 whatever the
// card's mode, one link, this user's. Anything else, a journal too large to be one, or one of an
// earlier version is left as it is, card and all, and named once.
TEST_F(TextFileTest, OnlyAJournalOfThisUsersAloneIsActedOn) {
  std::vector<std::string> seen;
  notices = &seen;
  SetJournalNotice(CollectNotice);
  struct Case {
    const char* what;
    void (*steer)(const std::string& journal);
    const char* notice;  // part of the notice; "" for none
    bool acted_on;
  };
  const Case kCases[] = {
      {"as written", [](const std::string&) {}, "", true},
      {"readable by its group",
       [](const std::string& j) { ASSERT_EQ(::chmod(j.c_str(), 0640), 0); },
       "not this user's alone", false},
      {"writable by others", [](const std::string& j) { ASSERT_EQ(::chmod(j.c_str(), 0602), 0); },
       "not this user's alone", false},
      {"a second link", [](const std::string& j) { ASSERT_EQ(::link(j.c_str(), "LINKED"), 0); },
       "not this user's alone", false},
      {"another user's",
       [](const std::string& j) {
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(j.c_str(), 65534, 65534), 0);
         }
       },
       "not this user's alone", ::geteuid() != 0},
      {"an earlier version's",
       [](const std::string& j) {
         std::string bytes = Bytes(j);
         bytes[26] = '1';  // "VELLORAN ROLLBACK JOURNAL 1"
         PutBytes(j, bytes);
       },
       "earlier version", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    LeaveJournal(true);
    const std::string journal = JournalsIn(".").at(0);
    struct stat st;
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "journals are their writer's alone";
    const std::string torn = Bytes("FIRE.CRD");
    c.steer(journal);
    seen.clear();
    RemoveStaleTemporaries(".");
    RemoveStaleTemporaries(".");
    EXPECT_EQ(Bytes("FIRE.CRD"), c.acted_on ? kOldBytes : torn);
    EXPECT_EQ(JournalsIn(".").size(), c.acted_on ? 0u : 1u);
    if (std::string_view(c.notice).empty()) {
      EXPECT_EQ(seen, std::vector<std::string>{});
    } else {
      ASSERT_EQ(seen.size(), 1u) << "named once";
      EXPECT_NE(seen[0].find(c.notice), std::string::npos) << seen[0];
    }
  }
  SetJournalNotice(nullptr);
  notices = nullptr;
}

// A 50 GB sparse file under a journal's name is left alone and named, never read: the sweep runs
// in an address space far smaller than it.
TEST_F(TextFileTest, AHugeSparseJournalIsNeverRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run in a small address space";
#endif
  PutBytes("FIRE.CRD", kOldBytes);
  const std::string journal = ".velloran-1-1.jnl";
  int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{50} << 30), 0);
  ::close(fd);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {size_t{512} << 20, size_t{512} << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
    std::vector<std::string> seen;
    notices = &seen;
    SetJournalNotice(CollectNotice);
    RemoveStaleTemporaries(".");
    ::_exit(seen.size() == 1 && seen[0].find("larger than any journal") != std::string::npos ? 0
                                                                                             : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the sweep was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Entries().contains(journal));
  EXPECT_EQ(Bytes("FIRE.CRD"), kOldBytes);
}

// A journal rolls back only the save it belongs to. A card with links in two folders: a save in
// A is killed once the card is written (before its journal goes); the card is saved again from B,
// bytes that the first save's old and new bytes could together have made. The sweep in A leaves
// the later save as it is, removes the stale journal and names it.
TEST_F(TextFileTest, AJournalNeverUndoesALaterSave) {
  ASSERT_EQ(::mkdir("A", 0755), 0);
  ASSERT_EQ(::mkdir("B", 0755), 0);
  const std::string old_card = "S\r\nGoblin\r\n2/2\r\n";
  const std::string killed = "S\r\nGoblin\r\n3/3\r\n";
  const std::string later = "S\r\nGoblin\r\n3/2\r\n";  // each byte old's or killed's
  PutBytes("A/FIRE.CRD", old_card);
  ASSERT_EQ(::link("A/FIRE.CRD", "B/FIRE.CRD"), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends the process at the journal's removal: the card is whole and new.
    SetCallObserverForTesting([](CallKind kind) {
      if (kind == CallKind::kFsync && ++pwrites_seen == 4) ::_exit(0);
    });
    pwrites_seen = 0;
    ReplaceFileBytes("a/fire.crd", killed);
    ::_exit(1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die";
  ASSERT_EQ(JournalsIn("A").size(), 1u);
  ASSERT_EQ(Bytes("A/FIRE.CRD"), killed);
  ASSERT_EQ(::chdir("B"), 0);
  ReplaceFileBytes("fire.crd", later);
  ASSERT_EQ(::chdir(".."), 0);
  ASSERT_EQ(JournalsIn("A").size(), 1u);
  std::vector<std::string> seen;
  notices = &seen;
  SetJournalNotice(CollectNotice);
  RemoveStaleTemporaries("A");
  SetJournalNotice(nullptr);
  notices = nullptr;
  EXPECT_EQ(Bytes("A/FIRE.CRD"), later);
  EXPECT_EQ(JournalsIn("A").size(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("saved since"), std::string::npos) << seen[0];
}

std::vector<std::string> ReadLines(const std::string& name) {
  TextReader reader(name, TextReader::Lock::kShared);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A card's reader never takes a torn card: under a dead writer's journal that passes every check
// it reads the card as it was before that save, in memory (the file stays as it is: readers never
// write), and names it once; under a journal it may not trust it reads the file as it holds it.
TEST_F(TextFileTest, AReaderTakesATornCardAsItWasBeforeTheSave) {
  std::vector<std::string> seen;
  notices = &seen;
  SetJournalNotice(CollectNotice);
  LeaveJournal(true);
  const std::string torn = Bytes("FIRE.CRD");
  ASSERT_NE(torn, kOldBytes);
  EXPECT_EQ(ReadLines("fire.crd"), LinesOf(kOldBytes));
  EXPECT_EQ(ReadLines("copy.crd"), LinesOf(kOldBytes));
  EXPECT_EQ(Bytes("FIRE.CRD"), torn);
  EXPECT_EQ(JournalsIn(".").size(), 1u);
  ASSERT_EQ(seen.size(), 2u);  // once for each name
  EXPECT_NE(seen[0].find("interrupted save"), std::string::npos) << seen[0];
  SetJournalNotice(nullptr);
  notices = nullptr;

  // A journal someone else could have written is no reason to read anything but the file.
  for (const std::string& name : Entries()) std::filesystem::remove_all(name);
  LeaveJournal(true);
  ASSERT_EQ(::chmod(JournalsIn(".").at(0).c_str(), 0644), 0);
  EXPECT_EQ(ReadLines("fire.crd"), LinesOf(Bytes("FIRE.CRD")));
}

// A reader waits while a writer holds the card's lock, then reads what the writer left.
TEST_F(TextFileTest, AReaderWaitsForTheWritersLock) {
  PutBytes("FIRE.CRD", kOldBytes);
  int writer = ::open("FIRE.CRD", O_RDWR);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PutBytes("FIRE.CRD", kNewBytes);
    ::close(writer);
  });
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> lines = ReadLines("fire.crd");
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(lines, LinesOf(kNewBytes));
}

std::vector<std::string>* journals_made = nullptr;
bool state_on_tmpfs = false;
// The state folder on tmpfs, where a journal would not outlast a power cut.
int StatfsWithTmpfsState(const char* path, struct statfs* fs) {
  int result = ::statfs(path, fs);
  if (result == 0 && state_on_tmpfs && std::string_view(path).ends_with("/velloran")) {
    fs->f_type = 0x01021994;  // TMPFS_MAGIC
  }
  return result;
}
// A folder that takes no new file: only the journal places under the test's state folder do.
int RefuseNewFilesButJournalPlaces(const char* path, int flags, mode_t mode) {
  const std::string_view name = path;
  if ((flags & O_CREAT) && name.find("/velloran") == std::string_view::npos) {
    errno = EACCES;
    return -1;
  }
  if ((flags & O_CREAT) && name.ends_with(".jnl") && journals_made != nullptr) {
    journals_made->emplace_back(path);
  }
  return ::open(path, flags, mode);
}

// Where the card's folder takes no new file, the journal goes to the first place of the list that
// is a folder of this user that no one else may write: the state folder, else the one in /var/tmp;
// when neither is, the save is refused before anything is written, saying why.
TEST_F(TextFileTest, AJournalGoesToTheFirstPlaceThatIsTheUsersAlone) {
  const std::string var_tmp = state_folder_ + "/var-tmp/";
  ASSERT_EQ(::mkdir(var_tmp.c_str(), 01777), 0);
  SetStateRootForTesting(var_tmp);
  const std::string state_place = state_folder_ + "/velloran";
  const std::string var_place = var_tmp + "velloran-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    void (*set_up)(const std::string& state_place, const std::string& var_place);
    const char* place;  // "state", "var", or "" for a refusal
  };
  const Case kCases[] = {
      {"the state folder", [](const std::string&, const std::string&) {}, "state"},
      {"a state folder others may write",
       [](const std::string& state, const std::string&) {
         ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
       },
       "var"},
      {"a state folder on tmpfs",
       [](const std::string&, const std::string&) { state_on_tmpfs = true; }, "var"},
      {"a state folder that is a link",
       [](const std::string& state, const std::string& var) {
         ASSERT_EQ(::mkdir((var + "-elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((var + "-elsewhere").c_str(), state.c_str()), 0);
       },
       "var"},
      {"no place: the state folder group-writable, the one in /var/tmp another's",
       [](const std::string& state, const std::string& var) {
         ASSERT_EQ(::mkdir(state.c_str(), 0770), 0);
         ASSERT_EQ(::chmod(state.c_str(), 0770), 0);
         ASSERT_EQ(::mkdir(var.c_str(), 0700), 0);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(var.c_str(), 65534, 65534), 0);
         } else {
           ASSERT_EQ(::chmod(var.c_str(), 0777), 0);
         }
       },
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(state_place);
    std::filesystem::remove_all(var_place);
    std::filesystem::remove_all(var_place + "-elsewhere");
    state_on_tmpfs = false;
    c.set_up(state_place, var_place);
    PutBytes("FIRE.CRD", kOldBytes);
    ::unlink("COPY.CRD");
    ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
    std::vector<std::string> made;
    journals_made = &made;
    SyscallsForTesting().open = RefuseNewFilesButJournalPlaces;
    SyscallsForTesting().statfs = StatfsWithTmpfsState;
    const char* why = nullptr;
    try {
      ReplaceFileBytes("fire.crd", kNewBytes);
    } catch (const RunTimeError& e) {
      why = e.why;
    }
    ResetSyscallsForTesting();
    journals_made = nullptr;
    if (std::string_view(c.place).empty()) {
      EXPECT_STREQ(why, kWhyNoJournalPlace);
      EXPECT_EQ(Bytes("FIRE.CRD"), kOldBytes);
      EXPECT_TRUE(made.empty());
    } else {
      EXPECT_EQ(why, nullptr);
      EXPECT_EQ(Bytes("FIRE.CRD"), kNewBytes);
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0].rfind(std::string_view(c.place) == "state" ? state_place : var_place, 0),
                0u)
          << made[0];
    }
  }
  SetStateRootForTesting("");
}

// Where the file system has no locks (flock gives ENOLCK, as some network file systems do), a
// card's reader reads on and names that once.
TEST_F(TextFileTest, WithoutLocksAReaderReadsOnAndSaysSoOnce) {
  PutBytes("FIRE.CRD", kOldBytes);
  PutBytes("GOB.CRD", kNewBytes);
  std::vector<std::string> seen;
  notices = &seen;
  SetJournalNotice(CollectNotice);
  SyscallsForTesting().flock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  EXPECT_EQ(ReadLines("fire.crd"), LinesOf(kOldBytes));
  EXPECT_EQ(ReadLines("gob.crd"), LinesOf(kNewBytes));
  ResetSyscallsForTesting();
  SetJournalNotice(nullptr);
  notices = nullptr;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("no locks"), std::string::npos) << seen[0];
}

// Where the file system keeps no extended attributes, no journal could tell its save from a later
// one: a rewrite in place is refused before anything is written, saying why; a replacement by
// rename needs no mark and goes on.
TEST_F(TextFileTest, WithoutExtendedAttributesARewriteInPlaceIsRefused) {
  PutBytes("FIRE.CRD", kOldBytes);
  ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
  PutBytes("ALONE.CRD", kOldBytes);
  SyscallsForTesting().fgetxattr = [](int, const char*, void*, size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  SyscallsForTesting().flistxattr = [](int, char*, size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  const char* why = nullptr;
  int number = 0;
  try {
    ReplaceFileBytes("fire.crd", kNewBytes);
  } catch (const RunTimeError& e) {
    number = e.number;
    why = e.why;
  }
  ReplaceFileBytes("alone.crd", kNewBytes);
  ResetSyscallsForTesting();
  EXPECT_EQ(number, 75);
  EXPECT_STREQ(why, kWhyNoSaveMark);
  EXPECT_EQ(Bytes("FIRE.CRD"), kOldBytes);
  EXPECT_EQ(JournalsIn(".").size(), 0u);
  EXPECT_EQ(Bytes("ALONE.CRD"), kNewBytes);
}

}  // namespace
}  // namespace velloran::files
