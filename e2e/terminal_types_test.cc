// The program on terminals of different types, as TERM names them: what it sends follows the
// terminal's terminfo entry (keypad mode, back-colour erase, cursor colour), it refuses a terminal
// that cannot place the cursor, and the size notice keeps keys from acting unseen.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

// The first erase (ED, EL, ECH) the bytes make while colours or reverse video are set, as
// "CSI ... final at byte n"; empty when every erase is made in the default colours.
std::string FirstColouredErase(std::string_view raw) {
  bool coloured = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1b' || i + 1 >= raw.size()) continue;
    if (raw[i + 1] == ']') {  // OSC: skip to its end
      size_t end = raw.find('\a', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (raw[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < raw.size() && (raw[j] < 0x40 || raw[j] > 0x7e)) ++j;
    if (j >= raw.size()) break;
    std::string_view params = raw.substr(i + 2, j - i - 2);
    char final = raw[j];
    if (final == 'm' && (params.empty() || params[0] != '?')) {
      size_t at = 0;
      do {
        size_t semi = params.find(';', at);
        int n = std::atoi(std::string(params.substr(at, semi - at)).c_str());
        if (n == 0 || n == 39 || n == 49 || n == 27) {
          coloured = n == 0 ? false : coloured;
        } else if ((n >= 30 && n <= 47) || (n >= 90 && n <= 107) || n == 7) {
          coloured = true;
        }
        at = semi == std::string_view::npos ? params.size() : semi + 1;
      } while (at < params.size());
    } else if ((final == 'J' || final == 'K' || final == 'X') && coloured &&
               (params.empty() || params[0] != '?')) {
      return "CSI " + std::string(params) + final + " at byte " + std::to_string(i);
    }
    i = j;
  }
  return "";
}

// GNU screen's entry has no bce (nor does screen fill erased cells with colour unless told to):
// every cell of the menu and the form is written with its colours, so the light grey boxes and
// the black background show whatever the terminal's own colours are. libvterm itself erases in
// the current colours, so the bytes are checked too.
TEST(TerminalTypesE2eTest, WithoutBceEveryCellIsWrittenAndNothingErasedInColour) {
  PtySession s({.term = "screen"});
  OpenForm(s);
  ASSERT_TRUE(s.WaitForQuiet());
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_NE(s.AttrAt(row, col), -1)
          << "a cell in the default colours at " << row << "," << col << "\n"
          << s.ScreenText();
    }
  }
  struct Box {
    int row, column, width;
  };
  const Box kBoxes[] = {{3, 15, 30}, {4, 15, 8}, {12, 4, 70}, {23, 5, 70}, {24, 22, 12}};
  for (const Box& b : kBoxes) {
    for (int col = b.column; col < b.column + b.width; ++col) {
      EXPECT_EQ(s.AttrAt(b.row, col), 112) << b.row << "," << col;
    }
    EXPECT_NE(s.AttrAt(b.row, b.column + b.width), 112) << b.row;
  }
  EXPECT_EQ(s.AttrAt(10, 40), 7);  // the black background, written
  EXPECT_EQ(FirstColouredErase(s.RawOutput()), "");
  // Typing still costs the glyph alone.
  s.Mark();
  s.Send("G");
  ASSERT_TRUE(s.WaitForText(3, 15, "G"));
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.OutputSinceMark(), "G");
  DiscardCard(s);
  EXPECT_EQ(FirstColouredErase(s.RawOutput()), "");
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  EXPECT_EQ(s.RestoreProblems(), "");
}

