// velloran-print: the proof-sheet printer that `velloran print` starts, and the gallery that
// `velloran gallery` starts. Its own program, so that the interactive binary never loads cairo and
// pango; see print/print_command.h and print/gallery_command.h.
#include <cstdio>
#include <string_view>

#include "files/text_file.h"
#include "print/gallery_command.h"
#include "print/print_command.h"

int main(int argc, char** argv) {
  // A journal the sweeps leave alone (another user's, one of a card saved since) is named here.
  velloran::files::SetJournalNotice([](std::string_view message) {
    std::fprintf(stderr, "velloran print: %.*s\n", static_cast<int>(message.size()),
                 message.data());
  });
  if (argc > 1 && argv[1] == velloran::print::kGalleryArgument) {
    return velloran::print::RunGallery(argc - 1, argv + 1, stdout, stderr);
  }
  return velloran::print::RunPrint(argc, argv, stdout, stderr);
}
