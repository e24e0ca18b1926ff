// velloran: the card creator's entry point. The command line is settled first (see
// app/command_line.h), before anything touches the terminal; with no arguments the program needs
// a terminal on standard input and output and ends with status 0 when the user quits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/helper_programs.h"
#include "app/main_menu.h"
#include "base/run_time_error.h"
#include "console/terminal.h"
#include "files/text_file.h"

namespace {

void Fail(const std::string& message) {
  velloran::console::terminal::Restore();
  std::fprintf(stderr, "velloran: %s\n", message.c_str());
  std::_Exit(1);
}

// The full-screen program: the terminal is taken over here and given back on the way out.
int RunCardCreator() {
  std::string error;
  if (!velloran::console::terminal::Start(&error)) {
    std::fprintf(stderr, "velloran: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  // What an interrupted save left is put right before any card is read, which is after a key:
  // the menu need not wait for it.
  velloran::console::terminal::SetAfterFirstFrame(
      [] { velloran::files::RemoveStaleTemporaries("."); });
  try {
    status = velloran::app::MainMenu();
  } catch (const velloran::RunTimeError& e) {
    Fail("error " + std::to_string(e.number) + " before any card file was opened");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  velloran::console::terminal::Restore();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  namespace app = velloran::app;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  app::CommandLine command_line = app::ParseCommandLine(args);
  switch (command_line.action) {
    case app::Action::kRun:
      return RunCardCreator();
    case app::Action::kHelp:
      std::fputs(app::HelpText().c_str(), stdout);
      break;
    case app::Action::kVersion:
      std::fputs(velloran::VersionText().c_str(), stdout);
      break;
    case app::Action::kSubcommand:
      return app::ExecSubcommand(*command_line.subcommand, argc, argv);
    case app::Action::kUsageError:
      std::fputs(velloran::UsageErrorText("", command_line.message).c_str(), stderr);
      return velloran::kUsageStatus;
  }
  // A full disk or a closed pipe must not pass for a printed text.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("velloran: write error\n", stderr);
    return 1;
  }
  return 0;
}
