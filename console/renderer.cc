#include "console/renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/cp437.h"

namespace velloran::console {
namespace {

// CGA colour numbers in ANSI order: CGA puts blue at 1, ANSI at 4.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Further than this, rewriting the cells on the way never beats a cursor move.
constexpr int kMaxRewrite = 6;
// Shorter runs of blanks are cheaper written than erased and stepped over.
constexpr int kMinErase = 10;
// About what a clear costs against writing cells: the sequence and the moves it saves.
constexpr int kClearCost = 32;
// Looks of the monochrome rendering, above every colour attribute.
constexpr int kMonoLook = 256;
constexpr int kBold = 1;
constexpr int kReverse = 2;
// SGR 0 alone: the terminal's own default colours, whatever they are.
constexpr int kDefaultLook = 512;
// A blank in the terminal's default colours, where a colour erase without bce leaves one. No
// model cell equals it (a model byte 0 shows as a blank in its own colours), so every cell over
// it is written.
constexpr Cell kTerminalDefault{0, 0};

Cell Shown(Cell c) {
  if (c.ch == 0) c.ch = ' ';  // byte 0 shows as a blank
  return c;
}

// What an attribute looks like: the attribute itself in colour (the blink bit of a PC attribute
// is not shown), or bold/reverse flags in monochrome.
int LookOf(uint8_t attr, const RenderOptions& options) {
  if (!options.monochrome) return attr & 0x7F;
  int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  bool light_bg = bg == 2 || bg == 3 || bg == 6 || bg == 7;
  return kMonoLook | (fg >= 8 ? kBold : 0) | (light_bg ? kReverse : 0);
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendSgr(std::string& out, int from, int to, bool bright_as_bold) {
  if (from == to) return;
  std::string params;
  auto add = [&](int n) {
    if (!params.empty()) params += ';';
    params += std::to_string(n);
  };
  if (to == kDefaultLook) {
    add(0);
  } else if (to >= kMonoLook) {
    bool bold = to & kBold, reverse = to & kReverse;
    if (from < kMonoLook || from == kDefaultLook) {
      add(0);
      if (bold) add(1);
      if (reverse) add(7);
    } else {
      if (bold != bool(from & kBold)) add(bold ? 1 : 22);
      if (reverse != bool(from & kReverse)) add(reverse ? 7 : 27);
    }
  } else {
    int fg = to & 0x0F, bg = (to >> 4) & 7;
    bool full = from < 0 || from >= kMonoLook;
    // Bold goes off with a reset, which every terminal knows (SGR 22 came later).
    if (bright_as_bold && !full && (from & 0x0F) >= 8 && fg < 8) full = true;
    if (full) add(0);
    bool new_fg = full || fg != (from & 0x0F);
    if (bright_as_bold) {
      if (fg >= 8 && (full || (from & 0x0F) < 8)) add(1);
      if (new_fg) add(30 + kAnsiOf[fg & 7]);
    } else if (new_fg) {
      add(fg < 8 ? 30 + kAnsiOf[fg] : 90 + kAnsiOf[fg - 8]);
    }
    if (full || bg != ((from >> 4) & 7)) add(40 + kAnsiOf[bg]);
  }
  out += "\x1b[";
  out += params;
  out += 'm';
}

class Frame {
 public:
  Frame(const Screen& now, RenderState& last, const RenderOptions& options, std::string& out)
      : now_(now), last_(last), options_(options), out_(out) {}

  void Render() {
    size_t begin = out_.size();
    // A full screen is about two bytes a cell: room for it at once, not a growth at a time.
    out_.reserve(begin + 2 * kRows * kColumns + 256);
    if (!now_.cursor.shown && last_.shown != 0) {
      out_ += "\x1b[?25l";  // before drawing, so it does not dance across the screen
      last_.shown = 0;
    }
    uint8_t blank_attr = CommonBlankAttr();
    if (last_.drawn && ErasesInColour() && ClearingIsCheaper(blank_attr)) last_.drawn = false;
    if (!last_.drawn) Clear(blank_attr);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        Cell want = Shown(now_.at(r, c));
        if (want == last_.cells[r - 1][c - 1]) continue;
        // The cell after the one just written needs no move: the common case, checked here.
        if (last_.wrap_pending || last_.row != r || last_.column != c) MoveTo(r, c);
        int erased = want.ch == ' ' ? EraseRun(r, c, want) : 0;
        if (erased > 0) {
          c += erased - 1;
        } else {
          Write(r, c, want);
          c = WriteRun(r, c + 1, want.attr) - 1;
        }
      }
    }
    PlaceCursor();
    if (out_.size() - begin > options_.sync_threshold) {
      out_.insert(begin, "\x1b[?2026h");
      out_ += "\x1b[?2026l";
    }
  }

