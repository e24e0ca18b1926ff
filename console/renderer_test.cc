#include "console/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "console/cells.h"

namespace velloran::console {
namespace {

// A small terminal that understands what the renderer may send, so a test can check that the
// bytes really bring a terminal to the screen model, whatever motions they chose.
struct MiniTerminal {
  struct Pen {
    int fg = 39, bg = 49;  // SGR numbers
    bool bold = false, reverse = false;
    bool operator==(const Pen&) const = default;
  };
  struct Glyph {
    char32_t cp = U' ';
    Pen pen;
  };
  Glyph cells[kRows][kColumns];
  int row = 1, column = 1;
  bool wrap = false, shown = true;
  int shape = 0;
  Pen pen;
  std::string errors;
  // Without back-colour erase, erased cells take the default colours, and an erase while colours
  // are set is an error: the cells would not show them.
  bool bce = true;
  std::string cursor_colour;  // the last OSC 12 argument

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i + 1);
      } else if (b < 0x20 || b == 0x7f) {
        Control(b);
        ++i;
      } else {
        char32_t cp = b;
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (n > 1) cp = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        Print(cp);
        i += n;
      }
    }
  }

  void Control(unsigned char b) {
    if (b == '\r') {
      column = 1;
      wrap = false;
    } else if (b == '\n') {
      if (row == kRows) errors += "LF scrolled;";
      row = std::min(row + 1, kRows);
    } else if (b == '\b') {
      if (!wrap && column > 1) --column;
      if (wrap) errors += "BS in pending wrap;";
    } else {
      errors += "control byte " + std::to_string(b) + ";";
    }
  }

  void Print(char32_t cp) {
    if (wrap) {
      if (row == kRows) errors += "wrap scrolled;";
      row = std::min(row + 1, kRows);
      column = 1;
      wrap = false;
    }
    cells[row - 1][column - 1] = Glyph{cp, pen};
    if (column == kColumns) {
      wrap = true;
    } else {
      ++column;
    }
  }

  Pen Erased() {
    // Bold alone does not change what an erase fills in.
    if (!bce && (pen.fg != 39 || pen.bg != 49 || pen.reverse)) errors += "coloured erase;";
    return Pen{39, bce ? pen.bg : 49, false, false};
  }

  size_t Escape(std::string_view s, size_t i) {
    if (i < s.size() && s[i] == ']') {  // OSC ... BEL
      size_t end = s.find('\a', i);
      std::string osc(s.substr(i + 1, end - i - 1));
      if (osc.starts_with("12;")) cursor_colour = osc.substr(3);
      return end + 1;
    }
    if (i >= s.size() || s[i] != '[') {
      errors += "not CSI;";
      return i;
    }
    ++i;
    bool priv = i < s.size() && s[i] == '?';
    if (priv) ++i;
    std::vector<int> p{0};
    std::string inter;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c >= '0' && c <= '9') {
        p.back() = p.back() * 10 + (c - '0');
      } else if (c == ';') {
        p.push_back(0);
      } else if (c >= 0x20 && c <= 0x2f) {
        inter += c;
      } else {
        break;
      }
    }
    char f = s[i];
    auto arg = [&](size_t k, int def) { return k < p.size() && p[k] ? p[k] : def; };
    if (priv) {
      if (p[0] == 25) shown = f == 'h';
      return i + 1;
    }
    wrap = wrap && f == 'm';
    switch (f) {
      case 'H':
        row = arg(0, 1), column = arg(1, 1);
        break;
      case 'A':
        row = std::max(1, row - arg(0, 1));
        break;
      case 'B':
        row = std::min(kRows, row + arg(0, 1));
        break;
      case 'C':
        column = std::min(kColumns, column + arg(0, 1));
        break;
      case 'D':
        column = std::max(1, column - arg(0, 1));
        break;
      case 'J': {
        Pen erased = Erased();
        for (auto& r : cells)
          for (auto& c : r) c = Glyph{U' ', erased};
        break;
      }
      case 'X': {  // erases from the cursor in the current background; the cursor stays
        Pen erased = Erased();
        for (int k = 0; k < arg(0, 1) && column + k <= kColumns; ++k) {
          cells[row - 1][column - 1 + k] = Glyph{U' ', erased};
        }
        break;
      }
      case 'q':
        shape = arg(0, 0);
        break;
      case 'm':
        for (int v : p) {
          if (v == 0)
            pen = Pen{};
          else if (v == 1)
            pen.bold = true;
          else if (v == 22)
            pen.bold = false;
          else if (v == 7)
            pen.reverse = true;
          else if (v == 27)
            pen.reverse = false;
          else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
            pen.fg = v;
          else if (v >= 40 && v <= 47)
            pen.bg = v;
          else
            errors += "SGR " + std::to_string(v) + ";";
        }
        break;
      default:
        errors += std::string("CSI ") + f + ";";
    }
    return i + 1;
  }
};

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Checks that the mini terminal shows the model: glyphs, colours, cursor.
// eight: the colours of an eight-colour terminal, bright foregrounds as bold + 30-37.
void ExpectShows(const MiniTerminal& t, const Screen& s, bool mono = false, bool eight = false) {
  auto sgr_of = [eight](int fg) {
    return fg < 8 ? 30 + kAnsi[fg] : eight ? 30 + kAnsi[fg - 8] : 90 + kAnsi[fg - 8];
  };
  ASSERT_EQ(t.errors, "");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& want = s.at(r, c);
      const MiniTerminal::Glyph& got = t.cells[r - 1][c - 1];
      ASSERT_EQ(got.cp, want.ch == 0 ? U' ' : cp437::ToUnicode(want.ch)) << r << "," << c;
      bool blank = want.ch == ' ' || want.ch == 0;  // a blank's foreground does not show
      int fg = want.attr & 15, bg = (want.attr >> 4) & 7;
      if (mono) {
        if (!blank) {
          EXPECT_EQ(got.pen.bold, fg >= 8) << r << "," << c;
        }
        EXPECT_EQ(got.pen.reverse, bg == 2 || bg == 3 || bg == 6 || bg == 7) << r << "," << c;
      } else {
        if (!blank) {
          EXPECT_EQ(got.pen.fg, sgr_of(fg)) << r << "," << c;
          if (eight) {
            EXPECT_EQ(got.pen.bold, fg >= 8) << r << "," << c;
          }
        }
        EXPECT_EQ(got.pen.bg, 40 + kAnsi[bg]) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(t.shown, s.cursor.shown);
  if (s.cursor.shown) {
    EXPECT_EQ(t.row, s.cursor.row);
    EXPECT_EQ(t.column, s.cursor.column);
    EXPECT_FALSE(t.wrap);
    EXPECT_EQ(t.shape, IsBlockCursor(s.cursor.start_line) ? 2 : 4);
    // The cell under the cursor has its own foreground, never the default one an erase leaves,
    // which a terminal painting the cursor in the cell's foreground would use.
    int fg = s.at(s.cursor.row, s.cursor.column).attr & 15;
    if (!mono && t.row == s.cursor.row && t.column == s.cursor.column) {
      EXPECT_EQ(t.cells[t.row - 1][t.column - 1].pen.fg, sgr_of(fg)) << "under the cursor";
    }
  }
}

void Put(Screen& s, int row, int column, std::string_view text, uint8_t attr) {
  for (char ch : text) s.at(row, column++) = Cell{static_cast<uint8_t>(ch), attr};
}

Screen MainMenu() {
  Screen s;
  const char* lines[] = {"Velloran Card Creator v1.1 by Daskoval",
                         "",
                         "C)reate a Card",
                         "L)ist Cards Created",
                         "V)iew a Card",
                         "Q)uit Velloran Card Creator v1.0"};
  int row = 1;
  for (const char* line : lines) Put(s, row++, 1, line, 7);
  s.cursor.row = 7;
  return s;
}

// Renders now into last and the mini terminal; returns the bytes.
std::string Render(const Screen& now, RenderState& last, MiniTerminal& t,
                   const RenderOptions& options = {}) {
  std::string out;
  RenderFrame(now, last, options, out);
  t.Feed(out);
  return out;
}

class RendererTest : public ::testing::Test {
 protected:
  RenderState last;
  MiniTerminal term;
};

TEST_F(RendererTest, MainMenuFirstFrameIsSmallAndAgainIsNothing) {
  Screen s = MainMenu();
  std::string first = Render(s, last, term);
  ExpectShows(term, s);
  std::printf("main menu first frame: %zu bytes\n", first.size());
  EXPECT_LE(first.size(), 250u);
  EXPECT_EQ(first.find("\x1b[H\x1b[2J"), first.find("\x1b[0;37;40m") + 10);
  EXPECT_EQ(Render(s, last, term), "");
}

TEST_F(RendererTest, ANewScreenReplacingAFullOneClearsFirst) {
  Screen full;
  for (int r = 1; r <= kRows; ++r)
    Put(full, r, 1, std::string(80, static_cast<char>('a' + r)), 112);
  Render(full, last, term);
  Screen menu = MainMenu();
  std::string out = Render(menu, last, term);
  ExpectShows(term, menu);
  EXPECT_LE(out.size(), 250u);
  EXPECT_NE(out.find("\x1b[H\x1b[2J"), std::string::npos);
}

// A card form's field: attribute 112, the cursor shown as an underline.
struct FieldTest : RendererTest {
  Screen s = MainMenu();
  void SetUp() override {
    Put(s, 3, 1, "Name:", 14);
    Put(s, 3, 10, std::string(30, ' '), 112);
    Put(s, 3, 10, "Goblin", 112);
    s.cursor = CursorState{3, 13, true, 11, 12};
    Render(s, last, term);
  }
};

TEST_F(FieldTest, TypedCharacterCostsItsGlyph) {
  s.at(3, 13).ch = 'X';
  s.cursor.column = 14;
  std::string typed = Render(s, last, term);
  ExpectShows(term, s);
  std::printf("typed character in overwrite mode: %zu bytes\n", typed.size());
  EXPECT_LE(typed.size(), 3u);
  EXPECT_EQ(typed, "X");
}

TEST_F(FieldTest, LeftAndRightCostAFewBytes) {
  s.cursor.column = 12;
  std::string left = Render(s, last, term);
  ExpectShows(term, s);
  s.cursor.column = 13;
  std::string right = Render(s, last, term);
  ExpectShows(term, s);
  std::printf("Left: %zu bytes, Right: %zu bytes\n", left.size(), right.size());
  EXPECT_LE(left.size(), 4u);
  EXPECT_LE(right.size(), 4u);
  s.cursor.column = 39;  // far right
  Render(s, last, term);
  ExpectShows(term, s);
  s.cursor.column = 10;
  Render(s, last, term);
  ExpectShows(term, s);
}

TEST_F(FieldTest, CursorShapeAndVisibilityOnlyWhenChanged) {
  struct Step {
    bool shown;
    int start_line;
    std::string bytes;
  };
  const Step kSteps[] = {
      {true, 1, "\x1b[2 q"},  // insert: block
      {true, 1, ""},
      {true, 11, "\x1b[4 q"},  // overwrite: underline
      {false, 11, "\x1b[?25l"},
      {false, 1, ""},  // a hidden cursor's shape waits
      {true, 1, "\x1b[2 q\x1b[?25h"},
      {true, 6, "\x1b[4 q"},
  };
  for (const Step& step : kSteps) {
    s.cursor.shown = step.shown;
    s.cursor.start_line = step.start_line;
    EXPECT_EQ(Render(s, last, term), step.bytes) << step.shown << " " << step.start_line;
    ExpectShows(term, s);
  }
}

TEST_F(RendererTest, ColoursGoThroughTheCgaToAnsiOrder) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  const Case kCases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x01, "\x1b[0;34;40m"}, {0x04, "\x1b[0;31;40m"},
      {0x06, "\x1b[0;33;40m"}, {0x03, "\x1b[0;36;40m"}, {0x09, "\x1b[0;94;40m"},
      {0x0E, "\x1b[0;93;40m"}, {0x0F, "\x1b[0;97;40m"}, {0x08, "\x1b[0;90;40m"},
      {0x70, "\x1b[0;30;47m"}, {0x1E, "\x1b[0;93;44m"}, {0x4C, "\x1b[0;91;41m"},
      {0xF0, "\x1b[0;30;47m"},  // the blink bit does not show
  };
  for (const Case& c : kCases) {
    Screen s;
    for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), Cell{'x', c.attr});
    RenderState fresh;
    std::string out;
    RenderFrame(s, fresh, {}, out);
    EXPECT_NE(out.find(std::string(c.sgr) + "\x1b[H\x1b[2J"), std::string::npos) << int{c.attr};
  }
  // Between cells only what changed is sent.
  Screen s;
  Put(s, 1, 1, "a", 0x07);
  Put(s, 1, 2, "b", 0x0E);
  Put(s, 1, 3, "c", 0x1E);
  Put(s, 1, 4, "d", 0x1E);
  std::string out = Render(s, last, term);
  ExpectShows(term, s);
  EXPECT_NE(out.find("a\x1b[93mb\x1b[44mcd"), std::string::npos);
}

