#include "files/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "files/batch_replace.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::Bytes;
using testing::Entries;
using testing::ErrorOf;
using testing::PutBytes;
// The folder that stands for /var/tmp (the last place for a journal) is one of the test's own.
class FailureTableTest : public testing::ScratchFolder {
 protected:
  void SetUp() override {
    testing::ScratchFolder::SetUp();
    SetStateRootForTesting(state_folder_ + "/var-tmp/");
    std::filesystem::create_directory(state_folder_ + "/var-tmp");
  }
  void TearDown() override {
    SetStateRootForTesting("");
    testing::ScratchFolder::TearDown();
  }
};

TEST(ErrnoTest, ErrnoBecomesTheUsersNumber) {
  struct Case {
    int error;
    int number;
  };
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

const std::string kOldCard = "L\r\nOld Forest\r\n\r\n";
const std::vector<std::string> kNewCard = {"S", "Goblin King", "2RR", "Goblin", "2", "1"};
const std::string kNewCardBytes = "S\r\nGoblin King\r\n2RR\r\nGoblin\r\n2\r\n1\r\n";
const std::string kLongOldCard = kOldCard + std::string(600, 'z') + "\r\n";
const std::string kNulCard = kOldCard + "x" + std::string(200000, '\0') + "y\r\n";
const std::string kOldIndex = "OLD.CRD\r\nOld Forest            - Land\r\n\x1apadding";
const std::string kNewIndex = "OLD.CRD\r\nOld Forest            - Land\r\nFIRE.CRD\r\nsummary\r\n";

pid_t DeadPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string Temporary(pid_t pid) {
  return std::string(kTemporaryPrefix) + std::to_string(pid) + "-1" + std::string(kTemporarySuffix);
}

// The temporaries in the folder and in Sub/.
std::set<std::string> Temporaries() {
  std::set<std::string> found;
  for (std::string folder : {".", "Sub"}) {
    for (const std::string& name : Entries(folder)) {
      if (name.starts_with(kTemporaryPrefix)) found.insert(folder + "/" + name);
    }
  }
  return found;
}

// One thing the file layer does, on files it sets up itself, and what must hold after it,
// whether it failed (number != 0) or not.
struct Operation {
  const char* what;
  void (*set_up)();
  void (*run)();
  void (*check)(int number);
};

// The lock a live writer of another process holds on its temporary, for the sweep's operation.
int held_fd = -1;

// The card folder takes no new file (as a folder the user may not create files in): a journal
// goes to the state folder.
HeldFile held_file;

int RefuseNewFilesHere(const char* path, int flags, mode_t mode) {
  const char* state = ::getenv("XDG_STATE_HOME");
  if ((flags & O_CREAT) && std::string_view(path).find(state) != 0) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

// A file system without a rename that never replaces: the new file is named by a hard link.
int NoRenameWithoutReplacing(int, const char*, int, const char*, unsigned) {
  errno = EINVAL;
  return -1;
}

// The whole-file calls' status as the error a failure table expects.
void ThrowOnFailure(const FileStatus& status) {
  if (!status.ok()) throw RunTimeError{status.number};
}

// A recovery file's names: VELLORAN.RECOVER, then .2, .3.
std::string RecoveryName(int n) {
  return n == 1 ? std::string("KEPT") : "KEPT." + std::to_string(n);
}

bool HaveAclTools() {
  return ::system("command -v setfacl >/dev/null && command -v setfattr >/dev/null") == 0;
}

const Operation kOperations[] = {
    {"a batch of replacements: an old file and a new one", [] { PutBytes("OLD.CRD", kOldCard); },
     [] {
       BatchReplace batch;
       // What the batch cannot take goes in place on its own, as its callers do it.
       if (!batch.Add("OLD.CRD", kNewCardBytes)) ReplaceSweptPathBytes("OLD.CRD", kNewCardBytes);
       ASSERT_TRUE(batch.Add("NEW.CRD", kNewCardBytes));
       for (int error : batch.Commit()) {
         if (error != 0) throw RunTimeError{error};
       }
     },
     [](int number) {
       const std::string old_now = Bytes("OLD.CRD");
       EXPECT_TRUE(old_now == kNewCardBytes || (number != 0 && old_now == kOldCard));
       if (number == 0 || ::access("NEW.CRD", F_OK) == 0) {
         EXPECT_EQ(Bytes("NEW.CRD"), kNewCardBytes);
       }
     }},
    {"existence test of a new name", [] {}, [] { FileLength("new.crd"); },
     [](int) {
       std::set<std::string> entries = Entries();
       entries.erase("Sub");
       EXPECT_EQ(entries, std::set<std::string>{}) << "looking created a file";
     }},
    {"replace by rename, keeping a group, an ACL and a user attribute",
     [] {
       PutBytes("Sub/KEEP.CRD", kOldCard);
       if (::geteuid() == 0) {
         ASSERT_EQ(::chown("Sub/KEEP.CRD", 0, 100), 0);
       }
       if (HaveAclTools()) {
         ASSERT_EQ(::system("setfacl -m u:65534:r Sub/KEEP.CRD && "
                            "setfattr -n user.set -v alpha Sub/KEEP.CRD"),
                   0);
       }
     },
     [] { ReplaceTextFile("Sub/keep.crd", kNewCard); },
     [](int number) {
       EXPECT_EQ(Bytes("Sub/KEEP.CRD"), number == 0 ? kNewCardBytes : kOldCard);
       struct stat st;
       ASSERT_EQ(::stat("Sub/KEEP.CRD", &st), 0);
       if (::geteuid() == 0) {
         EXPECT_EQ(st.st_gid, 100u);
       }
       if (HaveAclTools()) {
         EXPECT_EQ(::system("getfacl -cn Sub/KEEP.CRD 2>/dev/null | grep -qx 'user:65534:r--' && "
                            "getfattr -n user.set --only-values Sub/KEEP.CRD 2>/dev/null | "
                            "grep -qx alpha"),
                   0);
       }
     }},
    {"replace by rename, in a folder whose default ACL the old file does not have",
     [] {
       PutBytes("Sub/KEEP.CRD", kOldCard);
       if (HaveAclTools()) {
         ASSERT_EQ(::system("setfacl -d -m u:65534:rw Sub && "
                            "setfattr -n user.set -v alpha Sub/KEEP.CRD"),
                   0);
       }
     },
     [] { ReplaceTextFile("Sub/keep.crd", kNewCard); },
     [](int number) {
       EXPECT_EQ(Bytes("Sub/KEEP.CRD"), number == 0 ? kNewCardBytes : kOldCard);
       if (HaveAclTools()) {
         EXPECT_NE(::system("getfacl -cn Sub/KEEP.CRD 2>/dev/null | grep -q 'user:65534'"), 0)
             << "the file took the folder's ACL";
         EXPECT_EQ(::system("getfattr -n user.set --only-values Sub/KEEP.CRD 2>/dev/null | "
                            "grep -qx alpha"),
                   0);
       }
     }},
    {"replace in place, the folder taking no new file: the journal in the state folder",
     [] {
       PutBytes("FIRE.CRD", kLongOldCard);
       SyscallsForTesting().open = RefuseNewFilesHere;
     },
     [] { ReplaceTextFile("fire.crd", kNewCard); },
     [](int number) {
       ResetSyscallsForTesting();
       // A failure puts the old card back, or leaves its journal for the next start to.
       RemoveStaleTemporaries(".");
       EXPECT_EQ(Bytes("FIRE.CRD"), number == 0 ? kNewCardBytes : kLongOldCard);
       std::string state = std::string(::getenv("XDG_STATE_HOME")) + "/velloran";
       if (std::filesystem::exists(state)) {
         EXPECT_EQ(Entries(state), std::set<std::string>{});
         std::filesystem::remove_all(state);
       }
     }},
    {"replace by rename, in a folder typed in another case",
     [] {
       PutBytes("Sub/fire.crd", kOldCard);
       ASSERT_EQ(::chmod("Sub/fire.crd", 0604), 0);
     },
     [] { ReplaceTextFile("sub/FIRE.CRD", kNewCard); },
     [](int number) {
       EXPECT_EQ(Bytes("Sub/fire.crd"), number == 0 ? kNewCardBytes : kOldCard);
       struct stat st;
       ASSERT_EQ(::stat("Sub/fire.crd", &st), 0);
       EXPECT_EQ(st.st_mode & 0777, 0604u);
       EXPECT_EQ(Entries("Sub"), (std::set<std::string>{"fire.crd"}));
     }},
    {"replace in place (a second link)",
     [] {
       PutBytes("FIRE.CRD", kOldCard);
       ASSERT_EQ(::link("FIRE.CRD", "COPY.CRD"), 0);
     },
     [] { ReplaceTextFile("fire.crd", kNewCard); },
     [](int number) {
       EXPECT_EQ(Bytes("FIRE.CRD"), number == 0 ? kNewCardBytes : kOldCard);
       EXPECT_EQ(Bytes("COPY.CRD"), Bytes("FIRE.CRD")) << "the link was broken";
     }},
    {"append after a byte 26", [] { PutBytes("CARDS.IDX", kOldIndex); },
     [] {
       LockedAppender appender("cards.idx");
       appender.Append({"FIRE.CRD", "summary"});
     },
     [](int number) { EXPECT_EQ(Bytes("CARDS.IDX"), number == 0 ? kNewIndex : kOldIndex); }},
    {"read (a line with a block of NULs in it)", [] { PutBytes("CARD.TXT", kNulCard); },
     [] {
       TextReader reader("card.txt");
       std::vector<std::string> lines;
       while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
       EXPECT_EQ(lines, (std::vector<std::string>{"L", "Old Forest", "", "xy"}));
     },
     [](int) { EXPECT_EQ(Bytes("CARD.TXT"), kNulCard); }},
    {"read a whole file", [] { PutBytes("table.csv", kOldCard); },
     [] {
       std::string bytes;
       ThrowOnFailure(ReadWholeFile("table.csv", 1 << 20, &bytes));
       EXPECT_EQ(bytes, kOldCard);
     },
     [](int) { EXPECT_EQ(Bytes("table.csv"), kOldCard); }},
    {"look whether an output may be replaced", [] { PutBytes("out.pdf", kOldCard); },
     [] { ThrowOnFailure(CheckReplaceable("out.pdf")); },
     [](int) { EXPECT_EQ(Bytes("out.pdf"), kOldCard); }},
    {"write a new file beside one of the same name", [] { PutBytes("KEPT", "another's"); },
     [] {
       HeldFile held;
       ThrowOnFailure(WriteNewFile("", RecoveryName, 3, kOldCard, 0600, &held));
       EXPECT_EQ(held.path(), "KEPT.2");
     },
     [](int number) {
       EXPECT_EQ(Bytes("KEPT"), "another's");
       EXPECT_EQ(Entries().contains("KEPT.2"), number == 0);
       if (number == 0) {
         EXPECT_EQ(Bytes("KEPT.2"), kOldCard);
       }
     }},
    {"write a new file where no rename keeps from replacing",
     [] { SyscallsForTesting().renameat2 = NoRenameWithoutReplacing; },
     [] {
       HeldFile held;
       ThrowOnFailure(WriteNewFile("Sub/", RecoveryName, 3, kOldCard, 0600, &held));
     },
     [](int number) {
       ResetSyscallsForTesting();
       EXPECT_EQ(Entries("Sub"),
                 number == 0 ? std::set<std::string>{"KEPT"} : std::set<std::string>{});
     }},
    {"replace a held file",
     [] {
       PutBytes("KEPT", kOldCard);
       std::string bytes;
       ASSERT_TRUE(HeldFile::Take("KEPT", 1 << 20, &bytes, &held_file).ok());
     },
     [] { ThrowOnFailure(ReplaceHeldFile(&held_file, kLongOldCard)); },
     [](int number) {
       EXPECT_EQ(Bytes("KEPT"), number == 0 ? kLongOldCard : kOldCard);
       held_file.Release();
     }},
    {"sweep",
     [] {
       PutBytes(Temporary(DeadPid()), "half a card");
       PutBytes(Temporary(::getpid()), "a live writer's");
       held_fd = ::open(Temporary(::getpid()).c_str(), O_RDONLY | O_CLOEXEC);
       ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
       PutBytes("FIRE.CRD", kOldCard);
     },
     [] { RemoveStaleTemporaries("."); },
     [](int number) {
       EXPECT_EQ(number, 0) << "the sweep never fails";
       std::set<std::string> entries = Entries();
       EXPECT_TRUE(entries.contains(Temporary(::getpid())));
       EXPECT_TRUE(entries.contains("FIRE.CRD"));
       EXPECT_LE(entries.size(), 4u);
       ::close(held_fd);
       ::unlink(Temporary(::getpid()).c_str());
     }},
};

// The failure table: every entry of the system-call table fails at each of its calls in turn,
// with each of three errors, under each operation. A failure is reported with the number of its
// errno and leaves the files as they were, or is one the layer does without (a read permission,
// a temporary it replaces in place instead, a folder sync, a close after the data is synced, a
// folder it may not list) and the operation is then done whole. No temporary is ever left.
TEST_F(FailureTableTest, EveryEntryFailingAtEveryCallLeavesWholeFiles) {
  const int kErrors[] = {ENOSPC, EIO, EACCES};
  std::vector<int> exercised(static_cast<size_t>(CallKind::kCount));
  std::vector<int> reported(static_cast<size_t>(CallKind::kCount));
  auto fresh = [] {
    ClearFaultPlanForTesting();
    std::filesystem::remove_all("Sub");
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    ASSERT_EQ(::mkdir("Sub", 0755), 0);
  };
  for (const Operation& op : kOperations) {
    for (size_t k = 0; k < static_cast<size_t>(CallKind::kCount); ++k) {
      const CallKind kind = static_cast<CallKind>(k);
      if (kind == CallKind::kGetpid || kind == CallKind::kGeteuid) continue;  // cannot fail
      fresh();
      op.set_up();
      ClearFaultPlanForTesting();
      op.run();
      const int calls = CallCountForTesting(kind);
      exercised[k] += calls;
      for (int nth = 1; nth <= calls; ++nth) {
        for (int error : kErrors) {
          // A folder that may not be listed is taken as it is typed: a name in it is used in
          // upper case, which need not be the spelling on disk.
          if (kind == CallKind::kOpendir && error == EACCES) continue;
          SCOPED_TRACE(::testing::Message() << op.what << ": " << CallName(kind) << " #" << nth
                                            << " fails with errno " << error);
          fresh();
          op.set_up();
          SetFaultPlanForTesting({kind, nth, error});
          const int number = ErrorOf(op.run);
          ClearFaultPlanForTesting();
          if (number != 0) {
            ++reported[k];
            EXPECT_EQ(number, ErrorNumberForErrno(error));
          }
          op.check(number);
          // A journal whose removal failed after the file was written whole stays for the next
          // start, which removes it.
          if (kind == CallKind::kUnlink) RemoveStaleTemporaries(".");
          std::set<std::string> left = Temporaries();
          for (const std::string& name : left) {
            if (name.find("-" + std::to_string(::getpid()) + "-") == std::string::npos) {
              left.erase(name);  // the sweep's own, checked there
              break;
            }
          }
          EXPECT_TRUE(left.empty()) << *left.begin();
        }
      }
    }
  }
  for (size_t k = 0; k < static_cast<size_t>(CallKind::kGetpid); ++k) {
    SCOPED_TRACE(CallName(static_cast<CallKind>(k)));
    EXPECT_GT(exercised[k], 0) << "no operation makes this call";
  }
  // The calls whose failure no operation can do without.
  for (CallKind kind :
       {CallKind::kOpen, CallKind::kRead, CallKind::kPread, CallKind::kPwrite, CallKind::kFstat,
        CallKind::kLstat, CallKind::kStat, CallKind::kReaddir, CallKind::kFchmod, CallKind::kFsync,
        CallKind::kRename, CallKind::kFtruncate, CallKind::kFlock}) {
    EXPECT_GT(reported[static_cast<size_t>(kind)], 0)
        << CallName(kind) << " failing is never reported";
  }
}

}  // namespace
}  // namespace velloran::files
