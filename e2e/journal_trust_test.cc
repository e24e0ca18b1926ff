// A journal no one else can steer, with two real users (made with useradd for the test; skipped
// without root). In a shared card folder (group-writable, or sticky and open to all) user B
// hard-links a group-writable file of user A (a card of the team, or the team's CARDS.IDX) under a
// journal's name and writes into it a journal that names A's SECRET.CRD, which B may not write:
// its device, inode and generation, "old" bytes of B's choosing and "new" bytes one byte off the
// card. A's program then starts in that folder (its start rolls back what dead writers left, as
// each save's sweep does): SECRET.CRD stays as it was, and B's file is neither written nor removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

uint64_t Fnv(std::string_view bytes) {
  uint64_t sum = 14695981039346656037ull;
  for (char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 1099511628211ull;
  }
  return sum;
}

void Put(std::string* out, uint64_t n) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// A journal in the program's own format.
std::string Journal(const struct stat& card, const std::string& path, const std::string& old_bytes,
                    const std::string& new_bytes, uint64_t old_generation,
                    uint64_t new_generation) {
  std::string out = "VELLORAN ROLLBACK JOURNAL 2\n";
  for (uint64_t n : {uint64_t{card.st_dev}, uint64_t{card.st_ino}, uint64_t{old_bytes.size()},
                     Fnv(old_bytes), uint64_t{new_bytes.size()}, Fnv(new_bytes),
                     uint64_t{path.size()}, old_generation, new_generation, uint64_t{0}}) {
    Put(&out, n);
  }
  out += path + old_bytes + new_bytes;
  Put(&out, Fnv(out));
  return out;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

class JournalTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making two users needs root";
    if (Shell("command -v useradd groupadd setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no useradd, groupadd or setpriv";
    }
    const std::string n = std::to_string(getpid() % 100000);
    group_ = "vlgt" + n;
    a_ = "vlga" + n;
    b_ = "vlgb" + n;
    ASSERT_EQ(Shell("groupadd " + group_), 0);
    made_ = true;
    ASSERT_EQ(Shell("useradd -M -N -g " + group_ + " -s /bin/sh " + a_), 0);
    ASSERT_EQ(Shell("useradd -M -N -g " + group_ + " -s /bin/sh " + b_), 0);
  }
  void TearDown() override {
    if (!made_) return;
    Shell("userdel " + a_ + " 2>/dev/null");
    Shell("userdel " + b_ + " 2>/dev/null");
    Shell("groupdel " + group_ + " 2>/dev/null");
  }
  // A command as user b, in folder.
  int AsB(const std::string& folder, const std::string& command) {
    return Shell("cd '" + folder + "' && setpriv --reuid=" + b_ + " --regid=" + group_ +
                 " --init-groups sh -c '" + command + "'");
  }

  std::string group_, a_, b_;
  bool made_ = false;
};

TEST_F(JournalTrustTest, AHardLinkedJournalOfAnotherUserNeverWritesACard) {
  SharedBinary binary;
  struct Case {
    const char* what;
    mode_t folder_mode;
    const char* target;  // A's group-writable file that B links
  };
  const Case kCases[] = {
      {"group-writable folder, a card", 02775, "TEAM.CRD"},
      {"group-writable folder, the index", 02775, "CARDS.IDX"},
      {"sticky folder, a card", 01777, "TEAM.CRD"},
      {"sticky folder, the index", 01777, "CARDS.IDX"},
  };
  const std::string secret_bytes = NameOnlyCard("Secret Plans");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    chmod(base.path().c_str(), 0755);
    const std::string folder = base.File("team");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    ASSERT_EQ(Shell("chgrp " + group_ + " '" + folder + "'"), 0);
    const std::string secret = folder + "/SECRET.CRD";
    WriteFile(secret, secret_bytes);
    WriteFile(folder + "/TEAM.CRD", NameOnlyCard("Team Card"));
    WriteFile(folder + "/CARDS.IDX", IndexRecord("secret.crd", NameOnlySummary("Secret Plans")) +
                                         IndexRecord("team.crd", NameOnlySummary("Team Card")));
    ASSERT_EQ(Shell("chown " + a_ + ":" + group_ + " '" + secret + "' '" + folder + "/TEAM.CRD' '" +
                    folder + "/CARDS.IDX'"),
              0);
    ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
    ASSERT_EQ(chmod((folder + "/TEAM.CRD").c_str(), 0664), 0);
    ASSERT_EQ(chmod((folder + "/CARDS.IDX").c_str(), 0664), 0);
    // The card carries a generation, as a card saved in place does; B may read it.
    const uint64_t generation = 0x1234567890abcdefull;
    std::string value;
    Put(&value, generation);
    ASSERT_EQ(setxattr(secret.c_str(), "user.velloran.generation", value.data(), value.size(), 0),
              0);
    struct stat st;
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    std::string off_by_one = secret_bytes;
    off_by_one[3] ^= 1;
    const std::string journal =
        Journal(st, "SECRET.CRD", "Bob was here\r\n", off_by_one, 0, generation);
    const std::string journal_file = base.File("journal.bin");
    WriteFile(journal_file, journal);
    chmod(journal_file.c_str(), 0644);
    const std::string name = ".velloran-4242-1.jnl";
    ASSERT_EQ(AsB(folder, std::string("ln ") + c.target + " " + name + " && cat '" + journal_file +
                              "' > " + name),
              0)
        << "user B could not set the trap";
    ASSERT_EQ(ReadFile(folder + "/" + name), journal);

    PtyOptions options;
    options.dir = folder;
    options.binary = "/usr/bin/setpriv";
    options.args = {"--reuid=" + a_, "--regid=" + group_, "--init-groups", binary.path()};
    options.env = {"XDG_STATE_HOME=" + base.File("state-a")};
    PtySession s(options);
    ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
    EXPECT_EQ(ReadFile(secret), secret_bytes) << "the start rolled the card back to B's bytes";
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
    EXPECT_EQ(ReadFile(secret), secret_bytes);
    EXPECT_EQ(ReadFile(folder + "/" + name), journal) << "another's file was written or removed";
  }
}

}  // namespace
}  // namespace velloran::e2e
