#include "cards/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "cards/card_record.h"
#include "files/dos_names.h"
#include "files/syscalls.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

using files::testing::Bytes;
using files::testing::PutBytes;

// A card whose slots hold every byte value between them, line ends included, at many lengths.
CardRecord EveryByteCard() {
  CardRecord card = NewCardRecord();
  int value = 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::string text;
    for (int i = 0; i < 13 + slot; ++i) text += static_cast<char>(value++ % 256);
    card.slot(slot) = text;
  }
  card.slot(7) = "";
  card.slot(9) = "\r\n";
  return card;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecoveryTest : public files::testing::ScratchFolder {};

TEST(RecoveryFormatTest, EveryByteComesBackAsItWent) {
  const CardRecord card = EveryByteCard();
  const std::string text = RecoveryFileText(card, 4242);
  EXPECT_TRUE(text.starts_with("Velloran card recovery 1\r\nwriter 4242\r\n1 14:")) << text;
  EXPECT_TRUE(text.ends_with("\r\nend\r\n"));
  std::optional<CardRecord> back = ParseRecoveryFile(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, card);

  // A slot longer than any field is kept cut, and still reads back.
  CardRecord long_slot = NewCardRecord();
  long_slot.slot(1) = std::string(kMaxRecoverySlot + 10, 'x');
  back = ParseRecoveryFile(RecoveryFileText(long_slot, 1));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->slot(1), std::string(kMaxRecoverySlot, 'x'));
}

// A file cut short anywhere, or with a byte too many, or not in the format, is no recovery.
TEST(RecoveryFormatTest, AnythingButTheWholeFormatIsRefused) {
  const std::string whole = RecoveryFileText(EveryByteCard(), 7);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    ASSERT_FALSE(ParseRecoveryFile(whole.substr(0, cut)).has_value()) << "cut at " << cut;
  }
  const std::string good = RecoveryFileText(NewCardRecord(), 7);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string kBad[] = {
      good + "x",
      "x" + good,
      replaced("recovery 1", "recovery 2"),
      replaced("writer 7", "writer "),
      replaced("writer 7", "writer x"),
      replaced("2 8:", "3 8:"),                // slots out of order
      replaced("2 8:", "2 9:"),                // a length past the slot
      replaced("2 8:", "2 7:"),                // a length short of it
      replaced("2 8:", "2 8;"),                //
      replaced("20 12:", "20 99999:"),         // longer than a slot may be
      replaced("\r\nend\r\n", "\r\nend\n"),    //
      replaced("\r\n3 2:", "\n3 2:"),          // a slot's line end
      replaced("20 12:            \r\n", ""),  // a slot missing
  };
  for (const std::string& text : kBad) {
    EXPECT_FALSE(ParseRecoveryFile(text).has_value()) << text;
  }
}

// No card file name a user can type reaches a recovery's name or its temporary's.
TEST(RecoveryFormatTest, NoTypedNameReachesARecovery) {
  EXPECT_EQ(files::NormaliseName("velloran.recover"), "VELLORAN.REC");
  EXPECT_EQ(files::NormaliseName("VELLORAN.RECOVER"), "VELLORAN.REC");
  for (const char* typed : {"VELLORAN.RECOVER.2", ".velloran-recover-1-1.tmp"}) {
    EXPECT_EQ(files::testing::ErrorOf([&] { files::NormaliseName(typed); }), kBadFileName) << typed;
  }
}

// Written, the recovery is the writer's alone and live while the writer holds it; then it is
// taken, held against a second taker, and removed.
TEST_F(RecoveryTest, WrittenThenTakenOnceWhenTheWriterIsGone) {
  const CardRecord card = EveryByteCard();
  int writer = WriteRecovery(".", card);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"VELLORAN.RECOVER"});
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), RecoveryFileText(card, getpid()));
  struct stat st;
  ASSERT_EQ(stat("VELLORAN.RECOVER", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  EXPECT_FALSE(TakeRecovery(".").has_value()) << "taken from a live writer";
  close(writer);

  std::optional<HeldRecovery> held = TakeRecovery(".");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->card(), card);
  EXPECT_FALSE(TakeRecovery(".").has_value()) << "taken twice";
  held.reset();  // let go without removing: still there for the next
  held = TakeRecovery(".");
  ASSERT_TRUE(held.has_value());
  held->Remove();
  EXPECT_EQ(Names(), std::vector<std::string>{});
  EXPECT_FALSE(TakeRecovery(".").has_value());
}

