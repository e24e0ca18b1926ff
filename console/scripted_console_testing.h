// The scripted console for tests: a backend whose keys come from a queue and whose beeps and waits
// are counted, so every screen can be driven and inspected without a terminal. When the script runs
// out of keys, a wait without limit (or a long run of empty polls) throws ScriptExhausted, so a
// test that expects more keys than it queued ends instead of hanging.
#ifndef VELLORAN_CONSOLE_SCRIPTED_CONSOLE_TESTING_H_
#define VELLORAN_CONSOLE_SCRIPTED_CONSOLE_TESTING_H_

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/key_codes.h"

namespace velloran::console {

struct ScriptExhausted {};

struct Script {
  std::deque<keys::KeyCode> keys;
  int beeps = 0;
  int waits = 0;        // calls of the backend's wait_key
  int empty_polls = 0;  // polls that found no key
};

// Installs the scripted backend with a fresh script and returns the script. Tests do not call this
// themselves: ResetProcessStateForTesting (testing/process_state_testing.h) calls it along with
// every other reset.
Script& InstallScriptedConsole();
Script& TheScript();

// Queues key codes, or the characters of text as key codes (bytes 1-255).
void QueueKeys(std::initializer_list<keys::KeyCode> codes);
void QueueText(std::string_view text);
// Queues text as the decoder gives a paste of it: kPasteBegin, the characters with each '\n' as
// kEnter, kPasteEnd.
void QueuePaste(std::string_view text);

// Reading the screen model back.
std::string RowText(int row);  // the 80 characters of a row
std::string TextAt(int row, int column, int length);
int AttrAt(int row, int column);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_SCRIPTED_CONSOLE_TESTING_H_
