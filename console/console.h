// The text console every screen of the program is drawn with: clearing, printing with wrap and
// scrolling, direct writes of text with an attribute, the cursor, the colours, key polling, line
// input and the bell. All of it works on the screen model (console/cells.h); a backend shows the
// model and supplies keys: the real terminal, or the scripted console of the tests.
// Out-of-range positions, colours and scan lines throw RunTimeError{5}.
#ifndef VELLORAN_CONSOLE_CONSOLE_H_
#define VELLORAN_CONSOLE_CONSOLE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_codes.h"

namespace velloran::console {

// What shows the screen and supplies keys. wait_key first brings the display up to date with the
// screen model, then waits up to timeout_ms (negative: without limit) for one key and returns its
// key code, or kNoKey when none came. A timeout is the most a poll may wait, not a clock it must
// keep: the real terminal, which has nothing to do between events, sleeps until a key or a signal
// (a resize, a continue) and gives kNoKey only after a signal; the scripted console of the tests
// gives kNoKey when its script has no key ready. beep sounds the bell in order with the display.
struct Backend {
  std::function<keys::KeyCode(int timeout_ms)> wait_key;
  std::function<void()> beep;
};
void InstallBackend(Backend backend);

// The most PollKey asks its backend to wait for a key before it reports that none came (the real
// terminal waits for an event instead, and never wakes by the clock).
inline constexpr int kPollTickMs = 100;

// All cells blank in the current colours; cursor at row 1, column 1.
void ClearScreen();

// Writes text at the cursor in the current colours. A text that does not fit in the rest of the
// row starts on the next row unless the cursor is in column 1; after column 80 the cursor waits
// for the next character. line_end moves to column 1 of the next row. Going down from row 24 or 25
// scrolls rows 1-24 up. No byte is interpreted as a control: every byte is a glyph.
void PrintText(std::string_view text, bool line_end);

// Current colours: foreground 0-15, background 0-7.
void SetColors(int foreground, int background);

// The cursor's column, 1-80.
int CursorColumn();
int CursorRow();

// Every argument optional; omitted ones keep their value. A start line without a stop line sets
// the stop line to the start line.
struct CursorArgs {
  std::optional<int> row;     // 1-25
  std::optional<int> column;  // 1-80
  std::optional<bool> shown;
  std::optional<int> start_line;  // 0-31
  std::optional<int> stop_line;   // 0-31
};
void SetCursor(const CursorArgs& args);

// Stores the bytes of text from row and column on with the attribute (0-255), continuing on the
// next row after column 80 and stopping at the end of the screen. Row or column 0, or beyond the
// screen, means the last one. The cursor and the current colours stay.
void PutText(int row, int column, std::string_view text, int attribute);

// Brings the display up to date, then waits for a key: "" when the wait ended without one (a
// resize on the real terminal; at most kPollTickMs on a backend that keeps a clock), else one
// character, or character 0 followed by the scan code for a key without a character. A paste is
// ignored whole: it is no key press.
std::string PollKey();

// Calls PollKey until it gives a key, and returns that key: the wait of the menu and the error
// trap, and every wait whose key is thrown away.
std::string PollUntilKey();

// Whether a wait takes the keys of a paste or drops the paste whole.
enum class Paste { kDrop, kTake };

// A key as a wait gives it. A pasted key is only ever a character, kEnter for a line end or
// kNoCharacter (console/keys.h), never a command: whoever reads it lets it type and nothing else.
struct KeyEvent {
  keys::KeyCode code = keys::kNoKey;
  bool pasted = false;
};

// PollKey's poll for a caller that acts on keys rather than on their text: the key's code
// (console/key_codes.h), kNoKey when none came. A paste is ignored whole here too, so the key is
// never a pasted one.
KeyEvent PollKeyEvent();

// Waits for the next key (without limit). With Paste::kTake the keys of a paste come too, marked
// as pasted; with Paste::kDrop a paste is dropped whole.
KeyEvent WaitKey(Paste paste = Paste::kDrop);

// Whether the last key a wait gave came from a paste whose end has not been read yet.
bool InPaste();

// Drops the rest of the paste the last key came from, however much of it is still to come.
void DropPaste();

// Prints the prompt, then reads one line with echo and a visible underline cursor. Backspace, Del,
// Left, Right, Home, End, Ins and Esc (erase all) edit; past 255 characters keys beep. Enter (or
// byte 10, keys::IsEnter) moves to column 1 of the next row. Pasted text is typed; a
// line end in it ends the line, and the rest of that paste is dropped. The result has its outer
// blanks dropped; text in double quotes is taken as written. A comma outside quotes prints "Redo
// from start" and asks again.
std::string InputLine(std::string_view prompt);

// The bell. While the keys of one paste are handled it sounds once at most, however many of them
// are refused.
void Beep();

// Whether the display shows only monochrome (NO_COLOR, or a terminal without colours). Set by the
// terminal at start-up; the adapter probe reports it.
bool MonochromeDisplay();
void SetMonochromeDisplay(bool monochrome);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_CONSOLE_H_