// With eight colours (TERM=xterm, screen, linux, Eterm) the bright foregrounds are bold and
// 30-37, as the PC's bright colours are on such a terminal; never 90-97, which some draw dark.
TEST_F(RendererTest, EightColoursShowBrightForegroundsAsBold) {
  RenderOptions eight{.bright_as_bold = true};
  Screen s;
  Put(s, 1, 1, "a", 0x07);
  Put(s, 1, 2, "b", 0x0D);  // light magenta
  Put(s, 1, 3, "c", 0x0E);  // yellow: still bold, another colour
  Put(s, 1, 4, "d", 0x75);  // magenta on grey: bold goes off
  Put(s, 1, 5, "e", 0x1F);
  std::string out = Render(s, last, term, eight);
  ExpectShows(term, s, false, true);
  EXPECT_NE(out.find("a\x1b[1;35mb\x1b[33mc\x1b[0;35;47md\x1b[1;37;44me"), std::string::npos)
      << out;
  for (int n = 90; n <= 97; ++n) {
    EXPECT_EQ(out.find("[" + std::to_string(n)), std::string::npos) << n;
    EXPECT_EQ(out.find(";" + std::to_string(n)), std::string::npos) << n;
  }
}

TEST_F(RendererTest, MonochromeUsesReverseAndBold) {
  RenderOptions mono{.monochrome = true};
  Screen s;
  Put(s, 1, 1, "plain", 0x07);
  Put(s, 1, 6, "bold", 0x0F);
  Put(s, 1, 10, "field", 0x70);
  Put(s, 1, 15, "both", 0x7F);
  Put(s, 1, 19, "blue", 0x01);
  std::string out = Render(s, last, term, mono);
  ExpectShows(term, s, true);
  EXPECT_NE(out.find("plain\x1b[1mbold\x1b[22;7mfield\x1b[1mboth\x1b[22;27mblue"),
            std::string::npos);
  EXPECT_EQ(out.find("\x1b[3"), std::string::npos);  // no colour at all
  EXPECT_EQ(out.find("\x1b[4"), std::string::npos);
}

