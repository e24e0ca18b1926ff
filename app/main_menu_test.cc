#include "app/main_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/error_trap.h"
#include "base/run_time_error.h"
#include "console/console.h"
#include "console/scripted_console_testing.h"
#include "files/syscalls.h"
#include "testing/process_state_testing.h"

namespace velloran::app {
namespace {

using console::QueueKeys;
using console::QueueText;
using console::TextAt;

const char* const kMenuLines[] = {
    "Velloran Card Creator v1.1 by Daskoval",
    "",
    "C)reate a Card",
    "L)ist Cards Created",
    "V)iew a Card",
    "Q)uit Velloran Card Creator v1.0",
};

// Each test runs in a fresh folder of its own, since the commands read and write CARDS.IDX.
class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStateForTesting();
    old_ = std::filesystem::current_path();
    char dir[] = "/tmp/velloran-menu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Step out of the folder before it is removed, so that the process is not left in a folder
    // that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void ExpectMenuFrom(int row) {
    for (int i = 0; i < 6; ++i) {
      std::string line = kMenuLines[i];
      EXPECT_EQ(console::RowText(row + i), line + std::string(80 - line.size(), ' '))
          << "menu row " << row + i;
      EXPECT_EQ(console::AttrAt(row + i, 1), 7);
    }
  }
  std::filesystem::path old_, dir_;
};

TEST_F(MainMenuTest, QuitKeysEndWithStatus0) {
  for (console::keys::KeyCode key :
       std::initializer_list<console::keys::KeyCode>{'q', 'Q', console::keys::kEsc}) {
    ResetProcessStateForTesting();
    QueueKeys({key});
    EXPECT_EQ(MainMenu(), 0);
    ExpectMenuFrom(1);
    // Six lines from row 1 leave the cursor on row 7; a menu drawn twice would leave it lower.
    EXPECT_EQ(console::CursorRow(), 7);
  }
}

TEST_F(MainMenuTest, IgnoredKeysDrawNothing) {
  using namespace console::keys;
  QueueKeys({'x', '1', kEnter, kUp, kF1, kF5, kCtrlEnd, 's', 'q'});
  EXPECT_EQ(MainMenu(), 0);
  ExpectMenuFrom(1);
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(console::RowText(row), std::string(80, ' '));
  EXPECT_EQ(console::CursorRow(), 7);
}

TEST_F(MainMenuTest, ExtendedKeyWithLetterScanCodeIsNotAChoice) {
  using namespace console::keys;
  // PgDn, F9, keypad 5 and Shift+F3 are scan codes 81, 67, 76 and 86, the bytes of Q, C, L and V;
  // Alt+] is 27, Esc's. Scan codes 113, 99, 108 and 118 (Alt+F10, Ctrl+F6, Alt+F5 and
  // Ctrl+PgDn) are the bytes of q, c, l and v, which upper-casing must not turn into a command.
  constexpr KeyCode kShiftF3 = kShiftF1 - 2;
  QueueKeys({kPgDn, kF9, kCenter, kShiftF3, -kEsc, -'q', -'c', -'l', -'v', 'q'});
  EXPECT_EQ(MainMenu(), 0);
  EXPECT_TRUE(console::TheScript().keys.empty());
  ExpectMenuFrom(1);
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(console::RowText(row), std::string(80, ' '));
  EXPECT_EQ(console::CursorRow(), 7);
}

TEST_F(MainMenuTest, ListWaitsForAKeyThatSelectsNothing) {
  // The key after the list only answers "Press a key to continue"; the second q quits.
  QueueKeys({'l', 'q'});
  QueueKeys({'q'});
  EXPECT_EQ(MainMenu(), 0);
  // An empty script shows that both q's were read: had the first one quit, the second would be
  // left.
  EXPECT_TRUE(console::TheScript().keys.empty());
  ExpectMenuFrom(1);
}

TEST_F(MainMenuTest, TwoFailingCommandsInARowAreEachReportedAndTheMenuComesBack) {
  {
    std::FILE* index = std::fopen("CARDS.IDX", "wb");
    // FIRE has a line after it and ICE has none, so one card is listed before the read fails.
    std::fputs("FIRE\r\nFireball              - Instant\r\nICE\r\n", index);
    std::fclose(index);
  }
  // L: the list stops with error 62 at its third line; a key answers the report.
  QueueKeys({'l'});
  // No key is queued for the report's wait, so the run stops there with the report still on the
  // screen.
  EXPECT_THROW(MainMenu(), console::ScriptExhausted);
  EXPECT_EQ(TextAt(3, 1, 30), "Fireball              - Instan");
  EXPECT_EQ(TextAt(4, 1, 40), "ERROR #62 encountered. Aborting command.");

  ResetProcessStateForTesting();
  QueueKeys({'l', 'x', 'L', 'x', 'q'});
  // The reset took the trap out of force and RunCommand rethrows in that state, so a normal return
  // shows that listing put it back in force.
  EXPECT_EQ(MainMenu(), 0);
  EXPECT_TRUE(console::TheScript().keys.empty());
  ExpectMenuFrom(1);
  EXPECT_EQ(console::RowText(7), std::string(80, ' '));
}

// Whether the error trap was in force when the first file-layer call of a run was made (-1: no
// call).
int trap_at_first_call = -1;
void NoteTrapAtFirstCall(files::CallKind) {
  if (trap_at_first_call < 0) trap_at_first_call = ErrorTrapInForce() ? 1 : 0;
}

// C, L and V each put the error trap in force as their first step, before any file operation, so
// every error the user can meet in them is reported; a look at a file puts nothing in force.
TEST_F(MainMenuTest, EachCommandPutsTheTrapInForceBeforeItsFirstFileOperation) {
  using namespace console::keys;
  struct Case {
    const char* what;
    std::function<void()> queue;  // the command's keys, from the menu back to it
  };
  const Case kCases[] = {
      {"C, a card saved",
       [] {
         QueueKeys({'c', 'x', kPgDn});
         QueueText("a.crd");
         QueueKeys({kCtrlS});
       }},
      {"L", [] { QueueText("lx"); }},
      {"V", [] { QueueText("v\r"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetProcessStateForTesting();
    trap_at_first_call = -1;
    files::SetCallObserverForTesting(NoteTrapAtFirstCall);
    c.queue();
    QueueKeys({'q'});
    EXPECT_EQ(MainMenu(), 0);
    files::SetCallObserverForTesting(nullptr);
    EXPECT_TRUE(console::TheScript().keys.empty());
    EXPECT_EQ(trap_at_first_call, 1);
  }
}

TEST_F(MainMenuTest, ErrorTrapReportsAtCursorWaitsAndClears) {
  console::SetCursor({.row = 5, .column = 1});
  QueueKeys({'x'});
  ErrorTrap(62);
  EXPECT_TRUE(console::TheScript().keys.empty());
  EXPECT_EQ(console::RowText(5), std::string(80, ' '));
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(ErrorMessage(62), "ERROR #62 encountered. Aborting command.");
  EXPECT_EQ(ErrorMessage(9), "ERROR #9 encountered. Aborting command.");
}

TEST_F(MainMenuTest, ErrorTrapMessageStaysUntilAKey) {
  console::SetCursor({.row = 3, .column = 1});
  try {
    ErrorTrap(75);
  } catch (const console::ScriptExhausted&) {
  }
  EXPECT_EQ(TextAt(3, 1, 40), "ERROR #75 encountered. Aborting command.");
  EXPECT_EQ(console::CursorRow(), 4);
}

}  // namespace
}  // namespace velloran::app
