#include "console/console.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/run_time_error.h"
#include "base/text.h"
#include "console/cells.h"

namespace velloran::console {
namespace {

Backend backend;
bool monochrome = false;

// The paste whose keys are being read, between its kPasteBegin and kPasteEnd.
struct PasteState {
  bool open = false;
  bool dropping = false;  // the rest of it goes unread
  bool beeped = false;    // its one bell has sounded
};
PasteState paste;

// The next key within timeout_ms (kNoKey when none came), with the paste marks acted on: pasted
// keys only when they are taken and their paste is not being dropped.
KeyEvent NextKey(int timeout_ms, Paste take) {
  for (;;) {
    keys::KeyCode key = backend.wait_key(timeout_ms);
    if (key == keys::kPasteBegin) {
      paste = PasteState{.open = true};
    } else if (key == keys::kPasteEnd) {
      paste = PasteState{};
    } else if (key != keys::kNoKey && paste.open && (take == Paste::kDrop || paste.dropping)) {
      paste.dropping = true;
    } else {
      return KeyEvent{key, key != keys::kNoKey && paste.open};
    }
  }
}

constexpr size_t kInputLimit = 255;

void Check(bool ok) {
  if (!ok) throw RunTimeError{kIllegalFunctionCall};
}

void ScrollUp(Screen& s) {
  for (int row = 1; row < kScrollRows; ++row) {
    std::copy(std::begin(s.cells[row]), std::end(s.cells[row]), std::begin(s.cells[row - 1]));
  }
  std::fill(std::begin(s.cells[kScrollRows - 1]), std::end(s.cells[kScrollRows - 1]),
            Cell{' ', s.current_attr()});
}

void NewLine(Screen& s) {
  s.wrap_pending = false;
  s.cursor.column = 1;
  if (s.cursor.row >= kScrollRows) {
    ScrollUp(s);
    s.cursor.row = kScrollRows;
  } else {
    ++s.cursor.row;
  }
}

void PutChar(Screen& s, uint8_t ch) {
  if (s.wrap_pending) NewLine(s);
  s.at(s.cursor.row, s.cursor.column) = Cell{ch, s.current_attr()};
  if (s.cursor.column == kColumns) {
    s.wrap_pending = true;
  } else {
    ++s.cursor.column;
  }
}

int ClampPosition(int value, int last) {
  Check(value >= 0);
  return (value == 0 || value > last) ? last : value;
}

// Splits a typed answer into its value. False means the answer must be typed again: a comma
// outside quotes, or anything but blanks after a closing quote.
bool ParseAnswer(std::string_view raw, std::string& value) {
  std::string text = Trim(raw);
  if (!text.empty() && text[0] == '"') {
    size_t close = text.find('"', 1);
    if (close == std::string::npos) {
      value = text.substr(1);
      return true;
    }
    value = text.substr(1, close - 1);
    return Trim(std::string_view(text).substr(close + 1)).empty();
  }
  if (text.find(',') != std::string::npos) return false;
  value = std::move(text);
  return true;
}

// The line editor behind InputLine: the typed text is shown from (row, column) on, wrapping onto
// the next rows; the window scrolls when the text would run below row 24.
class LineEditor {
 public:
  LineEditor() : s_(TheScreen()), row_(s_.cursor.row), column_(s_.cursor.column) {
    if (s_.wrap_pending) {
      NewLine(s_);
      row_ = s_.cursor.row;
      column_ = s_.cursor.column;
    }
  }

  std::string Run() {
    CursorState saved = s_.cursor;
    for (;;) {
      Show();
      KeyEvent key = WaitKey(Paste::kTake);
      if (keys::IsEnter(key.code)) {
        if (key.pasted) DropPaste();  // a pasted line end ends the line and the paste
        break;
      }
      Apply(key.code);
    }
    pos_ = text_.size();
    PlaceCursor();
    // A line that ends in column 80 goes down from its last cell, as printing does, so no empty
    // row is left below it.
    if (!text_.empty() && pos_ < kInputLimit && s_.cursor.column == 1) {
      pos_ = text_.size() - 1;
      PlaceCursor();
    }
    s_.cursor.shown = false;
    s_.cursor.start_line = saved.start_line;
    s_.cursor.stop_line = saved.stop_line;
    NewLine(s_);
    return text_;
  }

 private:
  void Apply(keys::KeyCode key) {
    switch (key) {
      case keys::kBackspace:
        if (pos_ > 0) text_.erase(--pos_, 1);
        return;
      case keys::kDel:
        if (pos_ < text_.size()) text_.erase(pos_, 1);
        return;
      case keys::kLeft:
        if (pos_ > 0) --pos_;
        return;
      case keys::kRight:
        if (pos_ < text_.size()) ++pos_;
        return;
      case keys::kHome:
        pos_ = 0;
        return;
      case keys::kEnd:
        pos_ = text_.size();
        return;
      case keys::kIns:
        insert_ = !insert_;
        return;
      case keys::kEsc:
        text_.clear();
        pos_ = 0;
        return;
      default:
        break;
    }
    if (key < 32) return;
    char ch = static_cast<char>(key);
    if (!insert_ && pos_ < text_.size()) {
      text_[pos_++] = ch;
    } else if (text_.size() >= kInputLimit) {
      Beep();
    } else {
      text_.insert(pos_++, 1, ch);
    }
  }

  // How many cells the text's cell `offset` lies after column 1 of the text's first row.
  size_t FromRowStart(size_t offset) const { return static_cast<size_t>(column_ - 1) + offset; }