// With bce the boxes are erased in colour, as before; tmux fills erased cells with the current
// background too although its entries have no bce, so TMUX in the environment counts as bce.
TEST(TerminalTypesE2eTest, BceTerminalsEraseInColour) {
  struct Case {
    const char* name;
    PtyOptions options;
  };
  const Case kCases[] = {
      {"xterm-256color", {.term = "xterm-256color"}},
      {"screen inside tmux", {.term = "screen", .env = {"TMUX=/tmp/tmux-0/default,1,0"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession s(c.options);
    OpenForm(s);
    ASSERT_TRUE(s.WaitForQuiet());
    EXPECT_NE(FirstColouredErase(s.RawOutput()), "");
    EXPECT_EQ(s.AttrAt(3, 30), 112);
    s.Send(kEsc);
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// The cell under the cursor always has the box's black foreground, never the terminal's default
// one that an erase leaves: alacritty paints the cursor in it, which on the light grey box was
// invisible. Where the entry has Cs, the cursor is also given that colour, and Cr gives the
// terminal its own back at the end.
TEST(TerminalTypesE2eTest, CursorCellHasItsColoursAndTheCursorItsColour) {
  PtySession s({.term = "xterm-256color"});
  OpenForm(s);
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.FgAt(3, 15), 0);
  EXPECT_EQ(s.AttrAt(3, 15), 112);
  EXPECT_NE(s.RawOutput().find("\x1b]12;rgb:00/00/00\a"), std::string::npos);
  s.SendKeys({kDown, kDown, kDown});  // summon type: on the blank part of a wide box
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 6; })) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.FgAt(6, s.CursorCol()), 0);
  s.Send("abc");
  ASSERT_TRUE(s.WaitForText(6, 14, "abc"));
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.FgAt(6, s.CursorCol()), 0);
  DiscardCard(s);
  s.Send("q");
  ASSERT_TRUE(s.WaitForExit().Is(0));
  size_t last_frame = s.RawOutput().rfind("\x1b]12;");
  EXPECT_NE(s.RawOutput().find("\x1b]112\a", last_frame), std::string::npos);
  // screen's entry has no Cs: no cursor colour at all.
  PtySession plain({.term = "screen"});
  OpenForm(plain);
  ASSERT_TRUE(plain.WaitForQuiet());
  EXPECT_EQ(plain.RawOutput().find("\x1b]12;"), std::string::npos);
}

