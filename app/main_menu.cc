#include "app/main_menu.h"

#include <functional>
#include <string>
#include <string_view>

#include "app/error_trap.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/screens/card_editor.h"
#include "cards/screens/card_list.h"
#include "cards/screens/card_viewer.h"
#include "console/console.h"

namespace velloran::app {
namespace {

// Esc as PollKey gives it: character 27.
constexpr std::string_view kEscKey = "\x1b";

constexpr std::string_view kMenu[] = {
    "Velloran Card Creator v1.1 by Daskoval",
    "",
    "C)reate a Card",
    "L)ist Cards Created",
    "V)iew a Card",
    "Q)uit Velloran Card Creator v1.0",
};

// Runs one command; an error raised in it abandons it and is reported here. Files it opened are
// closed as the error unwinds it, so the menu top finds none open.
void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const RunTimeError& error) {
    if (!ErrorTrapInForce()) throw;
    ErrorTrap(error.number);
  }
}

// A failed save keeps the card form: the trap reports it, and the form comes back.
void ReportSaveFailure(int number, std::string_view more) { ErrorTrap(number, more); }

void ListThenWait() {
  cards::ListCards();
  console::PrintText("Press a key to continue", true);
  console::PollUntilKey();
  console::ClearScreen();
}

}  // namespace

int MainMenu() {
  console::ClearScreen();
  for (;;) {
    for (std::string_view line : kMenu) console::PrintText(line, true);
    for (bool redraw = false; !redraw;) {
      std::string key = console::PollUntilKey();
      // Only an ordinary key is upper-cased; both bytes of an extended key stay as they are.
      if (key.size() == 1) key = UpperCase(key);
      redraw = true;
      if (key == "C") {
        RunCommand([] { cards::CreateCard(ReportSaveFailure); });
      } else if (key == "L") {
        RunCommand(ListThenWait);
      } else if (key == "V") {
        RunCommand([] { cards::ViewCard(ReportSaveFailure); });
      } else if (key == "Q" || key == kEscKey) {
        return 0;
      } else {
        redraw = false;
      }
    }
  }
}

}  // namespace velloran::app
