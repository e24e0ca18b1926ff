#include "app/print_launch.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velloran::app {
namespace {

constexpr char kPrintProgram[] = "velloran-print";

// The folder of the running binary, from /proc/self/exe; "" when it cannot be read.
std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string exe(path, static_cast<size_t>(length));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

int ExecPrint(int argc, char** argv) {
  std::vector<std::string> candidates;
  std::string own = OwnFolder();
  if (!own.empty()) {
    candidates.push_back(own + "/" + kPrintProgram);
    // An installed tree moved to another prefix keeps bin/ and libexec/ side by side.
    candidates.push_back(own + "/../" VELLORAN_LIBEXEC_RELATIVE "/" + kPrintProgram);
  }
  candidates.push_back(std::string(VELLORAN_LIBEXEC_DIR) + "/" + kPrintProgram);
  for (const std::string& program : candidates) {
    std::vector<char*> args = {const_cast<char*>(program.c_str())};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    // Not there: try the next place. There but not startable: say why.
    if (errno != ENOENT && errno != ENOTDIR) {
      std::fprintf(stderr, "velloran print: cannot start %s: %s\n", program.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  std::fputs("velloran print: printing is not installed\n", stderr);
  return 1;
}

}  // namespace velloran::app