 private:
  // The colours most blank cells have: clearing in them leaves only the rest to draw.
  uint8_t CommonBlankAttr() const {
    int count[256] = {};
    for (const auto& row : now_.cells) {
      for (const Cell& cell : row) {
        // Erasing fills in the background colour but never in reverse video.
        bool reverse = options_.monochrome && (LookOf(cell.attr, options_) & kReverse);
        if (Shown(cell).ch == ' ' && !reverse) {
          ++count[cell.attr];
        }
      }
    }
    auto attr = static_cast<uint8_t>(std::max_element(count, count + 256) - count);
    if (count[attr] > 0) return attr;
    uint8_t first = now_.at(1, 1).attr;
    return options_.monochrome && (LookOf(first, options_) & kReverse) ? 7 : first;
  }

  // When a new screen replaces most of the old one (a form giving way to the menu), a clear and
  // the cells that are not blank beat overwriting every changed cell.
  bool ClearingIsCheaper(uint8_t blank_attr) const {
    int changed = 0, not_blank = 0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        Cell want = Shown(now_.at(r, c));
        changed += want != last_.cells[r - 1][c - 1];
        not_blank += want != Cell{' ', blank_attr};
      }
    }
    return changed > not_blank + kClearCost;
  }

  // Whether erasing in colour leaves cells in that colour (bce), or monochrome, where a plain
  // erase is all that is ever asked of the terminal.
  bool ErasesInColour() const { return options_.monochrome || options_.back_color_erase; }

  // Without bce a colour screen is cleared in the terminal's default colours, and every cell is
  // then written over them.
  void Clear(uint8_t attr) {
    bool in_colour = ErasesInColour();
    SetLook(in_colour ? LookOf(attr, options_) : kDefaultLook);
    out_ += "\x1b[H\x1b[2J";
    Cell cleared = in_colour ? Cell{' ', attr} : kTerminalDefault;
    for (auto& row : last_.cells) std::fill(std::begin(row), std::end(row), cleared);
    for (auto& row : last_.erased) std::fill(std::begin(row), std::end(row), true);
    last_.row = 1;
    last_.column = 1;
    last_.wrap_pending = false;
    last_.drawn = true;
  }

  void SetLook(int look) {
    AppendSgr(out_, last_.look, look, options_.bright_as_bold);
    last_.look = look;
  }

  void Write(int r, int c, Cell cell) {
    if (int look = LookOf(cell.attr, options_); look != last_.look) SetLook(look);
    // Printable ASCII is its own glyph; the rest is looked up.
    if (cell.ch >= 0x20 && cell.ch < 0x7F) {
      out_ += static_cast<char>(cell.ch);
    } else {
      out_ += cp437::Glyph(cell.ch);
    }
    last_.cells[r - 1][c - 1] = cell;
    last_.erased[r - 1][c - 1] = false;
    if (c == kColumns) {
      last_.wrap_pending = true;  // the terminal cursor stays on column 80 until the next glyph
    } else {
      last_.column = c + 1;
    }
  }

  // Writes the changed cells of row r from column c on that are what Write would write next
  // with nothing in between: printable ASCII in the look in effect, and no blank that could start
  // an erased run. The common case of a new screen (a row of text, or every cell without bce),
  // written without a cell's worth of checks each. Gives the column after them.
  int WriteRun(int r, int c, uint8_t attr) {
    const bool erasing = ErasesInColour();
    int end = c;
    for (; end <= kColumns; ++end) {
      Cell want = Shown(now_.at(r, end));
      Cell& shown = last_.cells[r - 1][end - 1];
      if (want == shown || want.attr != attr || want.ch < 0x20 || want.ch >= 0x7F ||
          (want.ch == ' ' && erasing)) {
        break;
      }
      out_ += static_cast<char>(want.ch);
      shown = want;
      last_.erased[r - 1][end - 1] = false;
    }
    if (end == c) return c;
    if (end - 1 == kColumns) {
      last_.column = kColumns;
      last_.wrap_pending = true;  // the terminal cursor stays on column 80 until the next glyph
    } else {
      last_.column = end;
    }
    return end;
  }

  // A long run of changed blanks in one colour (the light grey boxes of a form) is erased with
  // ECH, which fills in the current background, instead of being written cell by cell. Gives the
  // number of cells erased, 0 when writing them is cheaper or the terminal would not erase in
  // that colour. The cursor stays at the run's start.
  int EraseRun(int r, int c, Cell want) {
    if (want.ch != ' ' || !ErasesInColour()) return 0;
    int look = LookOf(want.attr, options_);
    if (look >= kMonoLook && (look & kReverse)) return 0;  // erasing never shows reverse video
    int end = c, last_changed = c;
    while (end <= kColumns && Shown(now_.at(r, end)) == want) {
      if (last_.cells[r - 1][end - 1] != want) last_changed = end;
      ++end;
    }
    int count = last_changed - c + 1;
    if (count < kMinErase) return 0;
    SetLook(look);
    out_ += "\x1b[";
    AppendNumber(out_, count);
    out_ += 'X';
    for (int i = c; i <= last_changed; ++i) {
      last_.cells[r - 1][i - 1] = want;
      last_.erased[r - 1][i - 1] = true;
    }
    return count;
  }

  void PlaceCursor() {
    const CursorState& cursor = now_.cursor;
    if (!cursor.shown) return;
    MoveTo(cursor.row, cursor.column);
    const Cell& under = now_.at(cursor.row, cursor.column);
    // A terminal that paints the cursor in its cell's foreground would paint it in the default
    // one, which may be the colour of the box it stands in: the cell is written out once.
    if (!options_.monochrome && last_.erased[cursor.row - 1][cursor.column - 1]) {
      Write(cursor.row, cursor.column, Shown(under));
      MoveTo(cursor.row, cursor.column);
    }
    // A shown cursor is where the user types: with the colours of its cell in effect, the next
    // typed character costs only its glyph.
    SetLook(LookOf(under.attr, options_));
    int shape = IsBlockCursor(cursor.start_line) ? 2 : 4;  // DECSCUSR's block, underline
    if (shape != last_.shape) {
      out_ += shape == 2 ? options_.cursor_block : options_.cursor_underline;
      last_.shape = shape;
    }
    int colour = under.attr & 0x0F;
    if (!options_.monochrome && options_.cursor_colors.size() == 16 &&
        colour != last_.cursor_color) {
      out_ += options_.cursor_colors[static_cast<size_t>(colour)];
      last_.cursor_color = colour;
    }
    if (last_.shown != 1) {
      out_ += "\x1b[?25h";
      last_.shown = 1;
    }
  }

  // Appends to moves the bytes that write the (unchanged) cells from..to-1 of row r again, if they
  // all have the colours in effect and are few; false when they cannot be rewritten so.
  bool Rewrite(int r, int from, int to, std::string& moves) const {
    if (to - from > kMaxRewrite) return false;
    for (int c = from; c < to; ++c) {
      const Cell& cell = last_.cells[r - 1][c - 1];
      if (cell == kTerminalDefault || LookOf(cell.attr, options_) != last_.look) return false;
      moves += cp437::Glyph(cell.ch);
    }
    return true;
  }

  // Moves right within row r from column `from` to `to`.
  std::string Forward(int r, int from, int to) const {
    std::string best = "\x1b[";
    if (to - from > 1) AppendNumber(best, to - from);
    best += 'C';
    std::string rewrite;
    if (Rewrite(r, from, to, rewrite) && rewrite.size() < best.size()) return rewrite;
    return best;
  }

  std::string Horizontal(int r, int from, int to) const {
    if (to == from) return "";
    if (to == 1) return "\r";
    if (to > from) return Forward(r, from, to);
    if (from - to <= 3) return std::string(static_cast<size_t>(from - to), '\b');
    std::string back = "\x1b[";
    AppendNumber(back, from - to);
    back += 'D';
    std::string from_start = "\r" + Forward(r, 1, to);
    return from_start.size() < back.size() ? from_start : back;
  }

  static std::string Vertical(int from, int to) {
    if (to == from) return "";
    if (to > from && to - from <= 3) return std::string(static_cast<size_t>(to - from), '\n');
    std::string v = "\x1b[";
    if (std::abs(to - from) > 1) AppendNumber(v, std::abs(to - from));
    v += to > from ? 'B' : 'A';
    return v;
  }

  void MoveTo(int r, int c) {
    bool known = last_.row != 0;
    if (known && !last_.wrap_pending && last_.row == r && last_.column == c) return;
    std::string best = "\x1b[";
    if (r != 1 || c != 1) AppendNumber(best, r);
    if (c != 1) {
      best += ';';
      AppendNumber(best, c);
    }
    best += 'H';
    if (known) {
      // CR is the one reliable way out of a pending wrap.
      std::string relative;
      if (last_.wrap_pending) {
        relative = "\r" + Vertical(last_.row, r) + (c == 1 ? "" : Forward(r, 1, c));
      } else {
        relative = Vertical(last_.row, r) + Horizontal(r, last_.column, c);
      }
      if (relative.size() < best.size()) best = relative;
    }
    out_ += best;
    last_.row = r;
    last_.column = c;
    last_.wrap_pending = false;
  }

  const Screen& now_;
  RenderState& last_;
  const RenderOptions& options_;
  std::string& out_;
};

}  // namespace

void RenderFrame(const Screen& now, RenderState& last, const RenderOptions& options,
                 std::string& out) {
  Frame(now, last, options, out).Render();
}

}  // namespace velloran::console
