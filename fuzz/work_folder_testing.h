// A folder of the fuzzing process's own (in /dev/shm when there is one, to keep the runs off the
// disk), removed at exit, and Fail, which reports a broken property and aborts after removing the
// folder too, since abort skips the destructors.
#ifndef VELLORAN_FUZZ_WORK_FOLDER_TESTING_H_
#define VELLORAN_FUZZ_WORK_FOLDER_TESTING_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velloran::fuzz {

inline std::string& OwnFolder() {
  static std::string folder;
  return folder;
}

// The target's name, for the failure message.
inline const char*& TargetName() {
  static const char* name = "fuzz";
  return name;
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", TargetName(), what);
  std::error_code ec;
  if (!OwnFolder().empty()) std::filesystem::remove_all(OwnFolder(), ec);
  std::abort();
}

struct WorkFolder {
  std::string path;
  // tag names the folder (velloran-<tag>-XXXXXX) and the target in failure messages.
  explicit WorkFolder(const char* tag) {
    TargetName() = tag;
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/velloran-" + tag + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    path = pattern;
    OwnFolder() = path;
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
};

}  // namespace velloran::fuzz

#endif  // VELLORAN_FUZZ_WORK_FOLDER_TESTING_H_
