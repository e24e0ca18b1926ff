// `velloran print`: the command line of the card printer. It reads the cards of the current
// folder, picks what to print (every card, or NAMEs and deck lists with counts, in their order),
// and writes a PDF (CARDS.pdf unless -o names another file, "-" for standard output), one PNG per
// card (--png DIR) and/or deck sheets for virtual tables (--deck-sheet FILE.png), reporting every
// problem on err as one line that starts "velloran print: ". It never writes to a terminal beyond
// those lines (and a progress line on a terminal's err for a large set): no escape byte ever.
// Exit status: 0 when every chosen card was printed, 1 when a card, a NAME, a deck line, an image
// or an output failed (what could be printed still is), 2 for a bad command line.
#ifndef VELLORAN_PRINT_PRINT_COMMAND_H_
#define VELLORAN_PRINT_PRINT_COMMAND_H_

#include <cstdio>

namespace velloran::print {

// From this many cards on, a terminal on err sees "Rendering 400/1000 cards" as the work goes.
inline constexpr int kProgressFrom = 200;

// argv[0] is the command's own name ("print") and is not looked at.
int RunPrint(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_PRINT_COMMAND_H_
