// velloran-print: the proof-sheet printer that `velloran print` starts, and the gallery that
// `velloran gallery` starts, with the subcommand's name first. Its own program, so that the
// interactive binary never loads cairo and pango; see print/print_command.h and
// print/gallery_command.h.
#include <cstdio>
#include <string_view>

#include "base/command_options.h"
#include "print/gallery_command.h"
#include "print/print_command.h"

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "gallery") return velloran::print::RunGallery(argc - 1, argv + 1, stdout, stderr);
  if (command == "print") return velloran::print::RunPrint(argc - 1, argv + 1, stdout, stderr);
  std::fputs(
      velloran::UsageErrorText("", "unknown command '" + velloran::ShownArgument(command) + "'")
          .c_str(),
      stderr);
  return velloran::kUsageStatus;
}
