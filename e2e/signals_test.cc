// Every signal that ends the program gives the terminal back first, through the real binary in a
// pseudo-terminal: the asks to end (HUP, TERM, INT, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU,
// XFSZ) and the faults (SEGV, BUS, FPE, ILL, ABRT), each ending the program by that very signal;
// SIGPIPE ends nothing; and a real SIGXFSZ from a file size limit is met like any other.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

// No core files from the fault signals: the children inherit a core limit of 0.
class SignalsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved_), 0);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &saved_); }

 private:
  rlimit saved_{};
};

// In the form with a block cursor (insert mode), so that every mode the program sets is on.
void IntoTheForm(PtySession& s) {
  OpenForm(s);
  Type(s, "Ab");
  s.SendKeys({kIns});
  ASSERT_TRUE(s.WaitUntil([&] { return s.GetCursorShape() == PtySession::CursorShape::kBlock; }))
      << s.ScreenText();
  ASSERT_TRUE(s.WaitForQuiet());
}

TEST_F(SignalsE2eTest, EverySignalThatEndsTheProgramRestoresTheTerminal) {
  const int kSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                          SIGPROF, SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
  for (int signal : kSignals) {
    SCOPED_TRACE(strsignal(signal));
    PtySession s;
    ASSERT_NO_FATAL_FAILURE(IntoTheForm(s));
    s.Signal(signal);
    ExitStatus status = s.WaitForExit(Millis{2000});
    ASSERT_TRUE(status.ended) << "still running 2 s after the signal";
    EXPECT_TRUE(!status.exited && status.signal == signal) << status.Describe();
    EXPECT_EQ(s.RestoreProblems(), "");
  }
}

// SIGPIPE is ignored (a write to a terminal that has gone fails instead, and ends the program as a
// lost terminal): the program goes on.
TEST_F(SignalsE2eTest, SigpipeEndsNothing) {
  PtySession s;
  ASSERT_NO_FATAL_FAILURE(IntoTheForm(s));
  s.Signal(SIGPIPE);
  ASSERT_TRUE(s.WaitForQuiet());
  EXPECT_TRUE(s.Running());
  Type(s, "c");
  ASSERT_TRUE(s.WaitForText(3, 15, "Abc")) << s.ScreenText();
  DiscardCard(s);
  s.Send("q");
  EXPECT_TRUE(s.WaitForExit().Is(0));
  EXPECT_EQ(s.RestoreProblems(), "");
}

// A file size limit of 0 (ulimit -f 0): the save's first write raises SIGXFSZ, and the terminal is
// given back before the program ends by it.
TEST_F(SignalsE2eTest, AFileSizeLimitRestoresTheTerminal) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  // Only the child is started under the limit; the test writes nothing meanwhile.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  PtySession s;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
  TypeCardAndSave(s, "Limited", "limit.crd");
  ExitStatus status = s.WaitForExit(Millis{2000});
  ASSERT_TRUE(status.ended) << s.ScreenText();
  EXPECT_TRUE(!status.exited && status.signal == SIGXFSZ) << status.Describe();
  EXPECT_EQ(s.RestoreProblems(), "");
}

}  // namespace
}  // namespace velloran::e2e
