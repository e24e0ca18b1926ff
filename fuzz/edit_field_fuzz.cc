// EditField driven by any keys, with width, view width, start text, allowed characters, mask, hot
// key, position, colours and display adapter taken from the input. At every key the cursor must be
// on one of the field's visible cells of its row (or hidden inside the help window), the field's
// cells black on light grey and every other cell as it was; afterwards the text has exactly the
// field's width, Esc gives the start text back, the field shows the text from its start, the
// cursor is hidden on the field's first cell with its normal shape, and the colours are 7 on 0.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/kits/kit.h"
#include "console/scripted_console_testing.h"
#include "entry/edit_field.h"
#include "fuzz/work_folder_testing.h"
#include "testing/process_state_testing.h"

using namespace velloran;
using console::Screen;

namespace {

constexpr int kFieldAttr = 7 * 16 + 0;  // black on light grey

using velloran::fuzz::Fail;

// A help folder of this process's own, so that F1 opens a real window and must restore the
// screen; removed at exit.
struct HelpFolder {
  velloran::fuzz::WorkFolder folder{"edit_field_fuzz"};
  std::string& path = folder.path;
  HelpFolder() {
    std::ofstream(path + "/FORM.HLP") << "The form\r\nLine one\r\n\tTabbed\r\n";
    std::ofstream(path + "/KEYS.HLP") << "Keys\r\nUp and Down move.\r\n";
    ::setenv("HELP", path.c_str(), 1);
  }
};

// The keys a byte below 32 stands for: the editing keys, the keys that end the edit, F1, and
// keys that mean nothing in a field. Bytes from 32 on are typed characters.
constexpr console::keys::KeyCode kSpecial[32] = {
    console::keys::kCtrlEnd,
    console::keys::kDel,
    console::keys::kIns,
    console::keys::kEnd,
    console::keys::kRight,
    console::keys::kLeft,
    console::keys::kHome,
    console::keys::kF1,
    console::keys::kBackspace,
    console::keys::kTab,
    console::keys::kEnter,
    console::keys::kEsc,
    console::keys::kUp,
    console::keys::kDown,
    console::keys::kPgUp,
    console::keys::kPgDn,
    console::keys::kShiftTab,
    console::keys::kF2,
    console::keys::kF3,
    1,
    127,
    -45,
    console::keys::kCtrlLeft,
    console::keys::kPasteEnd,
    console::keys::kLeft,
    console::keys::kShiftF1,
    console::keys::kPasteBegin,
    console::keys::kIns,
    console::keys::kDel,
    console::keys::kHome,
    console::keys::kEnd,
    0,  // 0: the next two bytes give any code, -255 to 255
};

struct Field {
  int row;
  int column;
  int view_size;
  int normal_start;
  int normal_stop;
  Screen before;  // the screen as it was when EditField was called
  bool first_key = true;
  bool in_help = false;
  int initial_start, initial_stop;
};

Field field;
std::deque<console::keys::KeyCode> queue;

bool OnField(const console::CursorState& c) {
  return c.row == field.row && c.column >= field.column &&
         c.column < field.column + field.view_size;
}

// Every cell off the field as it was; the field's cells black on light grey. Whole rows are
// compared at once: this runs at every key.
void CheckCells(const Screen& s) {
  for (int r = 1; r <= console::kRows; ++r) {
    if (r != field.row) {
      if (std::memcmp(s.cells[r - 1], field.before.cells[r - 1], sizeof s.cells[r - 1]) != 0) {
        Fail("a cell outside the field changed");
      }
      continue;
    }
    for (int c = 1; c <= console::kColumns; ++c) {
      bool in_field = c >= field.column && c < field.column + field.view_size;
      if (in_field) {
        if (s.at(r, c).attr != kFieldAttr) Fail("a field cell not black on light grey");
      } else if (s.at(r, c) != field.before.at(r, c)) {
        Fail("a cell outside the field changed");
      }
    }
  }
}

console::keys::KeyCode Wait(int) {
  const Screen& s = console::TheScreen();
  if (s.cursor.shown && OnField(s.cursor)) {
    field.in_help = false;
    CheckCells(s);
    if (field.first_key) {
      if (s.cursor.start_line != field.initial_start || s.cursor.stop_line != field.initial_stop) {
        Fail("the cursor's shape changed before the first key");
      }
    } else if ((s.cursor.start_line != field.normal_start && s.cursor.start_line != 1) ||
               s.cursor.stop_line != field.normal_stop) {
      Fail("the cursor is neither the normal nor the insert cursor");
    }
  } else if (!(field.in_help && !s.cursor.shown)) {
    Fail("waiting for a key with the cursor off the field");
  }
  if (queue.empty()) throw console::ScriptExhausted{};
  console::keys::KeyCode key = queue.front();
  queue.pop_front();
  // F1 or Shift+F1 on the field opens the help, which waits with the cursor hidden.
  if ((key == console::keys::kF1 || key == console::keys::kShiftF1) && s.cursor.shown) {
    field.in_help = true;
  }
  // A paste's marks are read before the key after them, which is still the first one handled.
  if (key != console::keys::kPasteBegin && key != console::keys::kPasteEnd) field.first_key = false;
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HelpFolder help;
  FuzzedDataProvider input(data, size);

  ResetProcessStateForTesting();
  console::InstallBackend({Wait, [] {}});
  const uint16_t adapter = input.ConsumeIntegral<uint16_t>();
  console::SetAdapterProbeForTesting([adapter] { return adapter; });

  int16_t width = input.ConsumeIntegralInRange<int16_t>(1, 70);
  int16_t view_width = input.ConsumeIntegralInRange<int16_t>(0, 75);
  const int16_t view_width_in = view_width;
  const int view_size = view_width != 0 && view_width < width ? view_width : width;
  const int row = input.ConsumeIntegralInRange<int>(1, console::kRows);
  const int column = input.ConsumeIntegralInRange<int>(1, console::kColumns - view_size + 1);
  const std::string initial = input.ConsumeRandomLengthString(80);
  std::string allowed = input.ConsumeBool() ? input.ConsumeRandomLengthString(12) : "";
  const std::string allowed_in = allowed;
  int16_t help_flag = input.ConsumeBool() ? 1 : 0;
  std::string help_file = input.ConsumeBool() ? "FORM" : input.ConsumeRandomLengthString(10);
  int16_t mask = input.ConsumeBool() ? input.ConsumeIntegral<int16_t>() : 0;
  static constexpr console::keys::KeyCode kHotKeys[] = {console::keys::kCtrlS, console::keys::kTab,
                                                        console::keys::kEnter, console::keys::kEsc,
                                                        console::keys::kUp,    'a'};
  int16_t key_code = input.ConsumeBool() ? input.PickValueInArray(kHotKeys)
                                         : input.ConsumeIntegralInRange<int16_t>(-255, 255);
  const int16_t hot_key = key_code;
  const bool end_with_esc = input.ConsumeBool();

  // Whatever the screen held before: a pattern, colours and a cursor of the input's choosing.
  Screen& s = console::TheScreen();
  const uint8_t seed = input.ConsumeIntegral<uint8_t>();
  for (int r = 1; r <= console::kRows; ++r) {
    for (int c = 1; c <= console::kColumns; ++c) {
      s.at(r, c) = console::Cell{static_cast<uint8_t>(seed + r * 7 + c * 13),
                                 static_cast<uint8_t>(seed ^ (r * 3 + c))};
    }
  }
  console::SetColors(input.ConsumeIntegralInRange<int>(0, 15),
                     input.ConsumeIntegralInRange<int>(0, 7));
  const int start_line = input.ConsumeIntegralInRange<int>(0, 31);
  console::SetCursor({.row = row,
                      .column = column,
                      .shown = input.ConsumeBool(),
                      .start_line = start_line,
                      .stop_line = input.ConsumeIntegralInRange<int>(start_line, 31)});

  queue.clear();
  while (input.remaining_bytes() > 0) {
    uint8_t b = input.ConsumeIntegral<uint8_t>();
    if (b >= 32) {
      queue.push_back(b);
    } else if (kSpecial[b] != 0) {
      queue.push_back(kSpecial[b]);
    } else {
      int16_t code = input.ConsumeIntegralInRange<int16_t>(-255, 255);
      queue.push_back(code == 0 ? console::keys::kF3 : code);
    }
  }
  // The last keys end the edit, even from inside the help window.
  for (int i = 0; i < 3; ++i) {
    queue.push_back(end_with_esc ? console::keys::kEsc : console::keys::kEnter);
    queue.push_back(console::keys::kEsc);
  }

  const bool second_line_stop = (adapter & 0xFF) == 2;
  field = Field{.row = row,
                .column = column,
                .view_size = view_size,
                .normal_start = second_line_stop ? 6 : 11,
                .normal_stop = second_line_stop ? 7 : 12,
                .before = s,
                .initial_start = s.cursor.start_line,
                .initial_stop = s.cursor.stop_line};

  std::string text;
  try {
    text =
        entry::EditField(width, view_width, initial, allowed, help_flag, help_file, mask, key_code);
  } catch (const console::ScriptExhausted&) {
    return 0;  // the help window took the closing keys
  }

  const size_t cells = static_cast<size_t>(width);
  const std::string start_text = (initial + std::string(cells, ' ')).substr(0, cells);
  if (text.size() != cells) Fail("the text is not the field's width");
  if (key_code == entry::kExitEsc && text != start_text)
    Fail("Esc did not give the start text back");
  if (key_code != hot_key && (key_code < 1 || key_code > 7)) Fail("an exit code outside 1-7");
  if (view_width_in >= width && view_width != 0) Fail("a view width not below width kept");
  if (view_width_in < width && view_width != view_width_in) Fail("a narrower view width changed");
  size_t first = allowed_in.find_first_not_of(' ');
  std::string trimmed =
      first == std::string::npos
          ? ""
          : allowed_in.substr(first, allowed_in.find_last_not_of(' ') - first + 1);
  if (allowed != trimmed) Fail("the allowed characters were not trimmed");
  for (char c : text) {
    if (c == ' ' || start_text.find(c) != std::string::npos) continue;
    if (static_cast<uint8_t>(c) < 32) Fail("a control character was typed");
    if (!allowed.empty() && allowed.find(c) == std::string::npos) Fail("a refused char typed");
  }

  // The field from its start, masked or not, and everything else as it was.
  std::string shown = text;
  if (mask != 0) {
    size_t n = text.find_last_not_of(' ') + 1;  // 0 for a blank field
    shown = std::string(n, '*') + std::string(text.size() - n, ' ');
  }
  for (int i = 0; i < view_size; ++i) {
    if (s.at(row, column + i).ch != static_cast<uint8_t>(shown[static_cast<size_t>(i)])) {
      Fail("the field does not show the text from its start");
    }
  }
  CheckCells(s);
  if (s.cursor.shown) Fail("the cursor is shown after the edit");
  if (s.cursor.row != row || s.cursor.column != column) Fail("the cursor left the field's start");
  if (s.cursor.start_line != field.normal_start || s.cursor.stop_line != field.normal_stop) {
    Fail("the cursor's shape is not the normal one");
  }
  if (s.foreground != 7 || s.background != 0) Fail("the colours are not 7 on 0");
  return 0;
}
