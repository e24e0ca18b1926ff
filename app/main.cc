// velloran: the card creator's entry point. It takes no arguments (--help and --version aside),
// needs a terminal on standard input and output, and ends with status 0 when the user quits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/main_menu.h"
#include "cards/text_file.h"
#include "console/run_time_error.h"
#include "console/terminal.h"

namespace {

void Fail(const std::string& message) {
  velloran::console::terminal::Restore();
  std::fprintf(stderr, "velloran: %s\n", message.c_str());
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts(
          "Usage: velloran  (a full-screen card creator; run it in a terminal of 80x25 or more)");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("velloran " VELLORAN_VERSION);
      return 0;
    }
  }
  std::string error;
  if (!velloran::console::terminal::Start(&error)) {
    std::fprintf(stderr, "velloran: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  try {
    velloran::cards::RemoveStaleTemporaries(".");
    status = velloran::app::MainMenu();
  } catch (const velloran::RunTimeError& e) {
    Fail("error " + std::to_string(e.number) + " before any card file was opened");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  velloran::console::terminal::Restore();
  return status;
}
