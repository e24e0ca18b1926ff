#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/key_codes.h"
#include "testing/process_state_testing.h"

namespace velloran::console::terminal {
namespace {

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The program side in a child process on a pseudo-terminal: it starts the terminal, then sends
// every key it gets through a pipe until it gets q. Exit status 0 when the terminal settings came
// back exactly as they were.
void KeyEcho(int key_pipe) {
  termios before{};
  tcgetattr(STDIN_FILENO, &before);
  std::string error;
  if (!Start(&error)) _exit(3);
  PutText(1, 1, "Velloran", 7);
  for (;;) {
    keys::KeyCode key = WaitKey().code;
    if (write(key_pipe, &key, sizeof key) != sizeof key) _exit(5);
    if (key == 'q') break;
    if (key == 'b') Beep();
  }
  Restore();
  Restore();  // a second time changes nothing
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  bool same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
              before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
              std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  _exit(same ? 0 : 4);
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStateForTesting();  // what the child inherits
    ASSERT_EQ(pipe(key_pipe_), 0);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(key_pipe_[0]);
      // Whatever terminal the tests run under (none, or TERM=dumb, in CI), the child talks to a
      // pseudo-terminal that is read back as xterm's.
      setenv("TERM", "xterm-256color", 1);
      KeyEcho(key_pipe_[1]);
    }
    close(key_pipe_[1]);
  }

  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(key_pipe_[0]);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the child's output until it contains text (or two seconds pass).
  bool WaitForOutput(const std::string& text) {
    long long end = NowMs() + 2000;
    while (output_.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (NowMs() > end || poll(&p, 1, 50) < 0) return false;
      char buffer[4096];
      if (p.revents & POLLIN) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return output_.find(text) != std::string::npos;
        output_.append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }

  // Reads what the child has written so far, without waiting.
  void Drain() {
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (master_ < 0 || poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The next key the child got, kNoKey after two seconds without one.
  keys::KeyCode NextKey() {
    long long end = NowMs() + 2000;
    for (;;) {
      pollfd p[2] = {{key_pipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
      if (NowMs() > end || poll(p, 2, 50) < 0) return keys::kNoKey;
      if (p[1].revents & POLLIN) Drain();  // keep the child's output flowing
      if (p[0].revents & POLLIN) {
        keys::KeyCode key;
        if (read(key_pipe_[0], &key, sizeof key) != sizeof key) return keys::kNoKey;
        return key;
      }
    }
  }

  // Waits up to two seconds for the child to end; its wait status.
  int WaitForEnd() {
    long long end = NowMs() + 2000;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      Drain();
      if (NowMs() > end) return -1;
      usleep(5000);
    }
    Drain();
    reaped_ = true;
    return status;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int key_pipe_[2] = {-1, -1};
  bool reaped_ = false;
  std::string output_;
};

TEST_F(PtyTest, KeysArriveRawAndTheTerminalIsRestored) {
  ASSERT_TRUE(WaitForOutput("Velloran"));
  EXPECT_NE(output_.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(output_.find("\x1b[?u"), std::string::npos);
  struct Case {
    const char* bytes;
    keys::KeyCode key;
  };
  const Case kCases[] = {
      {"\x13", keys::kCtrlS},  // flow control is off
      {"\x03", 3},             // Ctrl+C is a key
      {"\x1b[A", keys::kUp},
      {"\x1b", keys::kEsc},  // alone: after the time-out
      {"\xc3\xa9", 130},     // UTF-8 é is CP437 130
      {"\r", keys::kEnter},
  };
  for (const Case& c : kCases) {
    Type(c.bytes);
    EXPECT_EQ(NextKey(), c.key) << c.bytes;
  }
  // The kitty answer switches disambiguate mode on; then Esc comes as CSI 27 u.
  Type("\x1b[?0u");
  ASSERT_TRUE(WaitForOutput("\x1b[>1u"));
  Type("\x1b[27u\x1b[115;5u");
  EXPECT_EQ(NextKey(), keys::kEsc);
  EXPECT_EQ(NextKey(), keys::kCtrlS);
  // A character CP437 lacks beeps; so does Beep.
  output_.clear();
  Type("\xe2\x82\xac");
  ASSERT_TRUE(WaitForOutput("\a"));
  Type("b");
  EXPECT_EQ(NextKey(), 'b');
  output_.clear();
  Type("q");
  EXPECT_EQ(NextKey(), 'q');
  int status = WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // termios as before
  ASSERT_TRUE(WaitForOutput("\x1b[?1049l"));
  EXPECT_NE(output_.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(output_.find("\x1b[0 q"), std::string::npos);
  EXPECT_LT(output_.find("\x1b[<u"), output_.find("\x1b[?1049l"));  // popped on its screen
}

TEST_F(PtyTest, EndsAtOnceWhenTheTerminalGoesAway) {
  ASSERT_TRUE(WaitForOutput("Velloran"));
  close(master_);
  master_ = -1;
  int status = WaitForEnd();
  ASSERT_NE(status, -1) << "still running";
  // A hang-up ends it by SIGHUP, end of input with status 1; either way it does not linger.
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP));
}

TEST_F(PtyTest, SigtermRestoresThenEnds) {
  ASSERT_TRUE(WaitForOutput("Velloran"));
  kill(pid_, SIGTERM);
  int status = WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(WaitForOutput("\x1b[?1049l"));
}

TEST(TerminalStartTest, RefusesWhenNotATerminal) {
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    std::string error;
    bool started = Start(&error);
    error = (started ? "started" : error) + "\n";
    _exit(write(result[1], error.data(), error.size()) > 0 ? 0 : 1);
  }
  close(result[1]);
  char buffer[200] = {};
  ssize_t n = read(result[0], buffer, sizeof buffer - 1);
  close(result[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(buffer, "standard input is not a terminal\n");
}

}  // namespace
}  // namespace velloran::console::terminal
