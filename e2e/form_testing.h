// What end-to-end tests of the card form share: the menu's and the form's title lines, and
// opening the empty form from a freshly started program.
#ifndef VELLORAN_E2E_FORM_TESTING_H_
#define VELLORAN_E2E_FORM_TESTING_H_

#include <gtest/gtest.h>

#include <string_view>

#include "e2e/pty_session.h"

namespace velloran::e2e {

inline constexpr std::string_view kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";
inline constexpr std::string_view kFormTitle =
    "Create Card                      Ctrl+S to Save                     ESC to Exit";

// Waits for the menu, presses C and waits for the empty form with the cursor in its first field.
inline void OpenForm(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }))
      << s.ScreenText();
}

}  // namespace velloran::e2e

#endif  // VELLORAN_E2E_FORM_TESTING_H_
