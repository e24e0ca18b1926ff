// The single-line field editor every form field is edited with. The caller puts the cursor where
// the field begins; EditField shows the field in black on light grey, reads keys until one leaves
// the field and returns the text, exactly width characters, and how the field was left: Esc, F2,
// Up/Shift+Tab, Down/Tab, PgUp, PgDn, the caller's hot key, or Enter (13, or 10: keypad Enter
// sends a line feed in some terminals).
// Pasted keys only type: a pasted line end is Enter, nothing pasted is a command. Afterwards the
// colours are 7 on 0 and the cursor is hidden.
#ifndef VELLORAN_ENTRY_EDIT_FIELD_H_
#define VELLORAN_ENTRY_EDIT_FIELD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "console/key_codes.h"

namespace velloran::entry {

// One field to edit. The defaults are a field that allows every character, has no help of its own
// (F1 offers every topic), shows its text and has no hot key.
struct FieldSpec {
  int width = 1;               // cells of the field, at least 1
  int view_width = 0;          // cells shown; 0, or not less than width, shows the whole field
  std::string_view text;       // what the field starts with, cut or filled to the width
  std::string_view allowed;    // what may be typed, outer blanks ignored; empty: codes 32-255
  bool help = false;           // F1 opens help_file (1 to 8 characters) rather than the list
  std::string_view help_file;  // a help file's name without ".HLP"
  bool mask = false;           // asterisks in place of the text
  console::keys::KeyCode hot_key = console::keys::kNoKey;  // ends the edit before any other meaning
};

// How the user left the field. The values are the classic exit codes below, but for Enter's 0 (the
// classic form leaves the hot key's code for Enter).
enum class FieldEnd : int16_t {
  kEnter = 0,  // Enter or byte 10
  kEsc = 1,    // the text is what the field started with
  kF2 = 2,
  kPrevious = 3,  // Up, Shift+Tab
  kNext = 4,      // Down, Tab
  kFirst = 5,     // PgUp
  kLast = 6,      // PgDn
  kHotKey = 7,
};

struct FieldResult {
  std::string text;  // exactly width characters, trailing blanks included
  FieldEnd end = FieldEnd::kEnter;
};

// Edits the field whose first cell is under the cursor.
FieldResult EditField(const FieldSpec& field);

// The exit codes the eight-argument EditField leaves in key_code (Enter leaves the caller's value
// as it came in).
enum ExitCode : int16_t {
  kExitEsc = 1,
  kExitF2 = 2,
  kExitPrevious = 3,  // Up, Shift+Tab
  kExitNext = 4,      // Down, Tab
  kExitFirst = 5,     // PgUp
  kExitLast = 6,      // PgDn
  kExitHotKey = 7,    // the caller's hot key
};

// The field editor in its classic shape, every argument by reference and -1/0 for true and false;
// the program's own forms use the FieldSpec form above, which edits alike. width: cells of the
// field, at least 1. view_width: cells shown, 0 for all; a value not less than width is set to 0.
// initial_text: cut or filled to width, not changed. allowed: characters that may be typed; its
// outer blanks are removed in place, and empty allows 32-255. help_flag and help_file go to
// ShowHelp on F1. mask: not 0 shows asterisks. key_code: the hot key in, the exit code out; a
// code of 1 that Enter leaves there gives the initial text back, as Esc does.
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

// Redraws the visible part of the field being edited, moving the view only as far as the cursor
// cell needs, and places and shapes the cursor.
void DrawField(int16_t mask, int16_t cursor, const std::string& text, int16_t view_size);

}  // namespace velloran::entry

#endif  // VELLORAN_ENTRY_EDIT_FIELD_H_
