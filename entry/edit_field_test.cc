#include "entry/edit_field.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/kits/kit.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"

namespace velloran::entry {
namespace {

namespace keys = console::keys;

using console::QueueKeys;
using console::TheScreen;
using console::TheScript;
using keys::KeyCode;

// EditField takes no position; it begins the field wherever the cursor is. SetUp puts the cursor
// here, and the screen checks count from the same cell.
constexpr int kRow = 7;
constexpr int kColumn = 10;

// EditField takes non-const references, so its arguments need variables that outlive the call. The
// defaults give an empty five-cell field shown whole, unmasked, with no limit on the characters.
struct Args {
  int16_t width = 5;
  int16_t view_width = 0;
  std::string initial;
  std::string allowed;
  int16_t help_flag = 0;
  std::string help_file;
  int16_t mask = 0;
  // The hot key going in and the exit code coming out. After Enter it still holds this value,
  // which the tests compare as 19.
  int16_t key_code = keys::kCtrlS;
};

class EditFieldTest : public ::testing::Test {
 protected:
  // Runs before each test and again inside the table loops. The reset comes first, so that the
  // cursor position set after it is the one EditField finds.
  void SetUp() override {
    ResetProcessStateForTesting();
    console::SetCursor({.row = kRow, .column = kColumn});
  }
  void TearDown() override { ResetProcessStateForTesting(); }

  static std::string Run(Args& a) {
    return EditField(a.width, a.view_width, a.initial, a.allowed, a.help_flag, a.help_file, a.mask,
                     a.key_code);
  }

  // Runs an edit whose keys run out before one ends it, so the screen shows the edit in progress.
  static void RunUntilKeysRunOut(Args& a) { EXPECT_THROW(Run(a), console::ScriptExhausted); }

  // Appends to the script, so keys from several calls are read in the order of the calls.
  static void Queue(const std::vector<KeyCode>& codes) {
    for (KeyCode c : codes) TheScript().keys.push_back(c);
  }

