// velloran-print: the proof-sheet printer that `velloran print` starts, and the gallery that
// `velloran gallery` starts. Its own program, so that the interactive binary never loads cairo and
// pango; see print/print_command.h and print/gallery_command.h.
#include <cstdio>

#include "print/gallery_command.h"
#include "print/print_command.h"

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == velloran::print::kGalleryArgument) {
    return velloran::print::RunGallery(argc - 1, argv + 1, stdout, stderr);
  }
  return velloran::print::RunPrint(argc, argv, stdout, stderr);
}
