// Saves that fail: system calls made to fail on demand, a real full disk, two writers at once and a
// writer killed half-way. In every case the old card survives and the index holds whole records.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/file_helpers.h"
#include "cards/index_record_testing.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;
using testing::AppendIndexRecord;
using FileFaultsTest = files::testing::ScratchFolder;

using files::testing::ErrorOf;

// Card number n: a summon whose name, text and size change with n.
CardRecord Card(int n, const std::string& file = "FIRE.CRD") {
  CardRecord record;
  for (int slot = 1; slot <= kSlotCount; ++slot) record.slot(slot) = "";
  record.slot(1) = "Card " + std::to_string(n);
  record.slot(2) = "2R";
  record.slot(3) = "S";
  record.slot(4) = "Goblin";
  record.slot(5) = "2";
  record.slot(6) = "1";
  record.slot(7) = "NOT APPLIED";
  for (int line = 0; line < 1 + n % 12; ++line) {
    record.slot(kFirstTextSlot + line) = "Text of card " + std::to_string(n) + std::string(40, '.');
  }
  record.slot(kFileNameSlot) = file;
  return record;
}

std::vector<std::string> SplitCrLf(const std::string& bytes, bool* whole) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  *whole = start == bytes.size();
  return lines;
}

// Each pair of the index, as its readers see it (up to a byte 26), must be a record a save of
// some Card(n) writes. (An append killed half-way leaves its lines hidden behind a byte 26.)
void ExpectWholeRecords(const std::string& index, const std::string& file = "FIRE.CRD") {
  bool whole = false;
  std::vector<std::string> lines = SplitCrLf(index.substr(0, index.find('\x1a')), &whole);
  ASSERT_TRUE(whole) << "the index ends in a part of a line";
  ASSERT_EQ(lines.size() % 2, 0u) << "odd number of lines";
  for (size_t i = 0; i < lines.size(); i += 2) {
    ASSERT_EQ(lines[i], file);
    ASSERT_TRUE(lines[i + 1].starts_with("Card ")) << lines[i + 1];
    int n = std::stoi(lines[i + 1].substr(5));
    ASSERT_EQ(lines[i + 1], IndexSummaryLine(Card(n))) << "record " << i / 2;
  }
}

// The bytes WriteCardFile gives for a card, written in a folder of their own.
std::string CardBytes(const CardRecord& card) {
  char folder[] = "/tmp/velloran-expect-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return "";
  const std::string path = std::string(folder) + "/X.CRD";
  WriteCardFile(card, path);
  std::string bytes = Bytes(path);
  ::unlink(path.c_str());
  ::rmdir(folder);
  return bytes;
}

struct ErrorCase {
  int error;
  int number;
};
constexpr ErrorCase kErrors[] = {{ENOSPC, 61}, {EIO, 57}, {EACCES, 75}};

TEST_F(FileFaultsTest, FailedCardReplaceLeavesTheOldCard) {
  WriteCardFile(Card(1), "fire.crd");
  AppendIndexRecord(Card(1));
  const std::string old_card = Bytes("FIRE.CRD");
  const std::string old_index = Bytes("CARDS.IDX");
  for (files::CallKind kind : {files::CallKind::kOpen, files::CallKind::kPwrite,
                               files::CallKind::kFsync, files::CallKind::kRename}) {
    files::ClearFaultPlanForTesting();
    WriteCardFile(Card(1), "fire.crd");
    const int calls = files::CallCountForTesting(kind);
    ASSERT_GT(calls, 0);
    int surfaced = 0;
    for (int nth = 1; nth <= calls; ++nth) {
      for (const ErrorCase& e : kErrors) {
        for (bool short_write : {false, true}) {
          if (short_write && kind != files::CallKind::kPwrite) continue;
          SCOPED_TRACE(::testing::Message()
                       << "call kind " << files::CallName(kind) << " #" << nth << " errno "
                       << e.error << (short_write ? " after a short write" : ""));
          files::SetFaultPlanForTesting({kind, nth, e.error, short_write});
          // A call that the save can do without (a read permission it may lack, a temporary
          // it can replace in place instead, the folder sync some file systems refuse) lets it
          // through whole; any other failure is reported and leaves the old card.
          const int number = ErrorOf([] { WriteCardFile(Card(7), "FIRE.CRD"); });
          if (number == 0) {
            EXPECT_EQ(Bytes("FIRE.CRD"), CardBytes(Card(7)));
            files::ClearFaultPlanForTesting();
            WriteCardFile(Card(1), "fire.crd");
          } else {
            ++surfaced;
            EXPECT_EQ(number, e.number);
            EXPECT_EQ(Bytes("FIRE.CRD"), old_card);
          }
          EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "CARDS.IDX"}));
        }
      }
    }
    EXPECT_GT(surfaced, 0) << "no failure of " << files::CallName(kind) << " was reported";
  }
  EXPECT_EQ(Bytes("CARDS.IDX"), old_index);
  files::ClearFaultPlanForTesting();
  WriteCardFile(Card(7), "FIRE.CRD");
  EXPECT_EQ(Bytes("FIRE.CRD"), CardBytes(Card(7)));
}

