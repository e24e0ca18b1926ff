// The numeric keypad through the real binary in a pseudo-terminal, with the bytes real terminals
// send for it in the mode the program sets (numeric in xterm and rxvt-unicode, application mode
// in st and mlterm): Num Lock off its keys move and edit as Home, End, the arrows, PgUp, PgDn, Ins
// and Del do; Num Lock on they type digits, the point and the operators, and keypad Enter is
// Enter. Keypad Enter as ESC O M and as LF (alacritty) ends a field and a line input. And the
// colours of an eight-colour entry: bright foregrounds bold, never SGR 90-97.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

bool CursorAt(PtySession& s, int row, int col) {
  return s.WaitUntil([&] { return s.CursorRow() == row && s.CursorCol() == col; });
}

// What a terminal's keypad sends with Num Lock off, as measured.
struct KeypadMoves {
  const char* term;
  std::string_view home, up, pgup, left, right, end, down, pgdn, ins, del;
};

const KeypadMoves kTerminals[] = {
    {"xterm-256color", "\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOC", "\x1bOF", "\x1bOB",
     "\x1b[6~", "\x1b[2~", "\x1b[3~"},
    {"rxvt-unicode-256color", "\x1b[7~", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOC", "\x1b[8~",
     "\x1bOB", "\x1b[6~", "\x1b[2~", "\x1b[3~"},
    {"st-256color", "\x1b[1~", "\x1bOx", "\x1b[5~", "\x1bOt", "\x1bOv", "\x1b[4~", "\x1bOr",
     "\x1b[6~", "\x1b[2~", "\x1b[3~"},
    {"mlterm", "\x1bOw", "\x1bOx", "\x1bOy", "\x1bOt", "\x1bOv", "\x1bOq", "\x1bOr", "\x1bOs",
     "\x1bOp", "\x1bOn"},
};

// A card typed on the keypad alone (besides its letters): the moves with Num Lock off, then the
// casting cost and the power with Num Lock on, keypad Enter moving on, and the card saved.
TEST(KeypadE2eTest, KeypadMovesWithNumLockOffAndTypesWithItOn) {
  for (const KeypadMoves& t : kTerminals) {
    SCOPED_TRACE(t.term);
    PtySession s({.term = t.term});
    OpenForm(s);
    Type(s, "abcd");
    ASSERT_TRUE(CursorAt(s, 3, 19));
    s.SendKeys({t.home});
    ASSERT_TRUE(CursorAt(s, 3, 15)) << s.CursorRow() << "," << s.CursorCol();
    Type(s, "X");  // Xbcd
    s.SendKeys({t.end});
    ASSERT_TRUE(CursorAt(s, 3, 19)) << s.CursorRow() << "," << s.CursorCol();
    s.SendKeys({t.left, t.del});  // Xbc
    s.SendKeys({t.home, t.ins});
    Type(s, "Y");  // YXbc, inserted
    s.SendKeys({t.ins, t.right, t.right});
    Type(s, "z");  // YXbz: overwriting again
    ASSERT_TRUE(s.WaitForText(3, 15, "YXbz ")) << s.ScreenText();
    s.SendKeys({t.down});
    ASSERT_TRUE(CursorAt(s, 4, 15)) << s.CursorRow() << "," << s.CursorCol();
    s.SendKeys({t.up});
    ASSERT_TRUE(CursorAt(s, 3, 15)) << s.CursorRow() << "," << s.CursorCol();
    s.SendKeys({t.pgdn});
    ASSERT_TRUE(CursorAt(s, 24, 22)) << s.CursorRow() << "," << s.CursorCol();
    s.SendKeys({t.pgup});
    ASSERT_TRUE(CursorAt(s, 3, 15)) << s.CursorRow() << "," << s.CursorCol();
    // Num Lock on: digits, the point and the operators as themselves, keypad Enter as CR.
    s.SendKeys({kEnter});
    ASSERT_TRUE(CursorAt(s, 4, 15)) << s.CursorRow() << "," << s.CursorCol();
    Type(s, "71234568");  // the casting cost takes digits only
    ASSERT_TRUE(s.WaitForText(4, 15, "71234568")) << s.ScreenText();
    s.SendKeys({kEnter});
    ASSERT_TRUE(CursorAt(s, 5, 12)) << s.CursorRow() << "," << s.CursorCol();
    s.SendKeys({t.pgdn, t.up});  // the last line of text
    ASSERT_TRUE(CursorAt(s, 23, 5)) << s.CursorRow() << "," << s.CursorCol();
    Type(s, "9.0-+*/");
    s.SendKeys({t.down});
    Type(s, "kp.crd");
    s.SendKeys({kCtrlS});
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    std::string card = ReadFile(s.File("KP.CRD"));
    for (const char* line : {"\r\nYXbz\r\n71234568\r\n", "\r\n9.0-+*/\r\n"}) {
      EXPECT_NE(card.find(line), std::string::npos) << card;
    }
    EXPECT_EQ(s.Bells(), 0);
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

// A terminal that sends the VT100 application codes while the keypad is numeric cannot be told
// apart from its digits: there they are the digits, the point and the operators, and ESC O M is
// Enter.
TEST(KeypadE2eTest, ApplicationCodesOnANumericKeypadAreItsDigits) {
  PtySession s({.term = "xterm-256color"});
  OpenForm(s);
  s.SendKeys({"\x1bOw", "\x1bOn", "\x1bOk", "\x1bOp", "\x1bOM"});
  ASSERT_TRUE(CursorAt(s, 4, 15)) << s.CursorRow() << "," << s.CursorCol();
  EXPECT_EQ(s.TextAt(3, 15, 5), "7.+0 ");
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// Keypad Enter ends a line input too, as ESC O M and as LF: an empty name at the viewer's prompt
// goes back to the menu.
TEST(KeypadE2eTest, KeypadEnterAndLineFeedEndALineInput) {
  PtySession s;
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  TypeCardAndSave(s, "Elf", "elf.crd");
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  for (std::string_view enter : {"\x1bOM", "\n"}) {
    SCOPED_TRACE(enter == "\n" ? "LF" : "ESC O M");
    s.Send("v");
    ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
    s.Send(enter);
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  }
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

// An entry of eight colours (Eterm's, as xterm's and screen's) gets the bright foregrounds as bold
// and 30-37, so the form's light magenta rule shows apart from magenta; 256 colours get 90-97.
TEST(KeypadE2eTest, EightColourEntryGetsBoldInsteadOfBrightColours) {
  struct Case {
    const char* term;
    bool eight;
  };
  for (const Case& c : {Case{"Eterm", true}, Case{"xterm", true}, Case{"xterm-256color", false}}) {
    SCOPED_TRACE(c.term);
    PtySession s({.term = c.term});
    OpenForm(s);
    ASSERT_TRUE(s.WaitForQuiet());
    EXPECT_EQ(s.BoldAt(2, 40), c.eight);
    EXPECT_EQ(s.FgAt(2, 40), c.eight ? 5 : 13);  // magenta, made light by bold
    const std::string& raw = s.RawOutput();
    bool bright = false;
    for (int n = 90; n <= 97; ++n) {
      for (const char* before : {"[", ";"}) {
        bright = bright || raw.find(before + std::to_string(n) + "m") != std::string::npos ||
                 raw.find(before + std::to_string(n) + ";") != std::string::npos;
      }
    }
    EXPECT_EQ(bright, !c.eight);
    s.SendKeys({kEsc});
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

}  // namespace
}  // namespace velloran::e2e
