// velloran-print: the proof-sheet printer that `velloran print` starts. Its own program, so that
// the interactive binary never loads cairo and pango; see print/print_command.h.
#include <cstdio>
#include <string_view>

#include "files/text_file.h"
#include "print/print_command.h"

int main(int argc, char** argv) {
  // A journal the sweeps leave alone (another user's, one of a card saved since) is named here.
  velloran::files::SetJournalNotice([](std::string_view message) {
    std::fprintf(stderr, "velloran print: %.*s\n", static_cast<int>(message.size()),
                 message.data());
  });
  return velloran::print::RunPrint(argc, argv, stdout, stderr);
}
