/*
 * Feeds the console from one process-wide script: the Queue functions append keys and a wait takes
 * one from the front. Installing empties the script, so keys are queued after it. The readers look
 * at TheScreen(), not at terminal output.
 */
#include "console/scripted_console_testing.h"

#include <string>

#include "console/cells.h"
#include "console/console.h"

namespace velloran::console {
namespace {

// Polls in a row without a key before a script counts as run out.
constexpr int kEmptyPollLimit = 1000;

Script script;

keys::KeyCode ScriptedWait(int timeout_ms) {
  ++script.waits;
  if (!script.keys.empty()) {
    keys::KeyCode key = script.keys.front();
    script.keys.pop_front();
    script.empty_polls = 0;
    return key;
  }
  // Polls 1 to 1000 in a row return kNoKey; the 1001st throws.
  if (timeout_ms < 0 || ++script.empty_polls > kEmptyPollLimit) throw ScriptExhausted{};
  return keys::kNoKey;
}

}  // namespace

Script& InstallScriptedConsole() {
  // Assigned in place, so references handed out earlier stay valid.
  script = Script{};
  InstallBackend(Backend{ScriptedWait, [] { ++script.beeps; }});
  return script;
}

Script& TheScript() { return script; }

void QueueKeys(std::initializer_list<keys::KeyCode> codes) {
  for (keys::KeyCode c : codes) script.keys.push_back(c);
}

void QueueText(std::string_view text) {
  // Through uint8_t, so byte 0x82 gives 130 even where char is signed.
  for (char ch : text) script.keys.push_back(static_cast<keys::KeyCode>(static_cast<uint8_t>(ch)));
}

void QueuePaste(std::string_view text) {
  script.keys.push_back(keys::kPasteBegin);
  for (char ch : text) {
    script.keys.push_back(ch == '\n' ? keys::kEnter
                                     : static_cast<keys::KeyCode>(static_cast<uint8_t>(ch)));
  }
  script.keys.push_back(keys::kPasteEnd);
}

std::string RowText(int row) { return TextAt(row, 1, kColumns); }

std::string TextAt(int row, int column, int length) {
  std::string out;
  const Screen& s = TheScreen();
  for (int i = 0; i < length; ++i) {
    // Runs on past the row's end: column 79 with i = 2 gives column 1 of the next row.
    int r = row + (column - 1 + i) / kColumns;
    int c = (column - 1 + i) % kColumns + 1;
    if (r > kRows) break;
    out.push_back(static_cast<char>(s.at(r, c).ch));
  }
  return out;
}

int AttrAt(int row, int column) { return TheScreen().at(row, column).attr; }

}  // namespace velloran::console
