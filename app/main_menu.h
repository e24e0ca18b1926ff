// The main menu: the program's only long-lived loop. It prints the six menu lines, waits for a key
// and runs C)reate, L)ist or V)iew, or returns for Q or Esc. A run-time error that abandons a
// command is reported by the error trap here, and the menu is drawn again.
#ifndef VELLORAN_APP_MAIN_MENU_H_
#define VELLORAN_APP_MAIN_MENU_H_

namespace velloran::app {

// Returns the exit status, 0, when the user quits.
int MainMenu();

}  // namespace velloran::app

#endif  // VELLORAN_APP_MAIN_MENU_H_