// Two cards kept in one folder (two copies losing their terminals) are both kept, and taken in
// turn.
TEST_F(RecoveryTest, ASecondRecoveryNeverReplacesTheFirst) {
  CardRecord first = NewCardRecord();
  first.slot(1) = "First";
  CardRecord second = NewCardRecord();
  second.slot(1) = "Second";
  int a = WriteRecovery(".", first);
  int b = WriteRecovery(".", second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"VELLORAN.RECOVER", "VELLORAN.RECOVER.2"}));
  close(a);
  close(b);
  for (const CardRecord& expected : {first, second}) {
    std::optional<HeldRecovery> held = TakeRecovery(".");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->card().slot(1), expected.slot(1));
    held->Remove();
  }
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// The sweep: a temporary nobody holds goes (its writer died before naming it), a held one stays;
// what is not a whole recovery of ours is skipped and left as it is, and never blocks.
TEST_F(RecoveryTest, TakingSweepsDeadTemporariesAndLeavesEverythingElse) {
  PutBytes(".velloran-recover-99999-1.tmp", "half a rec");
  PutBytes(".velloran-recover-99999-2.tmp", "in progress");
  int live = open(".velloran-recover-99999-2.tmp", O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  PutBytes("VELLORAN.RECOVER", "not a recovery\r\n");
  ASSERT_EQ(mkfifo("VELLORAN.RECOVER.2", 0600), 0);
  PutBytes("elsewhere.txt", RecoveryFileText(NewCardRecord(), 1));
  ASSERT_EQ(symlink("elsewhere.txt", "VELLORAN.RECOVER.3"), 0);
  PutBytes("VELLORAN.RECOVER.07", RecoveryFileText(NewCardRecord(), 1));  // not one of our names
  PutBytes(".velloran-1-1.tmp", "a save's temporary: not ours to judge");
  CardRecord card = NewCardRecord();
  card.slot(1) = "Kept";
  PutBytes("VELLORAN.RECOVER.4", RecoveryFileText(card, 1));

  std::optional<HeldRecovery> held = TakeRecovery(".");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->card().slot(1), "Kept");
  EXPECT_EQ(held->path(), "./VELLORAN.RECOVER.4");
  held->Remove();
  close(live);
  EXPECT_EQ(Names(), (std::vector<std::string>{".velloran-1-1.tmp", ".velloran-recover-99999-2.tmp",
                                               "VELLORAN.RECOVER", "VELLORAN.RECOVER.07",
                                               "VELLORAN.RECOVER.2", "VELLORAN.RECOVER.3",
                                               "elsewhere.txt"}));
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), "not a recovery\r\n");
  EXPECT_FALSE(TakeRecovery(".").has_value());
}

// A card that cannot be kept (no folder, a folder that takes no file) costs nothing else.
TEST_F(RecoveryTest, AFolderThatTakesNoFileKeepsNothingAndLeavesNothing) {
  EXPECT_EQ(WriteRecovery("missing", NewCardRecord()), -1);
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir("shut", 0555), 0);
    EXPECT_EQ(WriteRecovery("shut", NewCardRecord()), -1);
    EXPECT_TRUE(std::filesystem::is_empty("shut"));
  }
  PutBytes("VELLORAN.RECOVER", "someone else's");
  ASSERT_EQ(chmod("VELLORAN.RECOVER", 0600), 0);
  int fd = WriteRecovery(".", NewCardRecord());
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), "someone else's");
  EXPECT_TRUE(std::filesystem::exists("VELLORAN.RECOVER.2"));
}

// The copy that restored a recovery holds it: a second lost terminal replaces that file with the
// card as it stands (no second file beside it), and never a file another copy put under the name.
TEST_F(RecoveryTest, AHeldRecoveryIsReplacedInPlaceAndNeverAnothers) {
  CardRecord first = NewCardRecord();
  first.slot(1) = "First";
  close(WriteRecovery(".", first));
  std::optional<HeldRecovery> held = TakeRecovery(".");
  ASSERT_TRUE(held.has_value());
  CardRecord changed = first;
  changed.slot(1) = "Changed";
  ASSERT_TRUE(KeepRecovery(".", changed, &*held));
  EXPECT_EQ(Names(), std::vector<std::string>{"VELLORAN.RECOVER"});
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), RecoveryFileText(changed, getpid()));
  EXPECT_FALSE(TakeRecovery(".").has_value()) << "still held after its replacement";

  // Someone else's file under the name now: it stays, and the card goes to a new file.
  ASSERT_EQ(rename("VELLORAN.RECOVER", "moved"), 0);
  PutBytes("VELLORAN.RECOVER", "another copy's");
  CardRecord again = first;
  again.slot(1) = "Again";
  ASSERT_TRUE(KeepRecovery(".", again, &*held));
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), "another copy's");
  EXPECT_EQ(Bytes("VELLORAN.RECOVER.2"), RecoveryFileText(again, getpid()));
}

// Another copy's sweep (a start or a save in the same folder) may take a recovery's temporary in
// the moment between its creation and its lock, as it takes every temporary no writer holds: the
// write makes another and the card is kept, whole, with nothing left behind.
int sweeps_taken = 0;
int FlockAfterASweep(int fd, int operation) {
  // The first lock asked for a new temporary: the sweep has just removed it.
  char link[64];
  std::string own = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(own.c_str(), link, sizeof link - 1);
  if (n > 0 && sweeps_taken == 0) {
    std::string path(link, static_cast<size_t>(n));
    if (path.find(".velloran-") != std::string::npos && path.ends_with(".tmp")) {
      ++sweeps_taken;
      unlink(path.c_str());
    }
  }
  return flock(fd, operation);
}

TEST_F(RecoveryTest, AWriteWhoseTemporaryASweepTookTriesAgain) {
  CardRecord card = NewCardRecord();
  card.slot(1) = "Kept";
  sweeps_taken = 0;
  files::SyscallsForTesting().flock = FlockAfterASweep;
  int fd = WriteRecovery(".", card);
  files::ResetSyscallsForTesting();
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(sweeps_taken, 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"VELLORAN.RECOVER"});
  EXPECT_EQ(Bytes("VELLORAN.RECOVER"), RecoveryFileText(card, getpid()));
}

}  // namespace
}  // namespace velloran::cards
