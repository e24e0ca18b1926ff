// Any bytes as a rollback journal that a killed save left beside a card: the start's sweep
// (RemoveStaleTemporaries) reads its header and checks it, and must never act on a journal that
// is not whole and its own: the card keeps its bytes, the sweep never fails, and nothing but the
// card and, at most, the journal is left in the folder. The user's state folder is the fuzzing
// process's own, so the sweep of it touches nothing of the machine's.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/text_file.h"
#include "fuzz/work_folder_testing.h"
#include "testing/process_state_testing.h"

using namespace velloran;

namespace {

constexpr char kCard[] = "S\r\nGOBLIN KING\r\n2R\r\n2\r\n2\r\nNOT APPLIED\r\nHaste\r\n";

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::WorkFolder work("journal_fuzz");
  static const std::string folder = work.path + "/set/";
  static bool made = [] {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(work.path + "/state");
    return ::setenv("XDG_STATE_HOME", (work.path + "/state").c_str(), 1) == 0;
  }();
  if (!made) fuzz::Fail("setup");
  ResetProcessStateForTesting();
  std::ofstream(folder + "GOBKING.CRD", std::ios::binary | std::ios::trunc) << kCard;
  {
    // A journal of a writer that holds no lock on it any more: the sweep's to deal with.
    std::ofstream journal(folder + ".velloran-1-1.jnl", std::ios::binary | std::ios::trunc);
    journal.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  files::RemoveStaleTemporaries(folder);
  if (Contents(folder + "GOBKING.CRD") != kCard) fuzz::Fail("the card was changed");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "GOBKING.CRD" && name != ".velloran-1-1.jnl") fuzz::Fail("a file was left");
  }
  std::filesystem::remove(folder + ".velloran-1-1.jnl");
  return 0;
}
