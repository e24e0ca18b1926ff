// velloran-print: the proof-sheet printer that `velloran print` starts. Its own program, so that
// the interactive binary never loads cairo and pango; see print/print_command.h.
#include <cstdio>

#include "print/print_command.h"

int main(int argc, char** argv) { return velloran::print::RunPrint(argc, argv, stdout, stderr); }
