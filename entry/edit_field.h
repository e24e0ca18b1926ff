// The single-line field editor every form field is edited with. The caller puts the cursor where
// the field begins; EditField shows the field in black on light grey, reads keys until one leaves
// the field and returns the text, exactly width characters. The exit code comes back in key_code:
// 1 Esc, 2 F2, 3 Up/Shift+Tab, 4 Down/Tab, 5 PgUp, 6 PgDn, 7 the caller's hot key, and Enter
// (13, or 10: keypad Enter sends a line feed in some terminals) leaves key_code as it came in.
// Pasted keys only type: a pasted line end is Enter, nothing pasted is a command. Afterwards the
// colours are 7 on 0 and the cursor is hidden.
#ifndef VELLORAN_ENTRY_EDIT_FIELD_H_
#define VELLORAN_ENTRY_EDIT_FIELD_H_

#include <cstdint>
#include <string>

namespace velloran::entry {

// The exit codes EditField leaves in key_code (Enter leaves the caller's value as it came in).
enum ExitCode : int16_t {
  kExitEsc = 1,
  kExitF2 = 2,
  kExitPrevious = 3,  // Up, Shift+Tab
  kExitNext = 4,      // Down, Tab
  kExitFirst = 5,     // PgUp
  kExitLast = 6,      // PgDn
  kExitHotKey = 7,    // the caller's hot key
};

// width: cells of the field, at least 1. view_width: cells shown, 0 for all; a value not less
// than width is set to 0. initial_text: cut or filled to width, not changed. allowed: characters
// that may be typed; its outer blanks are removed in place, and empty allows 32-255. help_flag and
// help_file go to ShowHelp on F1. mask: not 0 shows asterisks. key_code: the hot key in, the exit
// code out.
std::string EditField(int16_t& width, int16_t& view_width, const std::string& initial_text,
                      std::string& allowed, int16_t& help_flag, std::string& help_file,
                      int16_t& mask, int16_t& key_code);

// The text of the field as the user last had it: while an edit is in progress, the text typed so
// far; after an edit, the text it ended with, also when Esc then gave back the initial text. A
// form asks with it before it lets Esc throw typing away, and keeps it when the terminal is lost.
const std::string& TypedText();

// For tests (testing/process_state_testing.cc): forgets the last edit, as a fresh run starts
// (no edit in progress, no typed text, the field state as before any edit).
void ResetFieldEditorForTesting();

// Redraws the visible part of the field being edited and places and shapes the cursor.
void DrawField(int16_t& mask, int16_t& cursor, std::string& text, int16_t& view_size);

}  // namespace velloran::entry

#endif  // VELLORAN_ENTRY_EDIT_FIELD_H_
