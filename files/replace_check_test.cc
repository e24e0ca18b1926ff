// ReplaceFileBytes's under_lock: called with the old file locked, before anything is written, and
// a throw from it leaves the file and its folder as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/text_file.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::files {
namespace {

using testing::Bytes;
using testing::PutBytes;

class ReplaceCheckTest : public testing::ScratchFolder {};

struct Refused {};

TEST_F(ReplaceCheckTest, CheckRunsUnderTheLockAndAThrowWritesNothing) {
  PutBytes("CARD.CRD", "old\r\n");
  bool locked_when_checked = false;
  EXPECT_THROW(ReplaceFileBytes("card.crd", "new\r\n",
                                [&] {
                                  int fd = ::open("CARD.CRD", O_RDONLY | O_CLOEXEC);
                                  locked_when_checked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                                  ::close(fd);
                                  throw Refused{};
                                }),
               Refused);
  EXPECT_TRUE(locked_when_checked);
  EXPECT_EQ(Bytes("CARD.CRD"), "old\r\n");
  size_t names = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++names;
  EXPECT_EQ(names, 1U);  // no temporary or journal left

  // A missing file is checked too; the check that lets it through lets the write happen.
  int checks = 0;
  ReplaceFileBytes("new.crd", "made\r\n", [&] { ++checks; });
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(Bytes("NEW.CRD"), "made\r\n");
}

}  // namespace
}  // namespace velloran::files
