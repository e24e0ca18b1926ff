// InputLine driven by any keys from any cursor position: it must return what a plain model of its
// line editing gives (Backspace, Del, Left, Right, Home, End, Ins, Esc, at most 255 characters,
// outer blanks dropped, quotes taken as written, a comma outside quotes asking again, Enter or
// Ctrl+J ending a line), never more than 255 characters, and leave the cursor hidden in column 1
// of a row of the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/console.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"

using namespace velloran;

namespace {

constexpr size_t kLimit = 255;

void Fail(const char* what) {
  std::fprintf(stderr, "input_line_fuzz: %s\n", what);
  std::abort();
}

// Bytes below 32 stand for these keys (0: the next two bytes give any code); from 32 on they are
// typed characters.
constexpr console::keys::KeyCode kSpecial[32] = {
    0,
    console::keys::kBackspace,
    console::keys::kDel,
    console::keys::kLeft,
    console::keys::kRight,
    console::keys::kHome,
    console::keys::kEnd,
    console::keys::kIns,
    console::keys::kEsc,
    console::keys::kTab,
    console::keys::kUp,
    console::keys::kDown,
    console::keys::kF1,
    console::keys::kEnter,
    1,
    console::keys::kLeft,
    console::keys::kLeft,
    console::keys::kRight,
    console::keys::kHome,
    console::keys::kEnd,
    console::keys::kBackspace,
    console::keys::kDel,
    console::keys::kIns,
    console::keys::kCtrlEnd,
    -45,
    console::keys::kPgUp,
    console::keys::kLeft,
    console::keys::kLeft,
    console::keys::kLeft,
    console::keys::kLeft,
    console::keys::kLeft,
    console::keys::kLeft,
};

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// One typed line, from its keys.
struct LineModel {
  std::string text;
  size_t pos = 0;
  bool insert = false;
  int beeps = 0;

  void Apply(console::keys::KeyCode key) {
    switch (key) {
      case console::keys::kBackspace:
        if (pos > 0) text.erase(--pos, 1);
        return;
      case console::keys::kDel:
        if (pos < text.size()) text.erase(pos, 1);
        return;
      case console::keys::kLeft:
        if (pos > 0) --pos;
        return;
      case console::keys::kRight:
        if (pos < text.size()) ++pos;
        return;
      case console::keys::kHome:
        pos = 0;
        return;
      case console::keys::kEnd:
        pos = text.size();
        return;
      case console::keys::kIns:
        insert = !insert;
        return;
      case console::keys::kEsc:
        text.clear();
        pos = 0;
        return;
      default:
        break;
    }
    if (key < 32) return;
    if (!insert && pos < text.size()) {
      text[pos++] = static_cast<char>(key);
    } else if (text.size() >= kLimit) {
      ++beeps;
    } else {
      text.insert(pos++, 1, static_cast<char>(key));
    }
  }
};

// The value of an answer, or nothing when it must be typed again.
std::optional<std::string> Answer(const std::string& raw) {
  std::string text = Trim(raw);
  if (!text.empty() && text[0] == '"') {
    size_t close = text.find('"', 1);
    if (close == std::string::npos) return text.substr(1);
    if (!Trim(text.substr(close + 1)).empty()) return std::nullopt;
    return text.substr(1, close - 1);
  }
  if (text.find(',') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  console::Script& script = ResetProcessStateForTesting();
  const int row = input.ConsumeIntegralInRange<int>(1, console::kRows);
  const int column = input.ConsumeIntegralInRange<int>(1, console::kColumns);
  console::SetCursor({.row = row, .column = column});
  // Printing into column 80 leaves the cursor waiting there for the next character.
  if (input.ConsumeBool())
    console::PrintText(std::string(static_cast<size_t>(column == 1 ? 80 : 81 - column), 'w'),
                       false);
  std::vector<console::keys::KeyCode> codes;
  while (input.remaining_bytes() > 0) {
    uint8_t b = input.ConsumeIntegral<uint8_t>();
    console::keys::KeyCode code = b >= 32 ? b : kSpecial[b];
    if (code == 0) code = input.ConsumeIntegralInRange<int16_t>(-255, 255);
    if (code != console::keys::kNoKey) codes.push_back(code);
  }
  // Two Enters end it even when the last line had a comma: the empty line after is an answer.
  codes.push_back(console::keys::kEnter);
  codes.push_back(console::keys::kEnter);
  for (console::keys::KeyCode c : codes) script.keys.push_back(c);

  std::optional<std::string> expected;
  int expected_beeps = 0;
  LineModel model;
  for (console::keys::KeyCode c : codes) {
    // Byte 10, a terminal's line end, ends a line as Enter does.
    if (!console::keys::IsEnter(c)) {
      model.Apply(c);
      continue;
    }
    expected_beeps += model.beeps;
    expected = Answer(model.text);
    if (expected) break;
    model = LineModel{};
  }

  std::string line;
  try {
    line = console::InputLine("? ");
  } catch (const console::ScriptExhausted&) {
    Fail("InputLine did not return after the closing Enters");
  }
  const console::Screen& s = console::TheScreen();
  if (line.size() > kLimit) Fail("more than 255 characters");
  if (!expected || line != *expected) Fail("the line differs from what was typed");
  if (script.beeps != expected_beeps) Fail("beeps differ from the characters refused");
  if (s.cursor.row < 1 || s.cursor.row > console::kRows) Fail("cursor row off the screen");
  if (s.cursor.column != 1) Fail("the cursor is not in column 1 after Enter");
  if (s.cursor.shown) Fail("the cursor is shown after the line");
  return 0;
}
