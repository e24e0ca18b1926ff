#include "entry/edit_field.h"

#include <algorithm>
#include <cassert>

#include "base/text.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/kits/help.h"
#include "console/kits/kit.h"
#include "screen/video_info.h"

namespace velloran::entry {
namespace {

namespace keys = console::keys;

// The state of the one edit in progress, shared by EditField and DrawField and set afresh at the
// start of every edit.
struct EditState {
  std::string text;        // always exactly width characters
  int16_t cursor = 1;      // the cell under the cursor, 1 to width
  int16_t insert = 0;      // -1 inserting, 0 overwriting
  int16_t restricted = 0;  // -1 when only the allowed characters may be typed
  int16_t normal_start = 11;
  int16_t normal_stop = 12;
  int16_t insert_start = 1;
  int16_t current_start = 11;  // normal_start while overwriting, insert_start while inserting
  int row = 1;
  int start_column = 1;
  int16_t view_size = 1;
  int16_t view_first = 1;
  int16_t view_last = 1;
};

EditState state;

// Where the field's cell `cell` (1 to width) is in its text.
size_t IndexOf(int cell) { return static_cast<size_t>(cell - 1); }
std::string typed_text;  // what the last edit ended with, before Esc took it back
bool editing = false;

// What the field shows: the text, or asterisks over every cell up to the last non-blank or the
// cell before the cursor, so the length of a masked entry still shows while it is typed.
std::string DisplayText(int16_t mask, int16_t cursor, const std::string& text) {
  if (mask == 0) return text;
  size_t n = std::max(TrimRight(text).size(), static_cast<size_t>(std::max(cursor - 1, 0)));
  n = std::min(n, text.size());
  return std::string(n, '*') + std::string(text.size() - n, ' ');
}

// Writes cells of the field in the current colours from the start column on, cursor hidden.
void WriteField(const std::string& visible) {
  console::SetCursor({.column = state.start_column, .shown = false});
  console::PutText(state.row, state.start_column, visible, console::TheScreen().current_attr());
}

bool Typeable(keys::KeyCode key, const std::string& allowed) {
  if (state.restricted == 0) return true;
  return allowed.find(static_cast<char>(static_cast<uint8_t>(key))) != std::string::npos;
}

void Type(keys::KeyCode key) {
  char ch = static_cast<char>(static_cast<uint8_t>(key));
  size_t at = IndexOf(state.cursor);
  if (state.insert != 0) {
    state.text.insert(at, 1, ch);
    state.text.pop_back();
  } else {
    state.text[at] = ch;
  }
  if (state.cursor < static_cast<int16_t>(state.text.size())) ++state.cursor;
}

// The exit code a key ends the edit with, or 0 when it edits (or is refused) instead.
int16_t ExitCodeOf(keys::KeyCode key) {
  switch (key) {
    case keys::kEsc:
      return kExitEsc;
    case keys::kF2:
      return kExitF2;
    case keys::kUp:
    case keys::kShiftTab:
      return kExitPrevious;
    case keys::kDown:
    case keys::kTab:
      return kExitNext;
    case keys::kPgUp:
      return kExitFirst;
    case keys::kPgDn:
      return kExitLast;
    default:
      return 0;
  }
}

// Acts on a key that does not end the edit.
void Edit(keys::KeyCode key, const std::string& allowed, int16_t help_flag,
          std::string& help_file) {
  std::string& text = state.text;
  const int16_t width = static_cast<int16_t>(text.size());
  int16_t& cursor = state.cursor;
  switch (key) {
    case keys::kCtrlEnd:
      std::fill(text.begin() + (cursor - 1), text.end(), ' ');
      return;
    case keys::kDel:
      text.erase(IndexOf(cursor), 1);
      text.push_back(' ');
      return;
    case keys::kIns:
      state.insert = state.insert != 0 ? 0 : -1;
      state.current_start = state.insert != 0 ? state.insert_start : state.normal_start;
      return;
    case keys::kEnd:
      // The last cell when it holds a character; else just after the last character.
      cursor = width;
      if (text[IndexOf(width)] == ' ') {
        while (cursor > 1 && text[IndexOf(cursor - 1)] == ' ') --cursor;
      }
      return;
    case keys::kRight:
      if (cursor < width) ++cursor;
      return;
    case keys::kLeft:
      if (cursor > 1) --cursor;
      return;
    case keys::kHome:
      cursor = 1;
      return;
    case keys::kF1:
    case keys::kShiftF1:  // for terminals that keep F1 for their own help
      console::ShowHelp(0, "", help_flag, help_file);
      return;
    case keys::kBackspace:
      if (cursor > 1) {
        --cursor;
        text[IndexOf(cursor)] = ' ';
      } else {
        console::Beep();
      }
      return;
    default:
      break;
  }
  if (key >= 32 && key <= 255 && Typeable(key, allowed)) {
    Type(key);
  } else {
    console::Beep();
  }
}

}  // namespace

void DrawField(int16_t& mask, int16_t& cursor, std::string& text, int16_t& view_size) {
  // The view moves only as far as it must to bring the cursor back into sight.
  if (cursor < state.view_first) {
    state.view_first = cursor;
    state.view_last = static_cast<int16_t>(cursor + view_size - 1);
  } else if (cursor > state.view_last) {
    state.view_last = cursor;
    state.view_first = static_cast<int16_t>(cursor - view_size + 1);
  }
  std::string shown = DisplayText(mask, cursor, text)
                          .substr(IndexOf(state.view_first), static_cast<size_t>(view_size));
  WriteField(shown);
  console::SetCursor({.column = state.start_column + (cursor - state.view_first),
                      .shown = true,
                      .start_line = state.current_start,
                      .stop_line = state.normal_stop});
}

std::string EditField(int16_t& width, int16_t& view_width, const std::string& initial_text,
                      std::string& allowed, int16_t& help_flag, std::string& help_file,
                      int16_t& mask, int16_t& key_code) {
  assert(width >= 1 && view_width >= 0);
  state = EditState{};
  state.text = FitToWidth(initial_text, static_cast<size_t>(width));
  editing = true;

  allowed = Trim(allowed);
  state.restricted = allowed.empty() ? 0 : -1;

  int16_t colour = 0;
  int16_t mode = 0;
  int16_t memory = 0;
  screen::GetVideoInfo(colour, mode, memory);
  screen::CursorShape normal = screen::NormalCursor(mode);
  state.normal_start = static_cast<int16_t>(normal.start_line);
  state.normal_stop = static_cast<int16_t>(normal.stop_line);
  state.insert_start = static_cast<int16_t>(screen::InsertCursor(mode).start_line);
  state.current_start = state.normal_start;

  state.cursor = 1;
  state.insert = 0;
  if (view_width != 0 && view_width >= width) view_width = 0;
  state.view_first = 1;
  state.view_size = view_width != 0 ? view_width : width;
  state.view_last = state.view_size;
  state.row = console::CursorRow();
  state.start_column = console::CursorColumn();
  assert(state.start_column + state.view_size - 1 <= console::kColumns);

  console::SetColors(0, 7);
  WriteField(
      DisplayText(mask, state.cursor, state.text).substr(0, static_cast<size_t>(state.view_size)));
  // The cursor keeps the shape it came with until the first key has been handled.
  console::SetCursor({.column = state.start_column, .shown = true});

  for (;;) {
    console::KeyEvent event = console::ReadKey();
    keys::KeyCode key = event.code;
    bool done = true;
    if (event.pasted) {
      // Pasted text only types: its line ends are Enter, and nothing in it is a command.
      if (!keys::IsEnter(key)) {
        if (key >= 32 && key <= 255) {
          Edit(key, allowed, help_flag, help_file);
        } else {
          console::Beep();
        }
        done = false;
      }
    } else if (key == key_code) {
      key_code = kExitHotKey;
    } else if (int16_t exit_code = ExitCodeOf(key); exit_code != 0) {
      key_code = exit_code;
    } else if (!keys::IsEnter(key)) {  // byte 10 too: keypad Enter sends it in some terminals
      Edit(key, allowed, help_flag, help_file);
      done = false;
    }
    DrawField(mask, state.cursor, state.text, state.view_size);
    if (done) break;
  }

  typed_text = state.text;
  editing = false;
  if (key_code == kExitEsc) state.text = FitToWidth(initial_text, static_cast<size_t>(width));
  state.cursor = 1;
  DrawField(mask, state.cursor, state.text, state.view_size);
  console::SetCursor({.column = state.start_column,
                      .shown = false,
                      .start_line = state.normal_start,
                      .stop_line = state.normal_stop});
  console::SetColors(7, 0);
  return state.text;
}

const std::string& TypedText() { return editing ? state.text : typed_text; }

void ResetFieldEditorForTesting() {
  state = EditState{};
  typed_text.clear();
  editing = false;
}

}  // namespace velloran::entry
