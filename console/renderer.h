// The frame differ: turns the screen model into the bytes that bring a terminal from what it shows
// now to what the model holds. Only changed cells are written, with the shortest cursor motion
// the renderer knows (none when the terminal cursor already stands there, otherwise the cheapest
// of CUP, relative moves, CR/LF/BS and rewriting the cells in between), colours only when they
// change, then the cursor's position, shape (DECSCUSR) and visibility, each only when it changed.
// Every cell byte goes out as its CP437 glyph in UTF-8, so no cell can send a control byte.
// The output assumes a terminal with output post-processing off (LF moves down only) and autowrap
// on; the first frame of a state (drawn == false) clears the screen once and draws what is not
// blank. A pure function of its arguments: RenderState is all it remembers.
#ifndef VELLORAN_CONSOLE_RENDERER_H_
#define VELLORAN_CONSOLE_RENDERER_H_

#include <string>

#include "console/cells.h"

namespace velloran::console {

struct RenderOptions {
  // Light backgrounds as reverse video, bright foregrounds as bold, no colours.
  bool monochrome = false;
  // A frame longer than this is wrapped in synchronized-update mode (2026).
  size_t sync_threshold = 512;
};

// What the terminal shows, as far as the renderer knows. A fresh state (or one with drawn set to
// false, after a resize or a stop) makes the next frame start from a cleared screen.
struct RenderState {
  bool drawn = false;
  Cell cells[kRows][kColumns];
  int row = 0;  // the terminal cursor, 1-based; 0 when unknown
  int column = 0;
  bool wrap_pending = false;  // a glyph went into column 80: the cursor waits there
  int look = -1;              // the colours in effect (see renderer.cc), -1 unknown
  int shown = -1;             // cursor visibility sent: 1 shown, 0 hidden, -1 unknown
  int shape = -1;             // DECSCUSR shape sent: 2 block, 4 underline, -1 none yet
};

// Appends to out the bytes that show now, and updates last to match. Nothing is appended when the
// terminal already shows now.
void RenderFrame(const Screen& now, RenderState& last, const RenderOptions& options,
                 std::string& out);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_RENDERER_H_
