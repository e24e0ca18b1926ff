#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "console/cells.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"

namespace velloran::console {
namespace {

// Tests count on a fresh state without setting it themselves: cursor at row 1, column 1,
// foreground 7, no beeps and no keys left over from the test before.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessStateForTesting(); }
};

// The parameter is a plain function pointer, so the lambdas passed in can capture nothing. FAIL
// returns from this helper alone, so the test goes on with its next call.
void ExpectError5(void (*action)()) {
  try {
    action();
    FAIL() << "no error raised";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number, 5);
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksInCurrentColoursAndHomesCursor) {
  PutText(10, 10, "xyz", 112);
  SetCursor({.row = 7, .column = 9});
  SetColors(14, 1);
  ClearScreen();
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(RowText(row), std::string(80, ' '));
    // An attribute is background times 16 plus foreground, here 30.
    EXPECT_EQ(AttrAt(row, 80), 1 * 16 + 14);
  }
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
}

// The prints run in order, each a text with its line_end flag. The probe is compared over its own
// length only, so the rest of the row is not checked.
struct PrintCase {
  const char* name;
  int start_row, start_column;
  std::vector<std::pair<std::string, bool>> prints;
  int row, column;            // cursor afterwards
  int text_row, text_column;  // where the probe text is expected
  std::string probe;
};

TEST_F(ConsoleTest, PrintTextPlacesTextAndCursor) {
  const std::string eighty(80, 'a');
  // From column 75 six cells are left, too few for ten characters, so the text moves to row 2 and
  // the cursor ends in column 11. From column 71 exactly ten cells are left: the text stays and
  // the cursor waits in column 80 instead of moving down.
  const PrintCase kCases[] = {
      {"line end goes to column 1 of the next row", 1, 1, {{"abc", true}}, 2, 1, 1, 1, "abc"},
      {"no line end stays on the row", 3, 5, {{"abc", false}}, 3, 8, 3, 5, "abc"},
      {"text that does not fit starts on the next row",
       1,
       75,
       {{"abcdefghij", false}},
       2,
       11,
       2,
       1,
       "abcdefghij"},
      {"text that just fits stays and waits",
       1,
       71,
       {{"abcdefghij", false}},
       1,
       80,
       1,
       71,
       "abcdefghij"},
      {"the waiting cursor puts the next character on the next row",
       1,
       71,
       {{"abcdefghij", false}, {"k", false}},
       2,
       2,
       2,
       1,
       "k"},
      {"80 characters and a line end leave no empty row",
       1,
       1,
       {{eighty, true}, {"x", false}},
       2,
       2,
       2,
       1,
       "x"},
      {"a long text from column 1 wraps", 1, 1, {{eighty + "bc", false}}, 2, 3, 2, 1, "bc"},
      {"empty text with line end moves down", 4, 9, {{"", true}}, 5, 1, 4, 9, " "},
  };
  for (const PrintCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so without this a case would find the text of the
    // one before.
    ResetProcessStateForTesting();
    SetCursor({.row = c.start_row, .column = c.start_column});
    for (const auto& [text, line_end] : c.prints) PrintText(text, line_end);
    EXPECT_EQ(CursorRow(), c.row);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(TextAt(c.text_row, c.text_column, static_cast<int>(c.probe.size())), c.probe);
  }
}

