// An idle program never wakes: at the menu, in the card form, in its help and in the viewer the
// program sleeps in poll(2) without a time limit, and over a stretch of idleness the kernel
// switches it in not once. Read from /proc: the system call it is blocked in with its arguments,
// and its context switches.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

// Whether the process is blocked in poll or ppoll with no time limit: poll's timeout argument
// negative, or ppoll's timeout pointer null. nullopt when it is in another call (or running).
std::optional<bool> PollsWithoutLimit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream fields(line);
  long call = -1;
  std::string fds, count, timeout;
  if (!(fields >> call >> fds >> count >> timeout)) return std::nullopt;
  unsigned long long value = std::strtoull(timeout.c_str(), nullptr, 16);
  if (call == SYS_poll) return static_cast<int>(static_cast<unsigned>(value)) < 0;
  if (call == SYS_ppoll) return value == 0;
  return std::nullopt;
}

// Voluntary and involuntary context switches of the process so far.
long long ContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

// Once the program sits in its wait for a key: the wait has no limit, and for 400 ms it is not
// switched in (nothing is sent to it meanwhile).
void ExpectAsleep(PtySession& s, const char* where) {
  ASSERT_TRUE(s.WaitForQuiet()) << where;
  ASSERT_TRUE(s.WaitForKeyWait()) << where;
  EXPECT_EQ(PollsWithoutLimit(s.pid()), std::optional<bool>(true)) << where;
  long long before = ContextSwitches(s.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ContextSwitches(s.pid()) - before, 0) << where << ": the idle program woke";
  EXPECT_TRUE(s.WaitForKeyWait()) << where;
}

TEST(IdleE2eTest, TheMenuTheFormItsHelpAndTheViewerSleepUntilAKey) {
  PtyOptions options;
  const char* source = std::getenv("VELLORAN_SOURCE_DIR");
  options.help_dir = std::string(source != nullptr ? source : VELLORAN_SOURCE_DIR) + "/HELP";
  PtySession s(options);
  ASSERT_TRUE(StartedAtMenu(s)) << s.ScreenText();
  ExpectAsleep(s, "menu");

  OpenForm(s);
  ExpectAsleep(s, "form");
  s.SendKeys({kF1});
  ASSERT_TRUE(s.WaitForScreenText("Help Topics")) << s.ScreenText();
  ExpectAsleep(s, "help");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }))
      << s.ScreenText();

  Type(s, "Goblin");
  s.SendKeys({kPgDn});
  Type(s, "gob.crd");
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  Type(s, "Goblin");
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean Goblin (y/N)?")) << s.ScreenText();
  Type(s, "y");
  s.SendKeys({kEnter});
  ASSERT_TRUE(CardShown(s, "Goblin", 1, 1)) << s.ScreenText();
  ExpectAsleep(s, "viewer");

  // A resize wakes the viewer's wait: the card and its indicator come back whole on the
  // redrawn terminal, and the program sleeps again.
  s.Resize(25, 90);
  ASSERT_TRUE(CardShown(s, "Goblin", 1, 1)) << s.ScreenText();
  ExpectAsleep(s, "viewer after a resize");
  s.SendKeys({kEsc});
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  s.SendKeys({kEnter});
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
}

}  // namespace
}  // namespace velloran::e2e
