#include "app/helper_programs.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velloran::app {
namespace {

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

int ExecHelper(const char* program_name, const char* who, const char* missing, int first, int argc,
               char** argv) {
  const std::string name = program_name;
  std::vector<std::string> candidates;
  std::string own = OwnFolder();
  if (!own.empty()) {
    candidates.push_back(own + "/" + name);
    // An installed tree moved to another prefix keeps bin/ and libexec/ side by side.
    candidates.push_back(own + "/../" VELLORAN_LIBEXEC_RELATIVE "/" + name);
  }
  candidates.push_back(std::string(VELLORAN_LIBEXEC_DIR) + "/" + name);
  for (const std::string& program : candidates) {
    std::vector<char*> args = {const_cast<char*>(program.c_str())};
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    // Not there: try the next place. There but not startable: say why.
    if (errno != ENOENT && errno != ENOTDIR) {
      std::fprintf(stderr, "%s: cannot start %s: %s\n", who, program.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::fprintf(stderr, "%s: %s\n", who, missing);
  return 1;
}

int ExecPrint(int argc, char** argv) {
  return ExecHelper("velloran-print", "velloran print", "printing is not installed", 2, argc, argv);
}

int ExecGallery(int argc, char** argv) {
  // velloran-print tells a gallery from a print run by this first argument (its
  // kGalleryArgument), an option that print refuses; it takes the place of "gallery".
  static char marker[] = "--gallery";
  argv[1] = marker;
  return ExecHelper("velloran-print", "velloran gallery", "the gallery is not installed", 1, argc,
                    argv);
}

int ExecCards(int argc, char** argv) {
  return ExecHelper("velloran-cards", "velloran", "list, export, import and tidy are not installed",
                    1, argc, argv);
}

}  // namespace velloran::app