TEST_F(ConsoleTest, PrintTextScrollsRows1To24AndKeepsRow25) {
  PutText(25, 1, "status", 7);
  for (int i = 1; i <= 30; ++i) PrintText("line " + std::to_string(i), true);
  // 30 lines from row 1: line 30 ended on row 24, and its line end scrolled it to row 23.
  EXPECT_EQ(TextAt(23, 1, 7), "line 30");
  EXPECT_EQ(TextAt(1, 1, 7), "line 8 ");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(TextAt(25, 1, 6), "status");
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, PrintTextFromRow25ScrollsAndLandsOnRow24) {
  SetCursor({.row = 25, .column = 1});
  PrintText("bottom", true);
  EXPECT_EQ(TextAt(23, 1, 6), "      ");
  // Row 25 is outside the scrolled area: its text stays while rows 1-24 move up, and the cursor
  // goes to row 24 instead of back onto row 25.
  EXPECT_EQ(TextAt(25, 1, 6), "bottom");
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(ConsoleTest, PrintTextUsesCurrentColoursAndShowsControlBytesAsGlyphs) {
  SetColors(14, 1);
  // The literal is split because a hex escape takes every hex digit that follows, and the final b
  // is one.
  PrintText(std::string("a\x07\x0d\x1b"
                        "b",
                        5),
            false);
  EXPECT_EQ(TextAt(1, 1, 5), std::string("a\x07\x0d\x1b"
                                         "b",
                                         5));
  EXPECT_EQ(AttrAt(1, 3), 30);
  EXPECT_EQ(CursorColumn(), 6);
  // Byte 7 is the bell control; no beep shows that it was only drawn.
  EXPECT_EQ(TheScript().beeps, 0);
}

TEST_F(ConsoleTest, PutTextWrapsClampsAndLeavesCursorAndColours) {
  SetCursor({.row = 3, .column = 3});
  PutText(1, 79, "abcd", 112);
  EXPECT_EQ(TextAt(1, 79, 2), "ab");
  EXPECT_EQ(TextAt(2, 1, 2), "cd");
  EXPECT_EQ(AttrAt(2, 2), 112);
  PutText(0, 0, "xyz", 7);  // row and column 0 mean the last ones
  // Only x has a cell; y and z would lie past the end of the screen and are dropped.
  EXPECT_EQ(TextAt(25, 80, 1), "x");
  PutText(30, 200, "q", 7);  // beyond the screen means the last one too
  EXPECT_EQ(TextAt(25, 80, 1), "q");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(TheScreen().foreground, 7);
}

TEST_F(ConsoleTest, OutOfRangeValuesRaiseError5) {
  ExpectError5([] { SetColors(16, 0); });
  ExpectError5([] { SetColors(7, 8); });
  ExpectError5([] { SetColors(-1, 0); });
  ExpectError5([] { SetCursor({.row = 26}); });
  ExpectError5([] { SetCursor({.column = 0}); });
  ExpectError5([] { SetCursor({.start_line = 32}); });
  // A negative row is an error, although row 0 and row 30 are taken as the last row.
  ExpectError5([] { PutText(-1, 1, "x", 7); });
  ExpectError5([] { PutText(1, 1, "x", 256); });
}

TEST_F(ConsoleTest, SetCursorKeepsOmittedValuesAndStopDefaultsToStart) {
  SetCursor({.row = 5, .column = 6, .shown = true, .start_line = 6, .stop_line = 7});
  SetCursor({.column = 9});
  // A reference to the live cursor state, so the checks after the later SetCursor see its new
  // values.
  const CursorState& c = TheScreen().cursor;
  EXPECT_EQ(c.row, 5);
  EXPECT_EQ(c.column, 9);
  EXPECT_TRUE(c.shown);
  EXPECT_EQ(c.stop_line, 7);
  // A start line alone pulls the stop line from 7 to 3, while the call above, with neither, left
  // it at 7.
  SetCursor({.start_line = 3});
  EXPECT_EQ(c.start_line, 3);
  EXPECT_EQ(c.stop_line, 3);
}

TEST_F(ConsoleTest, PollKeyGivesTextForms) {
  EXPECT_EQ(PollKey(), "");
  QueueKeys({'a', keys::kUp, keys::kF1});
  EXPECT_EQ(PollKey(), "a");
  // The length is given because the string begins with a zero byte, which would otherwise end it.
  // The second byte is the negated key code: 48h is 72 for kUp, 3Bh is 59 for kF1.
  EXPECT_EQ(PollKey(), std::string("\0\x48", 2));
  EXPECT_EQ(PollKey(), std::string("\0\x3b", 2));
}

struct InputCase {
  const char* name;
  std::vector<keys::KeyCode> keys;
  std::string result;
};

std::vector<keys::KeyCode> Typed(std::string_view text) {
  std::vector<keys::KeyCode> out;
  // Where char is signed, a byte above 127 would turn negative without the cast and pass for a key
  // without a character.
  for (char ch : text) out.push_back(static_cast<uint8_t>(ch));
  return out;
}

std::vector<keys::KeyCode> Then(std::vector<keys::KeyCode> a, std::vector<keys::KeyCode> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConsoleTest, InputLineEditsAndParses) {
  using namespace keys;
  // Typing overwrites until Ins is pressed: two Lefts after abc put the cursor on b, which X
  // replaces, whereas Home, Ins and a push bc to the right.
  const InputCase kCases[] = {
      {"plain", Then(Typed("fire"), {kEnter}), "fire"},
      {"outer blanks dropped", Then(Typed("  fire ball  "), {kEnter}), "fire ball"},
      {"quoted text taken as written", Then(Typed("\" y \""), {kEnter}), " y "},
      {"quoted comma", Then(Typed("\"a,b\""), {kEnter}), "a,b"},
      {"unclosed quote runs to the end", Then(Typed("\"abc"), {kEnter}), "abc"},
      {"empty", {kEnter}, ""},
      {"backspace", Then(Typed("abx"), {kBackspace, 'c', kEnter}), "abc"},
      {"backspace at start does nothing", Then({kBackspace}, Then(Typed("a"), {kEnter})), "a"},
      {"left and overwrite", Then(Typed("abc"), {kLeft, kLeft, 'X', kEnter}), "aXc"},
      {"home and insert", Then(Typed("bc"), {kHome, kIns, 'a', kEnter}), "abc"},
      {"end appends", Then(Typed("ab"), {kHome, kEnd, 'c', kEnter}), "abc"},
      {"del", Then(Typed("abc"), {kHome, kDel, kEnter}), "bc"},
      {"right stops at the end", Then(Typed("ab"), {kRight, kRight, 'c', kEnter}), "abc"},
      {"esc erases all", Then(Typed("junk"), Then({kEsc}, Then(Typed("ok"), {kEnter}))), "ok"},
      {"extended keys ignored", Then(Typed("a"), {kF1, kUp, kPgDn, 'b', kEnter}), "ab"},
      {"byte 10 ends the line as Enter", Then(Typed("fire"), {keys::kLineFeed}), "fire"},
      {"the house glyph, 127, is typed", Then(Typed("a"), {127, kEnter}), "a\x7f"},
  };
  for (const InputCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetProcessStateForTesting();
    for (KeyCode k : c.keys) TheScript().keys.push_back(k);
    EXPECT_EQ(InputLine(""), c.result);
    // An empty queue shows that the line input read up to and including its Enter.
    EXPECT_TRUE(TheScript().keys.empty());
  }
}

TEST_F(ConsoleTest, InputLineEchoesAfterPromptAndMovesToNextRow) {
  SetCursor({.row = 4, .column = 1});
  QueueText("Fire");
  QueueKeys({keys::kEnter});
  EXPECT_EQ(InputLine("Enter full or partial name: "), "Fire");
  // The prompt takes 28 columns and the answer 4.
  EXPECT_EQ(TextAt(4, 1, 32), "Enter full or partial name: Fire");
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_FALSE(TheScreen().cursor.shown);
}

TEST_F(ConsoleTest, InputLineEndingInColumn80LeavesNoEmptyRow) {
  struct Case {
    const char* name;
    int start_row;
    size_t typed;
    int text_row;  // where the prompt stands afterwards
    int row;       // cursor afterwards, always in column 1
  };
  // The prompt adds two characters. 78 typed make 80 and fill one row, so Enter goes to row 2; 79
  // make 81 and spill onto row 2, so Enter goes to row 3; 158 make 160, two full rows, and also
  // end on row 3.
  const Case kCases[] = {
      {"prompt and answer fill the row", 1, 78, 1, 2},
      {"one more character wraps onto the next row", 1, 79, 1, 3},
      {"filling row 24 scrolls once", 24, 78, 23, 24},
      {"filling two rows", 1, 158, 1, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetProcessStateForTesting();
    SetCursor({.row = c.start_row, .column = 1});
    QueueText(std::string(c.typed, 'n'));
    QueueKeys({keys::kEnter});
    EXPECT_EQ(InputLine("> "), std::string(c.typed, 'n'));
    EXPECT_EQ(TextAt(c.text_row, 1, 3), "> n");
    EXPECT_EQ(CursorRow(), c.row);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(RowText(c.row), std::string(80, ' '));
    // The row above the cursor must hold text: a wrap at column 80 followed by a separate line end
    // would leave it blank.
    EXPECT_NE(RowText(c.row - 1), std::string(80, ' '));
  }
}

TEST_F(ConsoleTest, InputLineShowsUnderlineCursorWhileTyping) {
  QueueText("ab");
  try {
    // No Enter is queued, so the wait after b throws and leaves the screen as it stands in the
    // middle of typing.
    InputLine("? ");
  } catch (const ScriptExhausted&) {
  }
  const CursorState& c = TheScreen().cursor;
  EXPECT_TRUE(c.shown);
  EXPECT_GT(c.start_line, 1);
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(c.column, 5);
}

TEST_F(ConsoleTest, InputLineCommaOutsideQuotesAsksAgain) {
  QueueText("y,n");
  QueueKeys({keys::kEnter});
  QueueText("y");
  QueueKeys({keys::kEnter});
  // One call reads both lines: the refused answer is on row 1, the message on row 2, the second
  // answer on row 3, and its Enter leads to row 4.
  EXPECT_EQ(InputLine(""), "y");
  EXPECT_EQ(TextAt(1, 1, 3), "y,n");
  EXPECT_EQ(TextAt(2, 1, 15), "Redo from start");
  EXPECT_EQ(TextAt(3, 1, 2), "y ");
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ConsoleTest, InputLineBeepsPast255Characters) {
  QueueText(std::string(260, 'x'));
  QueueKeys({keys::kEnter});
  EXPECT_EQ(InputLine(""), std::string(255, 'x'));
  // Typed keys beep one by one: 260 less the 255 taken.
  EXPECT_EQ(TheScript().beeps, 5);
}

TEST_F(ConsoleTest, InputLineWrapsAndScrollsALongAnswer) {
  SetCursor({.row = 24, .column = 1});
  QueueText(std::string(100, 'z'));
  QueueKeys({keys::kEnter});
  EXPECT_EQ(InputLine("> "), std::string(100, 'z'));
  // The answer scrolled up once to fit on rows 23-24, and once more for the line end.
  EXPECT_EQ(TextAt(22, 1, 4), "> zz");
  // Prompt and answer are 102 characters, 80 on the first row and 22 on the second; the blank
  // after them shows where the answer ends.
  EXPECT_EQ(TextAt(23, 1, 23), std::string(22, 'z') + " ");
  EXPECT_EQ(CursorRow(), 24);
}

// The two forms of a poll agree: the code, and the text of one character or of character 0 and
// the scan code.
TEST_F(ConsoleTest, PollKeyEventGivesTheCodeOfWhatPollKeyGivesAsText) {
  struct Case {
    keys::KeyCode code;
    std::string text;
  };
  const Case kCases[] = {{'a', "a"},
                         {keys::kEsc, "\x1b"},
                         {keys::kAlpha, "\xe0"},
                         {keys::kUp, {'\0', 72}},
                         {-keys::kEsc, {'\0', 27}},  // Alt+]
                         {keys::kCtrlUp, {'\0', '\x8d'}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    QueueKeys({c.code, c.code});
    EXPECT_EQ(PollKeyEvent().code, c.code);
    EXPECT_EQ(PollKey(), c.text);
  }
  // No key, and a character the program may not take, are no key in either form.
  EXPECT_EQ(PollKeyEvent().code, keys::kNoKey);
  QueueKeys({keys::kNoCharacter, keys::kNoCharacter});
  EXPECT_EQ(PollKeyEvent().code, keys::kNoKey);
  EXPECT_EQ(PollKey(), "");
}

// A paste is no key press: the waits of the menu, the list, the viewer and the help drop it whole,
// also when its end comes in a later read than its start.
TEST_F(ConsoleTest, PollKeyAndWaitKeyDropAPasteWhole) {
  QueuePaste("cq\x1b");
  QueueKeys({'v'});
  EXPECT_EQ(PollKey(), "v");
  QueueKeys({keys::kPasteBegin, 'c'});
  // The paste is still open here, so c is dropped, and the next poll must go on dropping until the
  // end mark before it gives l.
  EXPECT_EQ(PollKey(), "");
  QueueKeys({'q', keys::kEsc, keys::kPasteEnd, 'l'});
  EXPECT_EQ(PollKey(), "l");
  QueuePaste("ab\n");
  QueueKeys({keys::kEsc});
  KeyEvent key = WaitKey();
  EXPECT_EQ(key.code, keys::kEsc);
  EXPECT_FALSE(key.pasted);
  EXPECT_FALSE(InPaste());
}

TEST_F(ConsoleTest, PastedKeysComeMarkedToAWaitThatTakesThem) {
  QueuePaste("ab");
  QueueKeys({'c'});
  QueuePaste("de");
  QueueKeys({'f'});
  std::string got;
  std::string pasted;
  for (int i = 0; i < 5; ++i) {
    KeyEvent key = WaitKey(Paste::kTake);
    got += static_cast<char>(key.code);
    pasted += key.pasted ? 'p' : '-';
    // After b the end mark is still unread, so InPaste stays true until the wait that gives c.
    EXPECT_EQ(InPaste(), key.pasted);
    // The drop must stop at the end of this paste, or the typed f would be lost too.
    if (got.back() == 'd') DropPaste();  // the e goes unread
  }
  EXPECT_EQ(got, "abcdf");
  EXPECT_EQ(pasted, "pp-p-");
  EXPECT_TRUE(TheScript().keys.empty());
}

TEST_F(ConsoleTest, OnePasteRingsTheBellOnceAtMost) {
  QueuePaste("ab");
  QueuePaste("c");
  QueueKeys({'x'});
  // The expected total stays 1 for both a and b, as they belong to one paste.
  for (int beeps_after_key : {1, 1}) {
    WaitKey(Paste::kTake);
    Beep();
    Beep();
    EXPECT_EQ(TheScript().beeps, beeps_after_key);
  }
  WaitKey(Paste::kTake);  // c: a new paste, a new bell
  Beep();
  Beep();
  EXPECT_EQ(TheScript().beeps, 2);
  WaitKey(Paste::kTake);  // x: typed keys beep every time
  Beep();
  Beep();
  EXPECT_EQ(TheScript().beeps, 4);
}

TEST_F(ConsoleTest, InputLineTakesAPasteUpToItsFirstLineEnd) {
  QueuePaste("Fire\nball\ny\n");
  QueueText("y\r");
  EXPECT_EQ(InputLine("? "), "Fire");
  // Had the rest of the paste been kept, ball would have answered this second prompt.
  EXPECT_EQ(InputLine("? "), "y");
  // 300 pasted characters: 255 are taken, the rest refused with one bell.
  QueuePaste(std::string(300, 'z') + "\n");
  EXPECT_EQ(InputLine(""), std::string(255, 'z'));
  EXPECT_EQ(TheScript().beeps, 1);
  // Ctrl+J, a terminal's line end, ends a line as Enter does.
  QueueText("ab\n");
  EXPECT_EQ(InputLine(""), "ab");
}

}  // namespace
}  // namespace velloran::console
