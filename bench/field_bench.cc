// What one key in a form field costs at the terminal: the bytes the renderer sends after each key
// of EditField, on a field in the middle of a drawn form row. The backend renders the screen model
// at every wait for a key, exactly as the real terminal does, and counts the bytes of each frame.
// Targets: a character typed in overwrite mode in the middle of a field at most 3 bytes, a Left
// or Right at most 4. Prints figures; never fails on a number.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bench/pty_benchlib.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/renderer.h"
#include "entry/edit_field.h"

namespace {

using velloran::console::keys::KeyCode;
namespace console = velloran::console;
namespace keys = velloran::console::keys;

struct ScriptDone {};

struct Step {
  const char* what;
  KeyCode key;
  int target;  // bytes; 0 for none
};

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    const unsigned char ch = static_cast<unsigned char>(byte);
    if (ch == 0x1B) {
      out += "\\e";
    } else if (ch < 32 || ch >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out.push_back(static_cast<char>(ch));
    }
  }
  return out;
}

}  // namespace

int main() {
  const Step kSteps[] = {
      {"Right (the first key)", console::keys::kRight, 0},
      {"Right", console::keys::kRight, 4},
      {"Right", console::keys::kRight, 4},
      {"character typed, overwrite, mid-field", 'x', 3},
      {"character typed, overwrite, mid-field", 'y', 3},
      {"Left", console::keys::kLeft, 4},
      {"Left", console::keys::kLeft, 4},
      {"Right", console::keys::kRight, 4},
      {"Ins (cursor becomes a block)", console::keys::kIns, 0},
      {"character typed, insert, mid-field", 'z', 0},
      {"Backspace", console::keys::kBackspace, 0},
      {"Del", console::keys::kDel, 0},
      {"End", console::keys::kEnd, 0},
      {"Home", console::keys::kHome, 0},
      {"refused key (F3, beep only)", console::keys::kF3, 0},
  };

  std::deque<KeyCode> script;
  for (const Step& s : kSteps) script.push_back(s.key);
  console::RenderState state;
  console::RenderOptions options;
  std::vector<std::string> frames;
  console::InstallBackend(console::Backend{[&](int) -> KeyCode {
                                             std::string out;
                                             console::RenderFrame(console::TheScreen(), state,
                                                                  options, out);
                                             frames.push_back(out);
                                             if (script.empty()) throw ScriptDone{};
                                             KeyCode key = script.front();
                                             script.pop_front();
                                             return key;
                                           },
                                           [] {}});

  // A form row as the card editor draws it: a label, then the field on light grey.
  console::ClearScreen();
  console::PutText(3, 1, "Name of Card: ", 3);
  console::PutText(3, 15, std::string(30, ' '), 112);
  std::string first;
  console::RenderFrame(console::TheScreen(), state, options, first);
  console::SetCursor({.row = 3, .column = 15});

  int16_t width = 30, view_width = 31, help_flag = 0, mask = 0, key_code = console::keys::kCtrlS;
  std::string allowed, help_file;
  try {
    velloran::entry::EditField(width, view_width, "Lightning Bolt", allowed, help_flag, help_file,
                               mask, key_code);
  } catch (const ScriptDone&) {
  }

  std::printf("field_bench: bytes sent to the terminal per key in a 30-cell form field\n");
  std::printf("  %-52s %5zu\n", "first frame of the empty form row", first.size());
  std::printf("  %-52s %5zu\n", "field set up (text drawn, cursor shown)", frames[0].size());
  for (size_t i = 0; i < std::size(kSteps) && i + 1 < frames.size(); ++i) {
    const std::string& f = frames[i + 1];
    std::printf("  %-52s %5zu", kSteps[i].what, f.size());
    if (kSteps[i].target > 0) {
      std::printf("  (target <= %d: %s)", kSteps[i].target,
                  static_cast<int>(f.size()) <= kSteps[i].target ? "met" : "NOT met");
    }
    std::printf("  %s\n", Escaped(f).c_str());
  }

  // The worst case of each kind of key, for the summary of make bench.
  auto worst = [&](std::string_view what) {
    size_t most = 0;
    for (size_t i = 0; i < std::size(kSteps) && i + 1 < frames.size(); ++i) {
      if (kSteps[i].target > 0 && what == kSteps[i].what)
        most = std::max(most, frames[i + 1].size());
    }
    return static_cast<double>(most);
  };
  velloran::bench::FigureTable table{"Field editor on the renderer", "velloran", "-", {}, {}};
  table.rows.push_back({"character typed, overwrite, mid-field (worst)",
                        "bytes",
                        worst("character typed, overwrite, mid-field"),
                        {},
                        "<= 3",
                        0});
  table.rows.push_back({"Left (worst)", "bytes", worst("Left"), {}, "<= 4", 0});
  table.rows.push_back({"Right (worst)", "bytes", worst("Right"), {}, "<= 4", 0});
  velloran::bench::PrintTable(table);
  return 0;
}