// Keypad transmit mode (the entry's smkx: only its cursor-key part where the keypad stays numeric,
// the whole of it in st and mlterm, whose keys need application mode) and bracketed paste are on
// from the start and off again on every way out.
TEST(TerminalTypesE2eTest, KeypadModeAndBracketedPasteOnAtStartAndOffOnEveryWayOut) {
  struct Case {
    const char* term;
    const char* smkx;
    const char* rmkx;
    int signal;  // 0: quit with q
  };
  const Case kCases[] = {
      {"xterm-256color", "\x1b[?1h", "\x1b[?1l", 0},
      {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", SIGTERM},
      {"mlterm", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", 0},
      {"xterm-kitty", "\x1b[?1h", "\x1b[?1l", SIGHUP},
      {"rxvt-unicode-256color", "", "", 0},  // its smkx is the keypad's application mode alone
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term);
    PtySession s({.term = c.term});
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    const std::string& raw = s.RawOutput();
    size_t alternate = raw.find("\x1b[?1049h");
    ASSERT_NE(alternate, std::string::npos);
    if (*c.smkx != '\0') {
      EXPECT_EQ(raw.find(c.smkx), alternate + 8);
    }
    bool application = std::string_view(c.smkx).find("\x1b=") != std::string_view::npos;
    EXPECT_EQ(raw.find("\x1b=") != std::string::npos, application);
    EXPECT_NE(raw.find("\x1b[?2004h"), std::string::npos);
    EXPECT_EQ(raw.find("\x1b[?2004l"), std::string::npos);
    if (c.signal == 0) {
      s.Send("q");
      ASSERT_TRUE(s.WaitForExit().Is(0));
    } else {
      s.Signal(c.signal);
      ExitStatus status = s.WaitForExit();
      ASSERT_TRUE(status.ended);
      EXPECT_EQ(status.signal, c.signal) << status.Describe();
    }
    size_t paste_off = raw.rfind("\x1b[?2004l");
    size_t keypad_off = raw.rfind(c.rmkx);
    size_t normal_screen = raw.rfind("\x1b[?1049l");
    ASSERT_NE(normal_screen, std::string::npos);
    EXPECT_GT(paste_off, raw.rfind("\x1b[?2004h"));
    if (*c.rmkx != '\0') {
      EXPECT_NE(keypad_off, std::string::npos);
      EXPECT_LT(keypad_off, normal_screen + 1);
    }
    EXPECT_EQ(s.RestoreProblems(), "");
  }
}

// A terminal that cannot place the cursor (TERM=dumb, or an entry without cup) gets no escape
// sequence at all: one line on standard error, exit status 1.
TEST(TerminalTypesE2eTest, TerminalWithoutCursorAddressingIsRefused) {
  PtySession s({.term = "dumb"});
  ExitStatus status = s.WaitForExit();
  EXPECT_TRUE(status.Is(1)) << status.Describe();
  const std::string& raw = s.RawOutput();
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
  EXPECT_EQ(raw.rfind("velloran: ", 0), 0u) << raw;
  EXPECT_NE(raw.find("dumb"), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\n'), raw.size() - 1) << raw;  // one line (the pty turns it into CRLF)
  EXPECT_EQ(s.RestoreProblems(), "");
}

// While the terminal is too small the notice is all there is: keys are read (so sequences stay
// whole) but dropped, so Esc cannot throw the card away unseen, nor q end the program.
TEST(TerminalTypesE2eTest, KeysAreDroppedWhileTheSizeNoticeIsUp) {
  PtySession s;
  OpenForm(s);
  ASSERT_TRUE(s.WaitForQuiet());
  s.Send("Ogre");
  ASSERT_TRUE(s.WaitForText(3, 15, "Ogre"));
  s.Resize(12, 40);
  ASSERT_TRUE(s.WaitForText(1, 1, "Need 80x25, have 40x12")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  s.SendKeys({kEsc, "q", kCtrlS, kDown, "x", kEnter, kF1, kEsc});
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(s.RowText(1), "Need 80x25, have 40x12");
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.TextAt(3, 15, 6), "Ogre  ");
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 19);
  EXPECT_FALSE(FileExistsAt(s.File("CARDS.IDX")));
  // Keys act again.
  s.Send("s");
  ASSERT_TRUE(s.WaitForText(3, 15, "Ogres"));
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// A paste that ends while the notice is up is over when the terminal is large again: typed keys
// after it are keys, not the rest of a paste.
TEST(TerminalTypesE2eTest, APasteEndingUnderTheSizeNoticeIsClosed) {
  PtySession s;
  OpenForm(s);
  ASSERT_TRUE(s.WaitForQuiet());
  s.Send("\x1b[200~Ogre");
  ASSERT_TRUE(s.WaitForText(3, 15, "Ogre"));
  s.Resize(12, 40);
  ASSERT_TRUE(s.WaitForText(1, 1, "Need 80x25, have 40x12")) << s.ScreenText();
  s.Send("s\x1b[201~");
  ASSERT_TRUE(s.WaitForQuiet());
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_EQ(s.TextAt(3, 15, 6), "Ogre  ");
  // Esc is typed now, so it acts in the form (it asks); inside a paste it would be dropped.
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// The notice fits the width it has, and always tells the size needed and the size there is.
TEST(TerminalTypesE2eTest, SizeNoticeFitsTheWidth) {
  struct Case {
    int rows, cols;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {25, 79, {"Velloran needs a terminal of 80 x 25; this one is 79 x 25."}},
      {20, 50, {"Velloran needs 80x25; this terminal is 50x20."}},
      {12, 40, {"Need 80x25, have 40x12"}},
      {10, 20, {"80x25, have 20x10"}},
      {6, 12, {"Need 80x25", "have 12x6"}},
      {3, 7, {"80x25", "7x3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cols);
    PtySession s({.rows = c.rows, .cols = c.cols});
    ASSERT_TRUE(s.WaitForScreenText(c.lines.back())) << s.ScreenText();
    ASSERT_TRUE(s.WaitForQuiet());
    for (int row = 1; row <= c.rows; ++row) {
      std::string want =
          row <= static_cast<int>(c.lines.size()) ? c.lines[static_cast<size_t>(row - 1)] : "";
      EXPECT_EQ(s.RowText(row), want) << row;
    }
    s.Resize(25, 80);
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

}  // namespace
}  // namespace velloran::e2e