  // Scrolls the window until a cell `offset` cells after the start is on row 24 or above.
  void MakeRoom(size_t offset) {
    for (;;) {
      int end_row = row_ + static_cast<int>(FromRowStart(offset) / kColumns);
      if (end_row <= kScrollRows || row_ <= 1 || row_ > kScrollRows) return;
      ScrollUp(s_);
      --row_;
    }
  }

  void Show() {
    MakeRoom(std::max(text_.size(), shown_));
    uint8_t attr = s_.current_attr();
    for (size_t i = 0; i < std::max(text_.size(), shown_); ++i) {
      int r = row_ + static_cast<int>(FromRowStart(i) / kColumns);
      int c = static_cast<int>(FromRowStart(i) % kColumns) + 1;
      if (r > kRows) break;
      s_.at(r, c) = Cell{static_cast<uint8_t>(i < text_.size() ? text_[i] : ' '), attr};
    }
    shown_ = text_.size();
    PlaceCursor();
    s_.cursor.shown = true;
    // Underline while overwriting, a block while inserting.
    s_.cursor.start_line = insert_ ? kInsertCursorStart : kUnderlineCursorStart;
    s_.cursor.stop_line = kCursorStop;
  }

  void PlaceCursor() {
    size_t cell = std::min(pos_, kInputLimit - 1);
    MakeRoom(cell);
    int r = row_ + static_cast<int>(FromRowStart(cell) / kColumns);
    s_.cursor.row = std::min(r, kRows);
    s_.cursor.column = static_cast<int>(FromRowStart(cell) % kColumns) + 1;
    s_.wrap_pending = false;
  }

  Screen& s_;
  int row_;
  int column_;
  std::string text_;
  size_t pos_ = 0;
  size_t shown_ = 0;  // cells the last Show drew
  bool insert_ = false;
};

}  // namespace

void InstallBackend(Backend b) {
  backend = std::move(b);
  paste = PasteState{};
}

void ClearScreen() {
  Screen& s = TheScreen();
  for (auto& row : s.cells) std::fill(std::begin(row), std::end(row), Cell{' ', s.current_attr()});
  s.cursor.row = 1;
  s.cursor.column = 1;
  s.wrap_pending = false;
}

void PrintText(std::string_view text, bool line_end) {
  Screen& s = TheScreen();
  if (!text.empty()) {
    int room = s.wrap_pending ? 0 : kColumns - s.cursor.column + 1;
    if (static_cast<int>(text.size()) > room && (s.cursor.column != 1 || s.wrap_pending)) {
      NewLine(s);
    }
    for (char ch : text) PutChar(s, static_cast<uint8_t>(ch));
  }
  if (line_end) NewLine(s);
}

void SetColors(int foreground, int background) {
  Check(foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7);
  Screen& s = TheScreen();
  s.foreground = foreground;
  s.background = background;
}

int CursorColumn() { return TheScreen().cursor.column; }
int CursorRow() { return TheScreen().cursor.row; }

void SetCursor(const CursorArgs& args) {
  auto in = [](const std::optional<int>& v, int low, int high) {
    return !v || (*v >= low && *v <= high);
  };
  Check(in(args.row, 1, kRows) && in(args.column, 1, kColumns) && in(args.start_line, 0, 31) &&
        in(args.stop_line, 0, 31));
  CursorState& c = TheScreen().cursor;
  if (args.row || args.column) TheScreen().wrap_pending = false;
  if (args.row) c.row = *args.row;
  if (args.column) c.column = *args.column;
  if (args.shown) c.shown = *args.shown;
  if (args.start_line) {
    c.start_line = *args.start_line;
    c.stop_line = args.stop_line.value_or(*args.start_line);
  } else if (args.stop_line) {
    c.stop_line = *args.stop_line;
  }
}

void PutText(int row, int column, std::string_view text, int attribute) {
  Check(attribute >= 0 && attribute <= 255);
  row = ClampPosition(row, kRows);
  column = ClampPosition(column, kColumns);
  Screen& s = TheScreen();
  for (char ch : text) {
    if (row > kRows) break;
    s.at(row, column) = Cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(attribute)};
    if (++column > kColumns) {
      column = 1;
      ++row;
    }
  }
}

KeyEvent PollKeyEvent() {
  KeyEvent key = NextKey(kPollTickMs, Paste::kDrop);
  // Only PC keys are polled: a character the program may not take is no key here.
  if (key.code < -255) key.code = keys::kNoKey;
  return key;
}

std::string PollKey() {
  keys::KeyCode key = PollKeyEvent().code;
  if (key == keys::kNoKey) return "";
  if (key > 0) return std::string(1, static_cast<char>(key));
  return std::string{'\0', static_cast<char>(-key)};
}

std::string PollUntilKey() {
  std::string key;
  while ((key = PollKey()).empty()) {
  }
  return key;
}

KeyEvent WaitKey(Paste take) {
  for (;;) {
    KeyEvent key = NextKey(-1, take);
    if (key.code != keys::kNoKey) return key;
  }
}

bool InPaste() { return paste.open; }

void DropPaste() {
  if (paste.open) paste.dropping = true;
}

std::string InputLine(std::string_view prompt) {
  for (;;) {
    PrintText(prompt, false);
    std::string value;
    if (ParseAnswer(LineEditor().Run(), value)) return value;
    PrintText("Redo from start", true);
  }
}

void Beep() {
  if (paste.open) {
    if (paste.beeped) return;
    paste.beeped = true;
  }
  if (backend.beep) backend.beep();
}

bool MonochromeDisplay() { return monochrome; }
void SetMonochromeDisplay(bool value) { monochrome = value; }

}  // namespace velloran::console
