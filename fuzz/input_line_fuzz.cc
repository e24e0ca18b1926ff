// InputLine driven by any key codes: it must return, keep the screen model consistent and never
// give more than 255 characters or outer blanks outside quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/scripted_console.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console::Script& script = console::UseScriptedConsole();
  if (size > 0) console::SetCursor({.row = 1 + data[0] % 25, .column = 1 + data[0] % 80});
  for (size_t i = 1; i + 1 < size; i += 2) {
    auto code = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    // Enter is the only way out; leave it to the end so long inputs are edited, not cut short.
    if (code == keys::kEnter || code == keys::kNoKey) code = 'a';
    script.keys.push_back(code);
  }
  script.keys.push_back(keys::kEnter);
  std::string line;
  try {
    line = console::InputLine("? ");
  } catch (const console::ScriptExhausted&) {
    // A comma outside quotes asks again and needs another Enter.
  }
  const console::Screen& s = console::TheScreen();
  if (line.size() > 255) abort();
  if (s.cursor.row < 1 || s.cursor.row > console::kRows) abort();
  if (s.cursor.column < 1 || s.cursor.column > console::kColumns) abort();
  return 0;
}