// The existence check leaves nothing behind, so a failed save of a new card leaves no file at all.
TEST_F(FileFaultsTest, FailedReplaceOfANewNameLeavesNothing) {
  EXPECT_FALSE(FileExists("new.crd"));
  files::SetFaultPlanForTesting({files::CallKind::kPwrite, 1, ENOSPC});
  EXPECT_EQ(ErrorOf([] { WriteCardFile(Card(3), "new.crd"); }), 61);
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

TEST_F(FileFaultsTest, FailedIndexAppendKeepsWholeRecords) {
  // A plain index, and one written elsewhere that ends in a byte 26 and some padding.
  const std::string kPlain = "FIRE.CRD\r\n" + IndexSummaryLine(Card(1)) + "\r\n";
  for (const std::string& before : {kPlain, kPlain + "\x1a\x1a\x1apadding"}) {
    for (files::CallKind kind :
         {files::CallKind::kOpen, files::CallKind::kFlock, files::CallKind::kFstat,
          files::CallKind::kPread, files::CallKind::kPwrite, files::CallKind::kFtruncate,
          files::CallKind::kFsync}) {
      PutBytes("CARDS.IDX", before);
      files::ClearFaultPlanForTesting();
      AppendIndexRecord(Card(2));
      const int calls = files::CallCountForTesting(kind);
      for (int nth = 1; nth <= calls; ++nth) {
        for (const ErrorCase& e : kErrors) {
          for (bool short_write : {false, true}) {
            if (short_write && kind != files::CallKind::kPwrite) continue;
            SCOPED_TRACE(::testing::Message()
                         << "call kind " << static_cast<int>(kind) << " #" << nth << " errno "
                         << e.error << (short_write ? " after a short write" : "")
                         << (before.size() > kPlain.size() ? " after a byte 26" : ""));
            PutBytes("CARDS.IDX", before);
            files::SetFaultPlanForTesting({kind, nth, e.error, short_write});
            EXPECT_EQ(ErrorOf([] { AppendIndexRecord(Card(5)); }), e.number);
            EXPECT_EQ(Bytes("CARDS.IDX"), before);
            EXPECT_EQ(Entries(), (std::set<std::string>{"CARDS.IDX"}));
          }
        }
      }
    }
  }
}

TEST_F(FileFaultsTest, TwoWritersAtOnceGiveWholeRecords) {
  constexpr int kEach = 500;
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kEach; ++i) AppendIndexRecord(Card(writer * kEach + i));
      } catch (const RunTimeError& e) {
        status = e.number;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer raised this error number";
  }
  const std::string index = Bytes("CARDS.IDX");
  ExpectWholeRecords(index);
  EXPECT_EQ(CountLines("CARDS.IDX"), 2 * 2 * kEach);
  // Every record of both writers is there once, each writer's in its own order.
  bool whole = false;
  std::vector<std::string> lines = SplitCrLf(index, &whole);
  std::vector<int> next = {0, kEach};
  for (size_t i = 1; i < lines.size(); i += 2) {
    int n = std::stoi(lines[i].substr(5));
    int& expected = next[n < kEach ? 0 : 1];
    ASSERT_EQ(n, expected);
    ++expected;
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], 2 * kEach);
}

