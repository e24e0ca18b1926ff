// The frame differ: turns the screen model into the bytes that bring a terminal from what it shows
// now to what the model holds. Only changed cells are written, with the shortest cursor motion
// the renderer knows (none when the terminal cursor already stands there, otherwise the cheapest
// of CUP, relative moves, CR/LF/BS and rewriting the cells in between), colours only when they
// change, then the cursor's position, shape and colour (with the sequences RenderOptions holds)
// and visibility, each only when it changed. Every cell byte goes out as its CP437 glyph in
// UTF-8, so no cell can send a control byte. The output assumes a terminal with output
// post-processing off (LF moves down only) and autowrap on; the first frame of a state
// (drawn == false) clears the screen once and draws what the clear did not.
//
// Erasing (ED, ECH) fills cells with the current background only on a terminal with back-colour
// erase; elsewhere it fills them with the terminal's own default colours, which may be anything
// (black on white as well as white on black). So without back_color_erase the renderer erases
// only with SGR 0 in effect, and every cell it does not erase that way is written out with its
// colours: in colour, every cell (the PC's light grey on black is a colour of its own, not the
// terminal's default); in monochrome, only reverse-video cells, since a plain cell there is in
// the default colours anyway. A cell drawn by an erase has the terminal's default foreground,
// which some terminals paint the cursor in: the renderer writes such a cell out before it shows
// the cursor on it. A pure function of its arguments: RenderState is all it remembers.
#ifndef VELLORAN_CONSOLE_RENDERER_H_
#define VELLORAN_CONSOLE_RENDERER_H_

#include <string>
#include <vector>

#include "console/cells.h"
#include "console/cursor_shapes.h"

namespace velloran::console {

struct RenderOptions {
  // Light backgrounds as reverse video, bright foregrounds as bold, no colours.
  bool monochrome = false;
  // Bright foregrounds (8-15) as bold and SGR 30-37, as on a terminal of eight colours, which may
  // draw SGR 90-97 in the dark colours; otherwise SGR 90-97.
  bool bright_as_bold = false;
  // Erased cells take the current background (bce). Without it, see above.
  bool back_color_erase = true;
  // A frame longer than this is wrapped in synchronized-update mode (2026).
  size_t sync_threshold = 512;
  // The sequences that make the cursor a block (the insert cursor) and an underline; the shape
  // is left alone when they are empty.
  std::string cursor_block{kDecscusrBlock};
  std::string cursor_underline{kDecscusrUnderline};
  // cursor_colors[c] makes the cursor PC colour c; with all sixteen the cursor takes the
  // foreground colour of its cell, as on a PC. Unused in monochrome.
  std::vector<std::string> cursor_colors;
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
  int shape = -1;             // cursor shape sent: 2 block, 4 underline, -1 none yet
  int cursor_color = -1;      // PC colour of the cursor sent, -1 none yet
  // The cells an erase drew, which have the terminal's default foreground.
  bool erased[kRows][kColumns] = {};
};

// Appends to out the bytes that show now, and updates last to match. Nothing is appended when the
// terminal already shows now.
void RenderFrame(const Screen& now, RenderState& last, const RenderOptions& options,
                 std::string& out);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_RENDERER_H_
