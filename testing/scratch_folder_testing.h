// A fresh temporary folder for a file test: the test runs inside it and the previous working folder
// is restored afterwards, with the folder and everything in it removed; $XDG_STATE_HOME names a
// fresh folder of its own meanwhile. Process-wide state is reset
// before and after each test. Also small helpers to put
// exact bytes into a file and read them back, and the error number an action throws.
#ifndef VELLORAN_TESTING_SCRATCH_FOLDER_TESTING_H_
#define VELLORAN_TESTING_SCRATCH_FOLDER_TESTING_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/run_time_error.h"
#include "testing/process_state_testing.h"

namespace velloran::files::testing {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStateForTesting();
    char name[] = "/tmp/velloran-files-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
    // Journals that go to the user's state folder go to one of the test's own.
    char state[] = "/tmp/velloran-state-XXXXXX";
    ASSERT_NE(::mkdtemp(state), nullptr);
    state_folder_ = state;
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state, 1), 0);
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    ResetProcessStateForTesting();
    EXPECT_EQ(::chdir(previous_), 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    std::filesystem::remove_all(state_folder_, ignored);
    ::unsetenv("XDG_STATE_HOME");
  }

  std::string folder_;
  std::string state_folder_;  // $XDG_STATE_HOME for the test; journals go to its velloran/

 private:
  char previous_[PATH_MAX] = {};
};

inline void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error number an action throws, or 0 when it returns.
template <typename F>
int ErrorOf(F&& action) {
  try {
    action();
  } catch (const RunTimeError& e) {
    return e.number;
  }
  return 0;
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> Entries(const std::string& folder = ".") {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace velloran::files::testing

#endif  // VELLORAN_TESTING_SCRATCH_FOLDER_TESTING_H_