TEST_F(RendererTest, CellBytesAreGlyphsNeverControls) {
  Screen s;
  for (int b = 0; b < 256; ++b) s.at(1 + b / 80, 1 + b % 80) = Cell{static_cast<uint8_t>(b), 7};
  std::string out = Render(s, last, term);
  ExpectShows(term, s);
  // The only controls are those of cursor motion and the escape sequences.
  for (char c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      EXPECT_TRUE(u == 0x1b || u == '\r' || u == '\n' || u == '\b') << int{u};
    }
  }
}

TEST_F(RendererTest, FirstFrameClearsInTheCommonBlankColours) {
  Screen s;
  for (auto& row : s.cells)
    for (auto& c : row) c = Cell{' ', 0x17};
  Put(s, 25, 80, "!", 0x17);
  std::string out = Render(s, last, term);
  ExpectShows(term, s);
  EXPECT_EQ(out, "\x1b[?25l\x1b[0;37;44m\x1b[H\x1b[2J\x1b[25;80H!");
  // A redrawn terminal (after a resize) starts over.
  last.drawn = false;
  out = Render(s, last, term);
  EXPECT_EQ(out, "\x1b[H\x1b[2J\x1b[25;80H!");
}

TEST_F(RendererTest, LargeFrameIsOneSynchronizedUpdate) {
  Screen s;
  for (int r = 1; r <= kRows; ++r) Put(s, r, 1, std::string(80, static_cast<char>('A' + r)), 7);
  std::string out = Render(s, last, term);
  ExpectShows(term, s);
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
}