  // The cell of the field under the cursor, for a field shown whole.
  static int CursorCell() { return TheScreen().cursor.column - kColumn + 1; }
  static std::string Shown(int cells) { return console::TextAt(kRow, kColumn, cells); }
};

// The cases stop with the edit still open, because an ending key would send the cursor back to
// cell 1 and hide it, and the cell to check would be lost.
TEST_F(EditFieldTest, EditingKeysChangeTextAndCursorAsTheKeyTableSays) {
  const KeyCode R = keys::kRight;
  const KeyCode kIns = keys::kIns;
  struct Case {
    const char* what;
    std::string initial;
    std::vector<KeyCode> keys;
    std::string allowed;
    std::string want_text;  // the field's width
    // Counted from 1. Backspace on cell 3 of "abc" steps back to cell 2 and blanks it there
    // without pulling the rest left, which gives "a c  " and cell 2.
    int want_cell;
    int want_beeps;
  };
  // Two cases are worth tracing. End on "ab   " starts from cell 5 and steps back while the cell
  // before is blank, stopping on 3, just after the b. Inserting x on the last cell of "abcde"
  // makes "abcdxe" and drops the e; y then goes in at the same cell and pushes the x out, leaving
  // "abcdy".
  const Case kCases[] = {
      {"Ctrl+End blanks from the cursor on", "abcde", {R, R, keys::kCtrlEnd}, "", "ab   ", 3, 0},
      {"Ctrl+End on cell 1 blanks the field", "abcde", {keys::kCtrlEnd}, "", "     ", 1, 0},
      {"Del pulls the rest left", "abcde", {R, keys::kDel}, "", "acde ", 2, 0},
      {"Del on the last cell blanks it", "abcde", {R, R, R, R, keys::kDel}, "", "abcd ", 5, 0},
      {"Right stops on the last cell", "abcde", {R, R, R, R, R, R, R}, "", "abcde", 5, 0},
      {"Left stops on cell 1", "abcde", {R, keys::kLeft, keys::kLeft}, "", "abcde", 1, 0},
      {"Home goes to cell 1", "abcde", {R, R, R, keys::kHome}, "", "abcde", 1, 0},
      {"End after the last non-blank", "ab", {keys::kEnd}, "", "ab   ", 3, 0},
      {"End past an inner blank", "a c", {keys::kEnd}, "", "a c  ", 4, 0},
      {"End on a blank field", "", {R, R, keys::kEnd}, "", "     ", 1, 0},
      {"End on a full field", "abcde", {keys::kEnd}, "", "abcde", 5, 0},
      {"End on a last cell that holds a character, a blank before it",
       "",
       {'a', R, R, R, 'b', keys::kHome, keys::kEnd},
       "",
       "a   b",
       5,
       0},
      {"Backspace on cell 3", "abc", {R, R, keys::kBackspace}, "", "a c  ", 2, 0},
      {"Backspace on cell 1 beeps", "abc", {keys::kBackspace}, "", "abc  ", 1, 1},
      {"Ctrl+H is Backspace", "abc", {R, 8}, "", " bc  ", 1, 0},
      {"overwrite replaces and moves on", "abcde", {R, 'x', 'y'}, "", "axyde", 4, 0},
      {"typing on the last cell stays there", "abcde", {R, R, R, R, 'x', 'y'}, "", "abcdy", 5, 0},
      {"insert pushes the last character out", "abcde", {kIns, 'x'}, "", "xabcd", 2, 0},
      {"insert in the middle", "abc", {R, kIns, 'x', 'y'}, "", "axybc", 4, 0},
      {"insert on the last cell", "abcde", {kIns, R, R, R, R, 'x', 'y'}, "", "abcdy", 5, 0},
      {"Ins twice is overwrite again", "abcde", {kIns, kIns, 'x'}, "", "xbcde", 2, 0},
      {"127 and 255 are characters", "", {127, 255, 128}, "", "\x7f\xff\x80  ", 4, 0},
      {"Ctrl+A, F3, Alt+X, Ctrl+Left beep",
       "ab",
       {1, keys::kF3, -45, keys::kCtrlLeft},
       "",
       "ab   ",
       1,
       4},
      {"Ctrl+A beeps", "ab", {1}, "", "ab   ", 1, 1},
      {"code 31 beeps", "ab", {31}, "", "ab   ", 1, 1},
      {"alpha is not typed", "ab", {keys::kAlpha}, "", "ab   ", 1, 1},
      {"a key without a character beeps", "ab", {keys::kNoCharacter}, "", "ab   ", 1, 1},
      {"digits only: letters and blanks refused",
       "",
       {'a', ' ', '5', 'B', '0'},
       "1234567890",
       "50   ",
       3,
       3},
      {"outer blanks of the allowed set are dropped",
       "",
       {' ', '3', '1', '2'},
       " 12 ",
       "12   ",
       3,
       2},
      {"allowed letters are case sensitive", "", {'b', 'B', 'r'}, "bg", "b    ", 2, 2},
      {"blanks only allow everything", "", {' ', 'z', 127}, "   ", " z\x7f  ", 4, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Args a{.initial = c.initial, .allowed = c.allowed};
    // The expected text sets the width, so its trailing blanks count: a string one blank short
    // would test a narrower field.
    a.width = static_cast<int16_t>(c.want_text.size());
    Queue(c.keys);
    RunUntilKeysRunOut(a);
    EXPECT_EQ(Shown(a.width), c.want_text);
    EXPECT_EQ(CursorCell(), c.want_cell);
    EXPECT_EQ(TheScript().beeps, c.want_beeps);
    EXPECT_EQ(TheScreen().cursor.row, kRow);
  }
}

// Both forms of the field editor, on the same keys. The struct form says how the field was left in
// a value of its own, so Enter is told apart from any hot key: the classic form cannot tell Enter
// under hot key 7 from the hot key, nor under hot key 1 from Esc (whose text it then gives).
TEST_F(EditFieldTest, KeysThatLeaveGiveTheirExitCodeAndTheText) {
  struct Case {
    const char* what;
    int16_t hot_key;
    KeyCode key;
    int16_t want_code;  // the classic form's
    std::string want_text;
    FieldEnd want_end;  // the struct form's, with want_text but where struct_text says otherwise
    std::string struct_text = "";
  };
  // Every case types x over the a of "abc" first.
  const Case kCases[] = {
      {"Esc restores the initial text", 19, keys::kEsc, 1, "abc  ", FieldEnd::kEsc},
      {"F2", 19, keys::kF2, 2, "xbc  ", FieldEnd::kF2},
      {"Up", 19, keys::kUp, 3, "xbc  ", FieldEnd::kPrevious},
      {"Shift+Tab", 19, keys::kShiftTab, 3, "xbc  ", FieldEnd::kPrevious},
      {"Down", 19, keys::kDown, 4, "xbc  ", FieldEnd::kNext},
      {"Tab", 19, keys::kTab, 4, "xbc  ", FieldEnd::kNext},
      {"Ctrl+I is Tab", 19, 9, 4, "xbc  ", FieldEnd::kNext},
      {"PgUp", 19, keys::kPgUp, 5, "xbc  ", FieldEnd::kFirst},
      {"PgDn", 19, keys::kPgDn, 6, "xbc  ", FieldEnd::kLast},
      {"the hot key", 19, keys::kCtrlS, 7, "xbc  ", FieldEnd::kHotKey},
      {"Enter keeps the hot key's code", 19, keys::kEnter, 19, "xbc  ", FieldEnd::kEnter},
      {"byte 10 (Ctrl+J, alacritty's keypad Enter) is Enter", 19, keys::kLineFeed, 19, "xbc  ",
       FieldEnd::kEnter},
      {"hot key 9 beats Tab", 9, keys::kTab, 7, "xbc  ", FieldEnd::kHotKey},
      {"hot key Up beats Up", keys::kUp, keys::kUp, 7, "xbc  ", FieldEnd::kHotKey},
      {"hot key Enter beats Enter", 13, keys::kEnter, 7, "xbc  ", FieldEnd::kHotKey},
      {"hot key Esc keeps the edit", 27, keys::kEsc, 7, "xbc  ", FieldEnd::kHotKey},
      {"Enter with hot key 1 gives the initial text", 1, keys::kEnter, 1, "abc  ", FieldEnd::kEnter,
       "xbc  "},
      {"Enter with hot key 7 reads as the hot key", 7, keys::kEnter, 7, "xbc  ", FieldEnd::kEnter},
      {"hot key 7", 7, 7, 7, "xbc  ", FieldEnd::kHotKey},
      {"hot key 10 beats byte 10 as Enter", 10, keys::kLineFeed, 7, "xbc  ", FieldEnd::kHotKey},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Args a{.initial = "abc", .key_code = c.hot_key};
    Queue({'x', c.key});
    std::string text = Run(a);
    EXPECT_EQ(text, c.want_text);
    EXPECT_EQ(a.key_code, c.want_code);
    EXPECT_EQ(a.initial, "abc");
    EXPECT_EQ(Shown(5), c.want_text);
    EXPECT_TRUE(TheScript().keys.empty());

    SetUp();
    Queue({'x', c.key});
    FieldResult result = EditField({.width = 5, .text = "abc", .hot_key = c.hot_key});
    const std::string& want = c.struct_text.empty() ? c.want_text : c.struct_text;
    EXPECT_EQ(result.text, want);
    EXPECT_EQ(result.end, c.want_end);
    EXPECT_EQ(Shown(5), want);
    EXPECT_TRUE(TheScript().keys.empty());
  }
  // Without a hot key the struct form's Ctrl+S is a key without a meaning: a beep.
  SetUp();
  Queue({'x', keys::kCtrlS, keys::kEnter});
  FieldResult result = EditField({.width = 5, .text = "abc"});
  EXPECT_EQ(result.end, FieldEnd::kEnter);
  EXPECT_EQ(TheScript().beeps, 1);
}

// The struct form edits as the classic one: allowed characters with their outer blanks ignored, a
// narrow view, the mask.
TEST_F(EditFieldTest, StructFormEditsAsTheClassicForm) {
  Queue({'1', 'a', '2', ' ', keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter});
  FieldSpec field{.width = 20, .view_width = 5, .text = "", .allowed = " 12 ", .mask = true};
  FieldResult result = EditField(field);
  EXPECT_EQ(result.text, "12" + std::string(18, ' '));
  EXPECT_EQ(TheScript().beeps, 2);
  EXPECT_EQ(Shown(6), "**    ");
  EXPECT_EQ(console::AttrAt(kRow, kColumn + 5), 7);  // five cells shown, not twenty

  SetUp();
  Args a{.width = 20, .view_width = 5, .allowed = " 12 ", .mask = -1};
  Queue({'1', 'a', '2', ' ', keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter});
  EXPECT_EQ(Run(a), result.text);
  EXPECT_EQ(Shown(6), "**    ");
}

// Enter and Esc reach the result by different ways: Enter returns the text fitted at the start,
// while Esc fits the initial text again. Both must give exactly width characters.
TEST_F(EditFieldTest, InitialTextIsCutOrFilledToTheWidth) {
  struct Case {
    std::string initial;
    int16_t width;
    KeyCode key;
    std::string want;
  };
  const Case kCases[] = {
      {"abcdefgh", 5, keys::kEnter, "abcde"},
      {"abcdefgh", 5, keys::kEsc, "abcde"},
      {"ab", 5, keys::kEnter, "ab   "},
      {"ab", 5, keys::kEsc, "ab   "},
      {"", 1, keys::kEnter, " "},
      {"abcdefgh", 1, keys::kEsc, "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.initial + " " + std::to_string(c.width));
    SetUp();
    Args a{.width = c.width, .initial = c.initial};
    Queue({c.key});
    EXPECT_EQ(Run(a), c.want);
    EXPECT_EQ(a.initial, c.initial);
    // Only the field's cells are written.
    EXPECT_EQ(console::AttrAt(kRow, kColumn + c.width), 7);
  }
}

TEST_F(EditFieldTest, EscReturnsTheInitialTextWhateverWasTyped) {
  Args a{.width = 8, .initial = "name"};
  // Ctrl+End on cell 1 blanks the whole field, the keys after it make "zzq" and Del takes a blank
  // from cell 4, so nothing of the initial text is left when Esc asks for it.
  Queue({keys::kCtrlEnd, 'z', 'z', keys::kIns, 'q', keys::kDel, keys::kEsc});
  EXPECT_EQ(Run(a), "name    ");
  EXPECT_EQ(a.key_code, 1);
  EXPECT_EQ(Shown(8), "name    ");
}

// The trimmed set is written back through the reference. A set of blanks only becomes empty, which
// lifts the restriction instead of allowing just the blank.
TEST_F(EditFieldTest, AllowedCharactersAreTrimmedInTheCallersVariable) {
  Args a{.allowed = " 12 "};
  Queue({keys::kEnter});
  Run(a);
  EXPECT_EQ(a.allowed, "12");
  Args blanks{.allowed = "   "};
  Queue({keys::kEnter});
  Run(blanks);
  EXPECT_EQ(blanks.allowed, "");
}

TEST_F(EditFieldTest, ViewWidthNotLessThanTheWidthBecomesZero) {
  struct Case {
    int16_t view_width;
    int16_t want;
  };
  // The limits around a width of 20: 21 and 20 would show the whole field anyway and become 0,
  // while 19 is the widest view that still scrolls.
  for (const Case& c : {Case{21, 0}, Case{20, 0}, Case{0, 0}, Case{19, 19}, Case{5, 5}}) {
    SetUp();
    Args a{.width = 20, .view_width = c.view_width};
    Queue({keys::kEnter});
    Run(a);
    EXPECT_EQ(a.view_width, c.want);
  }
}

// The view keeps its place until the cursor leaves it. End shows cells 16 to 20; four steps left
// reach cell 16, still in sight, and the fifth reaches 15, so the view becomes 15 to 19 with the
// cursor on its first column.
TEST_F(EditFieldTest, NarrowViewScrollsOnlyAsFarAsTheCursorNeeds) {
  Args a{.width = 20, .view_width = 5, .initial = "abcdefghijklmnopqrst"};
  struct Step {
    std::vector<KeyCode> keys;
    std::string want_view;
    int want_column;
  };
  const Step kSteps[] = {
      {{keys::kRight, keys::kRight, keys::kRight, keys::kRight}, "abcde", kColumn + 4},
      {{keys::kRight}, "bcdef", kColumn + 4},              // cell 6: the view moves by one
      {{keys::kLeft, keys::kLeft}, "bcdef", kColumn + 2},  // still in sight: no move
      {{keys::kHome}, "abcde", kColumn},
      {{keys::kEnd}, "pqrst", kColumn + 4},
      {{keys::kLeft, keys::kLeft, keys::kLeft, keys::kLeft, keys::kLeft}, "opqrs", kColumn},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.want_view);
    SetUp();
    // A new edit starts from cell 1 with a fresh view, so a step cannot carry on from the one
    // before. Each round replays the earlier steps and then its own; the addresses are compared to
    // find where to stop.
    for (const Step& earlier : kSteps) {
      Queue(earlier.keys);
      if (&earlier == &s) break;
    }
    RunUntilKeysRunOut(a);
    EXPECT_EQ(Shown(5), s.want_view);
    EXPECT_EQ(console::AttrAt(kRow, kColumn + 5), 7);  // nothing past the view is written
    EXPECT_EQ(TheScreen().cursor.column, s.want_column);
  }
}

TEST_F(EditFieldTest, FinishShowsTheFieldFromItsStartWithTheCursorHidden) {
  Args a{.width = 20, .view_width = 5, .initial = "abcdefghijklmnopqrst"};
  // Colours that are neither the field's nor the closing ones, so the checks below show that
  // EditField sets both itself.
  console::SetColors(14, 1);
  // End goes to cell 20, where the inserted Z pushes the t out. The edit thus ends with the view
  // scrolled and the insert cursor on, and both have to be undone.
  Queue({keys::kEnd, keys::kIns, 'Z', keys::kDown});
  EXPECT_EQ(Run(a), "abcdefghijklmnopqrsZ");
  EXPECT_EQ(Shown(5), "abcde");
  // The attribute is background times 16 plus foreground: black on light grey is 7 * 16 + 0 = 112.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(console::AttrAt(kRow, kColumn + i), 112);
  const console::Screen& s = TheScreen();
  EXPECT_EQ(s.cursor, (console::CursorState{kRow, kColumn, false, 11, 12}));
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
}

// The number of asterisks is the larger of the text's length without trailing blanks and the cells
// before the cursor. For "ab", five steps right put the cursor on cell 6, so five asterisks show.
// Both -1 and 1 are tried, as any mask but 0 hides the text.
TEST_F(EditFieldTest, MaskShowsAsterisksUpToTheTextOrTheCursor) {
  struct Case {
    std::string initial;
    std::vector<KeyCode> keys;
    std::string want;
  };
  const Case kCases[] = {
      {"ab", {}, "**        "},
      {"ab", {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight}, "*****     "},
      {"a b", {}, "***       "},
      {"", {'p', 'w'}, "**        "},
      {"", {}, "          "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    SetUp();
    Args a{.width = 10, .initial = c.initial, .mask = -1};
    Queue(c.keys);
    RunUntilKeysRunOut(a);
    EXPECT_EQ(Shown(10), c.want);
  }
  SetUp();
  Args typed{.width = 10, .mask = 1};
  // Enter sends the cursor back to cell 1, so here the two asterisks come from the text alone. The
  // returned text is not masked.
  Queue({'p', 'w', keys::kEnter});
  EXPECT_EQ(Run(typed), "pw        ");
  EXPECT_EQ(Shown(10), "**        ");
}

// Each case queues at least one key, because the shape is first set by the redraw that follows a
// key. Insert mode changes only the start line; the stop line stays the normal cursor's.
TEST_F(EditFieldTest, CursorShapeFollowsTheModeAndTheAdapter) {
  struct Case {
    uint16_t adapter;
    std::vector<KeyCode> keys;
    int want_start, want_stop;
  };
  const Case kCases[] = {
      {0x1008, {keys::kRight}, 11, 12},
      {0x1008, {keys::kIns}, 1, 12},
      {0x1008, {keys::kIns, 'a', keys::kIns}, 11, 12},
      {0x0102, {keys::kRight}, 6, 7},
      {0x0102, {keys::kIns}, 1, 7},
      {0x8001, {keys::kIns, keys::kRight}, 1, 12},
      {0x8403, {'x'}, 11, 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.adapter);
    SetUp();
    // Has to be in place before Run, since EditField looks up both cursor shapes once, at the
    // start of the edit.
    console::SetAdapterProbeForTesting([&c] { return c.adapter; });
    Args a;
    Queue(c.keys);
    RunUntilKeysRunOut(a);
    const console::CursorState& cur = TheScreen().cursor;
    EXPECT_TRUE(cur.shown);
    EXPECT_EQ(cur.start_line, c.want_start);
    EXPECT_EQ(cur.stop_line, c.want_stop);
  }
}

TEST_F(EditFieldTest, BeforeTheFirstKeyTheCursorKeepsItsShape) {
  console::SetCursor({.start_line = 4, .stop_line = 9});
  Args a{.initial = "hello"};
  // With no keys queued the first read throws, after the field has been written but before any
  // redraw. The cursor lines set above are therefore still there, and the colours are still the
  // field's 0 on 7.
  RunUntilKeysRunOut(a);
  EXPECT_EQ(TheScreen().cursor, (console::CursorState{kRow, kColumn, true, 4, 9}));
  EXPECT_EQ(Shown(5), "hello");
  EXPECT_EQ(console::AttrAt(kRow, kColumn), 112);
  EXPECT_EQ(TheScreen().foreground, 0);
  EXPECT_EQ(TheScreen().background, 7);
}

TEST_F(EditFieldTest, MonochromeDisplayStillGivesTheVgaCursors) {
  console::SetMonochromeDisplay(true);
  Args a;
  // Ins toggles, so an odd number of presses ends in insert mode: on, off, on.
  Queue({keys::kIns, keys::kIns, keys::kIns});
  RunUntilKeysRunOut(a);
  EXPECT_EQ(TheScreen().cursor.start_line, 1);
  EXPECT_EQ(TheScreen().cursor.stop_line, 12);
}

// Shift+F1 opens the help too, for terminals that keep F1 for their own help.
TEST_F(EditFieldTest, HelpOnF1LeavesTheEditAsItWas) {
  for (KeyCode help_key : {keys::kF1, keys::kShiftF1}) {
    SCOPED_TRACE(help_key);
    SetUp();
    char tmpl[] = "/tmp/edit_field_help_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("HELP", tmpl, 1);
    Args a{.width = 6, .initial = "abc"};
    // Stands outside the field, to show that the screen under the help comes back when it closes.
    console::PutText(1, 1, "above", 7);
    // Insert mode, cursor on cell 2; help opens on the (empty) topic list and Esc leaves it.
    Queue({keys::kRight, keys::kIns, help_key, keys::kEsc, 'x', keys::kEnter});
    std::string text = Run(a);
    unsetenv("HELP");
    std::filesystem::remove_all(tmpl);
    // Cell 2 and insert mode outlast the help, so x goes in between a and b. Had the field taken
    // the Esc meant for the help, the result would be "abc   " with code 1.
    EXPECT_EQ(text, "axbc  ");
    EXPECT_EQ(a.key_code, 19);
    EXPECT_EQ(console::RowText(1).substr(0, 6), "above ");
    EXPECT_EQ(TheScript().beeps, 0);
  }
}

// Pasted text only types: no key of it is the hot key or a command, its line end is Enter, and
// however much of it the field refuses, it beeps once.
TEST_F(EditFieldTest, PastedTextOnlyTypes) {
  struct Case {
    const char* what;
    int16_t hot_key;
    std::string allowed;
    std::string paste;
    std::vector<KeyCode> after;  // typed keys after the paste
    std::string want_text;
    int16_t want_code;
    int want_beeps;
  };
  // A paste is tested before the hot key, so a pasted q is typed even when q is the hot key, and
  // the Enter after it leaves 'q' as the code. In "xy\nzz" the line end closes the edit after two
  // characters, so the zz never reaches this field.
  const Case kCases[] = {
      {"pasted text and its line end", 19, "", "xy\nzz", {}, "xyc  ", 19, 0},
      {"a pasted hot key is a character", 'q', "", "aq", {keys::kEnter}, "aqc  ", 'q', 0},
      {"refused characters beep once", 19, "123", "a1bc2d", {keys::kEnter}, "12c  ", 19, 1},
      {"alpha refused once with the rest", 19, "", "\xe0\xe0z", {keys::kEnter}, "zbc  ", 19, 1},
      {"after the paste typed keys beep again", 19, "1", "xx", {'y', keys::kEnter}, "abc  ", 19, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Args a{.initial = "abc", .allowed = c.allowed, .key_code = c.hot_key};
    console::QueuePaste(c.paste);
    Queue(c.after);
    EXPECT_EQ(Run(a), c.want_text);
    EXPECT_EQ(a.key_code, c.want_code);
    // EditField calls Beep for each character it refuses; the console counts those of one paste as
    // one. In "a1bc2d" four are refused for a single beep, and in the last case the typed y adds a
    // second.
    EXPECT_EQ(TheScript().beeps, c.want_beeps);
  }
}

}  // namespace
}  // namespace velloran::entry