TEST_F(FileFaultsTest, WriterKilledAtRandomMomentsLeavesWholeFiles) {
  constexpr int kSaves = 1000;
  constexpr int kRounds = 12;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(500, 25000);
  for (int round = 0; round < kRounds; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        for (int i = 0; i < kSaves; ++i) {
          CardRecord card = Card(round * kSaves + i);
          WriteCardFile(card, "fire.crd");
          AppendIndexRecord(card);
        }
      } catch (const RunTimeError& e) {
        ::_exit(e.number);
      }
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the writer failed with error " << WEXITSTATUS(status);

    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::set<std::string> entries = Entries();
    if (entries.count("FIRE.CRD") != 0) {
      const std::string card = Bytes("FIRE.CRD");
      ASSERT_GT(card.find("\r\nCard "), 0u);
      int n = std::stoi(card.substr(card.find("\r\nCard ") + 7));
      EXPECT_EQ(card, CardBytes(Card(n))) << "card file of card " << n << " is not whole";
    }
    if (entries.count("CARDS.IDX") != 0) ExpectWholeRecords(Bytes("CARDS.IDX"));
    // What the killed writer left half-done is cleared at the next start.
    files::RemoveStaleTemporaries(".");
    entries = Entries();
    entries.erase("FIRE.CRD");
    entries.erase("CARDS.IDX");
    EXPECT_TRUE(entries.empty()) << *entries.begin();
  }
}

// A real small file system that fills up. Needs root and tmpfs.
class FullDiskTest : public files::testing::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root; not run";
    ASSERT_EQ(::mkdir("disk", 0755), 0);
    if (::mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << std::strerror(errno) << "); not run";
    }
    mounted_ = true;
    ASSERT_EQ(::chdir("disk"), 0);
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::chdir(folder_.c_str()), 0);
      EXPECT_EQ(::umount("disk"), 0) << std::strerror(errno);
    }
    ScratchFolder::TearDown();
  }

  // Writes a filler file until the disk is full.
  void FillDisk() {
    int fd = ::open("FILLER", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
  }

  bool mounted_ = false;
};

TEST_F(FullDiskTest, SaveOntoAFullDiskFailsWith61AndLosesNothing) {
  WriteCardFile(Card(1), "fire.crd");
  const std::string old_card = Bytes("FIRE.CRD");
  // An index just short of a page, so that the next record needs a page the disk no longer has.
  const std::string kFirst = "OLD.CRD\r\n";
  const std::string index = kFirst + std::string(4096 - 8 - kFirst.size() - 2, 's') + "\r\n";
  PutBytes("CARDS.IDX", index);
  FillDisk();

  EXPECT_EQ(ErrorOf([] { WriteCardFile(Card(11), "FIRE.CRD"); }), 61);
  EXPECT_EQ(Bytes("FIRE.CRD"), old_card);
  EXPECT_EQ(ErrorOf([] { AppendIndexRecord(Card(11)); }), 61);
  EXPECT_EQ(Bytes("CARDS.IDX"), index);
  EXPECT_EQ(Entries(), (std::set<std::string>{"FIRE.CRD", "CARDS.IDX", "FILLER"}));

  // With room again the same save goes through.
  ASSERT_EQ(::unlink("FILLER"), 0);
  WriteCardFile(Card(11), "FIRE.CRD");
  AppendIndexRecord(Card(11));
  EXPECT_EQ(Bytes("FIRE.CRD"), CardBytes(Card(11)));
  EXPECT_EQ(Bytes("CARDS.IDX"), index + "FIRE.CRD\r\n" + IndexSummaryLine(Card(11)) + "\r\n");
}

}  // namespace
}  // namespace velloran::cards
