#include "entry/edit_field.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
std::string DisplayText(bool mask, int16_t cursor, const std::string& text) {
  if (!mask) return text;
  size_t n = std::max(TrimRight(text).size(), static_cast<size_t>(std::max(cursor - 1, 0)));
  n = std::min(n, text.size());
  return std::string(n, '*') + std::string(text.size() - n, ' ');
}

// Writes cells of the field in the current colours from the start column on, cursor hidden.
void WriteField(const std::string& visible) {
  console::SetCursor({.column = state.start_column, .shown = false});
  console::PutText(state.row, state.start_column, visible, console::TheScreen().current_attr());
}

bool Typeable(keys::KeyCode key, std::string_view allowed) {
  if (state.restricted == 0) return true;
  return allowed.find(static_cast<char>(static_cast<uint8_t>(key))) != std::string_view::npos;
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

// How a key ends the edit, or nothing when it edits (or is refused) instead.
std::optional<FieldEnd> EndOf(keys::KeyCode key) {
  switch (key) {
    case keys::kEsc:
      return FieldEnd::kEsc;
    case keys::kF2:
      return FieldEnd::kF2;
    case keys::kUp:
    case keys::kShiftTab:
      return FieldEnd::kPrevious;
    case keys::kDown:
    case keys::kTab:
      return FieldEnd::kNext;
    case keys::kPgUp:
      return FieldEnd::kFirst;
    case keys::kPgDn:
      return FieldEnd::kLast;
    default:
      return std::nullopt;
  }
}

// Acts on a key that does not end the edit.
void Edit(keys::KeyCode key, std::string_view allowed, const FieldSpec& field) {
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
    {
      std::string help_file(field.help_file);
      console::ShowHelp(0, "", field.help ? -1 : 0, help_file);
    }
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

// The edit itself. gives_back_on_enter: Enter, too, ends with the start text, as the classic
// shape does for a hot key of 1 (its exit code then cannot be told from Esc's).
FieldResult RunEdit(const FieldSpec& field, bool gives_back_on_enter) {
  assert(field.width >= 1 && field.view_width >= 0);
  const size_t width = static_cast<size_t>(field.width);
  state = EditState{};
  state.text = FitToWidth(field.text, width);
  editing = true;

  const std::string allowed = Trim(field.allowed);
  state.restricted = allowed.empty() ? 0 : -1;

  const screen::VideoInfo video = screen::ReadVideoInfo();
  screen::CursorShape normal = screen::NormalCursor(video.mode);
  state.normal_start = static_cast<int16_t>(normal.start_line);
  state.normal_stop = static_cast<int16_t>(normal.stop_line);
  state.insert_start = static_cast<int16_t>(screen::InsertCursor(video.mode).start_line);
  state.current_start = state.normal_start;

  state.cursor = 1;
  state.insert = 0;
  const int view_width = field.view_width >= field.width ? 0 : field.view_width;
  state.view_first = 1;
  state.view_size = static_cast<int16_t>(view_width != 0 ? view_width : field.width);
  state.view_last = state.view_size;
  state.row = console::CursorRow();
  state.start_column = console::CursorColumn();
  assert(state.start_column + state.view_size - 1 <= console::kColumns);
  const int16_t mask = field.mask ? -1 : 0;

  console::SetColors(0, 7);
  WriteField(DisplayText(field.mask, state.cursor, state.text)
                 .substr(0, static_cast<size_t>(state.view_size)));
  // The cursor keeps the shape it came with until the first key has been handled.
  console::SetCursor({.column = state.start_column, .shown = true});

  FieldEnd end = FieldEnd::kEnter;
  for (;;) {
    console::KeyEvent event = console::ReadKey();
    keys::KeyCode key = event.code;
    bool done = true;
    if (event.pasted) {
      // Pasted text only types: its line ends are Enter, and nothing in it is a command.
      if (!keys::IsEnter(key)) {
        if (key >= 32 && key <= 255) {
          Edit(key, allowed, field);
        } else {
          console::Beep();
        }
        done = false;
      }
    } else if (key == field.hot_key) {
      end = FieldEnd::kHotKey;
    } else if (std::optional<FieldEnd> leaves = EndOf(key)) {
      end = *leaves;
    } else if (!keys::IsEnter(key)) {  // byte 10 too: keypad Enter sends it in some terminals
      Edit(key, allowed, field);
      done = false;
    }
    DrawField(mask, state.cursor, state.text, state.view_size);
    if (done) break;
  }

  typed_text = state.text;
  editing = false;
  if (end == FieldEnd::kEsc || (end == FieldEnd::kEnter && gives_back_on_enter)) {
    state.text = FitToWidth(field.text, width);
  }
  state.cursor = 1;
  DrawField(mask, state.cursor, state.text, state.view_size);
  console::SetCursor({.column = state.start_column,
                      .shown = false,
                      .start_line = state.normal_start,
                      .stop_line = state.normal_stop});
  console::SetColors(7, 0);
  return FieldResult{.text = state.text, .end = end};
}

// The classic exit code of an end; Enter leaves the hot key's code.
int16_t ExitCodeOf(FieldEnd end, int16_t hot_key) {
  static_assert(static_cast<int16_t>(FieldEnd::kEsc) == kExitEsc &&
                static_cast<int16_t>(FieldEnd::kF2) == kExitF2 &&
                static_cast<int16_t>(FieldEnd::kPrevious) == kExitPrevious &&
                static_cast<int16_t>(FieldEnd::kNext) == kExitNext &&
                static_cast<int16_t>(FieldEnd::kFirst) == kExitFirst &&
                static_cast<int16_t>(FieldEnd::kLast) == kExitLast &&
                static_cast<int16_t>(FieldEnd::kHotKey) == kExitHotKey);
  return end == FieldEnd::kEnter ? hot_key : static_cast<int16_t>(end);
}

}  // namespace

void DrawField(int16_t mask, int16_t cursor, const std::string& text, int16_t view_size) {
  // The view moves only as far as it must to bring the cursor back into sight.
  if (cursor < state.view_first) {
    state.view_first = cursor;
    state.view_last = static_cast<int16_t>(cursor + view_size - 1);
  } else if (cursor > state.view_last) {
    state.view_last = cursor;
    state.view_first = static_cast<int16_t>(cursor - view_size + 1);
  }
  std::string shown = DisplayText(mask != 0, cursor, text)
                          .substr(IndexOf(state.view_first), static_cast<size_t>(view_size));
  WriteField(shown);
  console::SetCursor({.column = state.start_column + (cursor - state.view_first),
                      .shown = true,
                      .start_line = state.current_start,
                      .stop_line = state.normal_stop});
}

FieldResult EditField(const FieldSpec& field) { return RunEdit(field, false); }

std::string EditField(int16_t& width, int16_t& view_width, const std::string& initial_text,
                      std::string& allowed, int16_t& help_flag, std::string& help_file,
                      int16_t& mask, int16_t& key_code) {
  allowed = Trim(allowed);
  if (view_width != 0 && view_width >= width) view_width = 0;
  FieldResult result = RunEdit(FieldSpec{.width = width,
                                         .view_width = view_width,
                                         .text = initial_text,
                                         .allowed = allowed,
                                         .help = help_flag != 0,
                                         .help_file = help_file,
                                         .mask = mask != 0,
                                         .hot_key = key_code},
                               key_code == kExitEsc);
  key_code = ExitCodeOf(result.end, key_code);
  return std::move(result.text);
}

const std::string& TypedText() { return editing ? state.text : typed_text; }

void ResetFieldEditorForTesting() {
  state = EditState{};
  typed_text.clear();
  editing = false;
}

}  // namespace velloran::entry