TEST_F(RendererTest, MonochromeClearNeverReliesOnReverseErase) {
  RenderOptions mono{.monochrome = true};
  Screen s;
  for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), Cell{' ', 0x70});
  Put(s, 1, 1, "x", 0x07);
  std::string out = Render(s, last, term, mono);
  ExpectShows(term, s, true);
  EXPECT_EQ(out.find("\x1b[7m\x1b[H\x1b[2J"), std::string::npos);
}

// A card form's shape: labels in yellow, light grey boxes, the cursor in the first box.
Screen FormLike() {
  Screen s;
  Put(s, 1, 30, "Create a Card", 15);
  for (int row = 3; row <= 22; ++row) {
    Put(s, row, 2, "Field " + std::to_string(row - 2) + ":", 14);
    Put(s, row, 15, std::string(row < 10 ? 30 : 62, ' '), 112);
  }
  Put(s, 24, 1, "Filename to save to:", 14);
  Put(s, 24, 22, std::string(12, ' '), 112);
  s.cursor = CursorState{3, 15, true, 11, 12};
  return s;
}

// Without back-colour erase: the clear is in the default colours, nothing is erased while a
// colour is set, and so every cell, the black background included, is written with its colours.
TEST_F(RendererTest, WithoutBceEveryCellIsWrittenWithItsColours) {
  RenderOptions no_bce{.back_color_erase = false};
  term.bce = false;
  Screen s = FormLike();
  std::string first = Render(s, last, term, no_bce);
  ExpectShows(term, s);
  std::printf("form-like first frame without bce: %zu bytes\n", first.size());
  EXPECT_NE(first.find("\x1b[0m\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_EQ(first.find('X'), std::string::npos);  // no ECH
  // Typing into the box costs the glyph, the cursor cell having been written already.
  s.at(3, 15).ch = 'a';
  s.cursor.column = 16;
  EXPECT_EQ(Render(s, last, term, no_bce), "a");
  ExpectShows(term, s);
  // A new screen over most of the old one is written over it, never cleared in colour.
  Screen menu = MainMenu();
  Render(menu, last, term, no_bce);
  ExpectShows(term, menu);
  // A resize starts over from a clear in the default colours.
  last.drawn = false;
  std::string redraw = Render(menu, last, term, no_bce);
  ExpectShows(term, menu);
  EXPECT_EQ(redraw.rfind("\x1b[?2026h\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

// Monochrome needs no bce: a plain erase is in the default colours there anyway.
TEST_F(RendererTest, MonochromeWithoutBceStillErasesPlainCells) {
  RenderOptions mono_no_bce{.monochrome = true, .back_color_erase = false};
  term.bce = false;
  Screen s = MainMenu();
  std::string first = Render(s, last, term, mono_no_bce);
  ExpectShows(term, s, true);
  EXPECT_LE(first.size(), 250u);
}

// Where the cursor stands on a cell an erase drew, that cell is written out first: its
// foreground is otherwise the terminal's default, the colour some terminals paint the cursor in.
TEST_F(FieldTest, CursorOnAnErasedCellWritesItFirst) {
  // The box's blank part was erased (the run is long); the cursor moves onto it.
  s.cursor.column = 20;
  std::string moved = Render(s, last, term);
  ExpectShows(term, s);
  EXPECT_EQ(moved, "\x1b[7C \b");
  s.cursor.column = 13;
  Render(s, last, term);
  s.cursor.column = 20;
  EXPECT_EQ(Render(s, last, term), "\x1b[7C") << "written once";
  // Typing at the end of the text: the glyph, then the blank after it once.
  s.cursor.column = 16;
  Render(s, last, term);
  s.at(3, 16).ch = 'x';
  s.cursor.column = 17;
  std::string typed = Render(s, last, term);
  ExpectShows(term, s);
  EXPECT_EQ(typed, "x \b");
}

TEST_F(RendererTest, CursorTakesItsCellsForegroundWhereColoursAreOffered) {
  RenderOptions options;
  for (int c = 0; c < 16; ++c)
    options.cursor_colors.push_back("\x1b]12;" + std::to_string(c) + "\a");
  Screen s = FormLike();
  Render(s, last, term, options);
  ExpectShows(term, s);
  EXPECT_EQ(term.cursor_colour, "0");  // black on the light grey box
  struct Step {
    int row, column;
    bool shown;
    const char* colour;  // nullptr: none sent
  };
  const Step kSteps[] = {
      {3, 20, true, nullptr},  // the same box: unchanged
      {3, 3, true, "14"},      // on a yellow label
      {4, 3, false, nullptr},  // hidden: nothing
      {4, 3, true, nullptr},   // shown again on the same colour
      {4, 16, true, "0"},
  };
  for (const Step& step : kSteps) {
    s.cursor.row = step.row;
    s.cursor.column = step.column;
    s.cursor.shown = step.shown;
    std::string out = Render(s, last, term, options);
    ExpectShows(term, s);
    EXPECT_EQ(out.find("\x1b]12;") != std::string::npos, step.colour != nullptr)
        << step.row << "," << step.column;
    if (step.colour != nullptr) {
      EXPECT_EQ(term.cursor_colour, step.colour);
    }
  }
  // Monochrome sends no colour.
  RenderState fresh;
  std::string mono;
  options.monochrome = true;
  RenderFrame(s, fresh, options, mono);
  EXPECT_EQ(mono.find("\x1b]12;"), std::string::npos);
}

TEST_F(FieldTest, CursorShapesAreTheTerminalsOwn) {
  RenderOptions linux_console{.cursor_block = "\x1b[?6c", .cursor_underline = "\x1b[?2c"};
  RenderOptions none{.cursor_block = "", .cursor_underline = ""};
  s.cursor.start_line = 1;
  RenderState a = last, b = last;
  std::string out;
  RenderFrame(s, a, linux_console, out);
  EXPECT_EQ(out, "\x1b[?6c");
  out.clear();
  RenderFrame(s, b, none, out);
  EXPECT_EQ(out, "");
}

// Many pseudo-random edits, each frame checked on the mini terminal: whatever motions the
// renderer picks, the terminal ends up showing the model.
TEST(RendererRandomTest, RandomEditsAlwaysShowTheModel) {
  for (int mode = 0; mode < 6; ++mode) {
    bool mono = mode < 4 && (mode & 1), bce = mode < 2 || mode == 4, eight = mode >= 4;
    RenderOptions options{.monochrome = mono, .bright_as_bold = eight, .back_color_erase = bce};
    RenderState last;
    MiniTerminal term;
    term.bce = bce;
    Screen s = MainMenu();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 8) % n;
    };
    const uint8_t kAttrs[] = {7, 7, 7, 112, 14, 0x1E, 0x0F};
    for (int frame = 0; frame < 300; ++frame) {
      if (frame % 37 == 0) {  // a cleared screen, as between commands
        Cell blank{' ', kAttrs[next(std::size(kAttrs))]};
        for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), blank);
      }
      int edits = 1 + static_cast<int>(next(frame % 10 == 0 ? 200 : 6));
      for (int e = 0; e < edits; ++e) {
        int r = 1 + static_cast<int>(next(kRows)), c = 1 + static_cast<int>(next(kColumns));
        int len = 1 + static_cast<int>(next(8));
        for (int k = 0; k < len && c + k <= kColumns; ++k) {
          s.at(r, c + k) = Cell{static_cast<uint8_t>(next(4) == 0 ? next(256) : 'a' + next(26)),
                                kAttrs[next(std::size(kAttrs))]};
        }
      }
      s.cursor.shown = next(3) != 0;
      s.cursor.row = 1 + static_cast<int>(next(kRows));
      s.cursor.column = 1 + static_cast<int>(next(kColumns));
      s.cursor.start_line = next(2) ? 1 : 11;
      Render(s, last, term, options);
      ExpectShows(term, s, mono, eight);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "frame " << frame
                      << (mono    ? " monochrome"
                          : eight ? " 8 colours"
                                  : " colour")
                      << (bce ? "" : " without bce");
        return;
      }
    }
  }
}

}  // namespace
}  // namespace velloran::console
