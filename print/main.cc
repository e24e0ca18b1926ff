// velloran-print: the proof-sheet printer that `velloran print` starts, and the gallery that
// `velloran gallery` starts, with the subcommand's name first. Its own program, so that the
// interactive binary never loads cairo and pango; see print/print_command.h and
// print/gallery_command.h.
#include <cstdio>
#include <string_view>

#include "base/command_options.h"
#include "files/text_file.h"
#include "print/gallery_command.h"
#include "print/print_command.h"

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  // A journal the sweeps leave alone (another user's, one of a card saved since) is named here.
  if (command == "gallery") {
    velloran::files::SetJournalNotice([](std::string_view message) {
      std::fprintf(stderr, "velloran gallery: %.*s\n", static_cast<int>(message.size()),
                   message.data());
    });
    return velloran::print::RunGallery(argc - 1, argv + 1, stdout, stderr);
  }
  if (command == "print") {
    velloran::files::SetJournalNotice([](std::string_view message) {
      std::fprintf(stderr, "velloran print: %.*s\n", static_cast<int>(message.size()),
                   message.data());
    });
    return velloran::print::RunPrint(argc - 1, argv + 1, stdout, stderr);
  }
  std::fputs(
      velloran::UsageErrorText("", "unknown command '" + velloran::ShownArgument(command) + "'")
          .c_str(),
      stderr);
  return velloran::kUsageStatus;
}
