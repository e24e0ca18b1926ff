#include "app/helper_programs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/program_folder.h"

namespace velloran::app {

int ExecSubcommand(const CommandSpec& command, int argc, char** argv) {
  const bool print = command.program == Program::kPrint;
  const std::string name = print ? "velloran-print" : "velloran-cards";
  const std::string who = CommandLabel(command.name);
  std::vector<std::string> candidates;
  const std::string own = ProgramFolder();
  if (!own.empty()) {
    candidates.push_back(own + "/" + name);
    // An installed tree moved to another prefix keeps bin/ and libexec/ side by side.
    candidates.push_back(own + "/../" VELLORAN_LIBEXEC_RELATIVE "/" + name);
  }
  candidates.push_back(std::string(VELLORAN_LIBEXEC_DIR) + "/" + name);
  for (const std::string& program : candidates) {
    std::vector<char*> args = {const_cast<char*>(program.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    // Not there: try the next place. There but not startable: say why.
    if (errno != ENOENT && errno != ENOTDIR) {
      std::fprintf(stderr, "%s: cannot start %s: %s\n", who.c_str(), program.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const char* missing = !print                      ? "the card set commands are not installed"
                        : command.name == "gallery" ? "the gallery is not installed"
                                                    : "printing is not installed";
  std::fprintf(stderr, "%s: %s\n", who.c_str(), missing);
  return 1;
}

}  // namespace velloran::app
