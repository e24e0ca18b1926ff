// The in-memory 80 x 25 text screen that the whole program draws into: one CP437 byte and one
// attribute byte per cell, the cursor (position, visibility, scan lines) and the current colours.
// Nothing but the terminal renderer turns it into bytes, and only when the program waits for a key.
#ifndef VELLORAN_CONSOLE_CELLS_H_
#define VELLORAN_CONSOLE_CELLS_H_

#include <cstdint>

namespace velloran::console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 never does

// A cell's attribute from its colours (0-15 foreground, 0-7 background).
constexpr uint8_t Attribute(int foreground, int background) {
  return static_cast<uint8_t>(background * 16 + foreground);
}

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;  // background * 16 + foreground
  bool operator==(const Cell&) const = default;
};

// The cursor's shapes, by the scan lines of a VGA text cell: the underline of overwriting (11-12)
// and the block of inserting, which starts on scan line 1. A terminal shows a cursor that starts on
// scan line 1 or above as a block, any other as an underline.
inline constexpr int kUnderlineCursorStart = 11;
inline constexpr int kCursorStop = 12;
inline constexpr int kInsertCursorStart = 1;
constexpr bool IsBlockCursor(int start_line) { return start_line <= kInsertCursorStart; }

struct CursorState {
  int row = 1;     // 1-25
  int column = 1;  // 1-80
  bool shown = false;
  int start_line = kUnderlineCursorStart;  // scan lines 0-31
  int stop_line = kCursorStop;
  bool operator==(const CursorState&) const = default;
};

struct Screen {
  Cell cells[kRows][kColumns];
  CursorState cursor;
  int foreground = 7;  // current colours, used by printing and clearing
  int background = 0;
  // After printing into column 80 the cursor waits there: the next printed character goes to
  // column 1 of the next row.
  bool wrap_pending = false;

  // The attribute that printing and clearing give a cell now.
  uint8_t current_attr() const { return Attribute(foreground, background); }

  Cell& at(int row, int column) { return cells[row - 1][column - 1]; }
  const Cell& at(int row, int column) const { return cells[row - 1][column - 1]; }
};

// The one screen of the program.
Screen& TheScreen();

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_CELLS_H_
