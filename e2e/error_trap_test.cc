// The error trap through the real binary: a failing command's report appears at the cursor below
// what the command printed, a key brings back the menu on a cleared screen, and the program keeps
// working however many errors come in a row.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

TEST(ErrorTrapE2eTest, ReportsAtTheCursorAndTheMenuComesBackEveryTime) {
  TempDir dir;
  {
    // An index cut short by another program: one whole record and half of the next.
    std::ofstream index(dir.File("CARDS.IDX"), std::ios::binary);
    index << "FIRE.CRD\r\nFireball              - Instant\r\nICE.CRD\r\n";
  }
  PtyOptions options;
  options.dir = dir.path();
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();

  // L twice, then V: each stops at the missing line with error 62, below the complete record.
  for (std::string_view command : {"l", "L", "v"}) {
    SCOPED_TRACE(command);
    s.Send(command);
    ASSERT_TRUE(s.WaitForText(4, 1, "ERROR #62 encountered. Aborting command.")) << s.ScreenText();
    EXPECT_EQ(s.TextAt(1, 1, 9), "Card Name");
    EXPECT_EQ(s.TextAt(3, 1, 8), "Fireball");
    EXPECT_EQ(s.AttrAt(4, 1), 7);
    ASSERT_TRUE(s.WaitForQuiet());
    s.Send("q");  // answers the report only; it is no menu choice
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    ASSERT_TRUE(s.WaitForQuiet());
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(s.RowText(row), "") << "row " << row;
    EXPECT_TRUE(s.Running());
  }
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  EXPECT_EQ(s.RestoreProblems(), "");
}

}  // namespace
}  // namespace velloran::e2e
