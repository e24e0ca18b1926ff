#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cells.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/renderer.h"
#include "console/terminal_caps.h"

namespace velloran::console::terminal {
namespace {

// After the alternate screen and the keypad's transmit mode (the entry's smkx, see
// terminal_caps.h): bracketed paste on, cursor hidden. At start the kitty keyboard query follows;
// its answer comes whenever it comes and nothing waits for it.
constexpr std::string_view kModesOn = "\x1b[?2004h\x1b[?25l";
constexpr std::string_view kQueries = "\x1b[?u";
constexpr std::string_view kKittyOn = "\x1b[>1u";  // disambiguate: Esc and Ctrl keys as CSI u

// What the signal handlers may touch.
volatile sig_atomic_t g_active = 0;         // the terminal is in our modes
volatile sig_atomic_t g_kitty_pushed = 0;   // kitty's disambiguate mode is on the terminal's stack
volatile sig_atomic_t g_left_for_stop = 0;  // SIGTSTP put the terminal back before stopping
// SIGHUP or SIGTERM came: the key wait ends the program (keeping what the lost-terminal handler
// keeps) at its next turn.
volatile sig_atomic_t g_lost_signal = 0;
volatile long long g_lost_signal_ms = 0;  // when it came; written before g_lost_signal
constexpr long long kLostSignalGraceMs = 1000;
int g_signal_pipe[2] = {-1, -1};
termios g_saved;
// The modes back as the terminal had them (all but the alternate screen): built once before the
// handlers are installed and never changed, so a handler may write it.
const char* g_restore_modes = "";
size_t g_restore_modes_size = 0;

struct Terminal {
  TerminalCaps caps;
  std::string set_up;         // our modes, sent at start and after a stop
  std::string restore_modes;  // what g_restore_modes points into
  keys::KeyDecoder decoder;
  RenderState last;
  // The screen as the last frame showed it: an unchanged screen at a wait costs a compare
  // instead of a frame's full-screen scans. Valid only while `last` is what that frame left.
  Screen shown;
  bool shown_valid = false;
  RenderOptions options;
  std::string out;  // bytes for the next write: a frame, a bell
  std::deque<keys::KeyCode> queue;
  bool kitty_wanted = false;  // the terminal answered the kitty query
  bool too_small = false;
  bool notice_shown = false;
  int rows = 0;
  int columns = 0;
  long long last_byte_ms = 0;
};
Terminal* the_terminal = nullptr;
void (*g_lost_handler)() = nullptr;
void (*g_after_first_frame)() = nullptr;

// Signals that end the program at once, after the terminal is put back.
constexpr int kEndingSignals[] = {SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
// The terminal's hang-up and the polite request to end: the card form gets to keep its card.
constexpr int kLosingSignals[] = {SIGHUP, SIGTERM};
// Faults of the program itself: the terminal is put back, then the default action (a core dump).
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The marks around a paste always reach the console, even while keys are dropped, so that it never
// takes a paste for open after its end.
bool IsPasteMark(keys::KeyCode k) { return k == keys::kPasteBegin || k == keys::kPasteEnd; }

void DropKeys(std::deque<keys::KeyCode>& queue) {
  std::erase_if(queue, [](keys::KeyCode k) { return !IsPasteMark(k); });
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Async-signal-safe: write(2) until done or failed. A frame (give_up_when_lost) is abandoned when
// SIGHUP or SIGTERM interrupts a write that a terminal no longer reading has stalled.
bool WriteAll(const char* data, size_t size, bool give_up_when_lost = false) {
  while (size > 0) {
    if (give_up_when_lost && g_lost_signal) return false;
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

bool WriteAll(std::string_view text) { return WriteAll(text.data(), text.size()); }

// Puts the terminal back, with async-signal-safe calls only.
void RestoreFromSignal() {
  if (!g_active) return;
  g_active = 0;
  WriteAll(g_restore_modes, g_restore_modes_size);
  // Kitty keeps a mode stack per screen: pop on the alternate screen, where it was pushed.
  if (g_kitty_pushed) {
    WriteAll("\x1b[<u");
    g_kitty_pushed = 0;
  }
  WriteAll("\x1b[?1049l");
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

void BlockEndingSignals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  for (int sig : kLosingSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_BLOCK, &set, old);
}

// The terminal is gone, or the program was asked to end: the lost-terminal handler keeps what it
// keeps (with every ending signal held off meanwhile), the terminal is put back, and the program
// ends by the signal that asked, or with status 1 when the terminal itself failed.
[[noreturn]] void EndLost(int sig) {
  static bool ending = false;
  if (!ending) {
    ending = true;
    BlockEndingSignals(nullptr);
    if (g_lost_handler != nullptr) g_lost_handler();
  }
  Restore();
  if (sig != 0) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
  _exit(1);
}

[[noreturn]] void EndAtOnce() { EndLost(g_lost_signal); }

void Wake(char reason) {
  int saved_errno = errno;
  if (g_signal_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &reason, 1);
  }
  errno = saved_errno;
}

void OnResizeOrContinue(int sig) { Wake(sig == SIGWINCH ? 'W' : 'C'); }

// SIGINT, SIGUSR1, SIGXFSZ and the like: restore, then die of the signal as the default would.
void OnFatal(int sig) {
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

long long SignalClockMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// SIGHUP, SIGTERM: only noted here; the key wait sees it and ends the program from its own flow,
// where the card form can write its card. A hang-up often comes twice (from the kernel and from
// the shell): another one soon after is the same news. One that comes when the first has had a
// second to act, and did not, ends the program at once.
void OnLosing(int sig) {
  if (g_lost_signal) {
    if (SignalClockMs() - g_lost_signal_ms < kLostSignalGraceMs) return;
    OnFatal(sig);
    return;
  }
  g_lost_signal_ms = SignalClockMs();
  g_lost_signal = sig;
  Wake('L');
}

// A fault of the program: the terminal back, then the default action. The signal stays blocked
// until the handler returns, so the raise acts right after it (and a real fault, re-run, faults
// again with the default action in place).
void OnCrash(int sig) {
  int saved_errno = errno;
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void InstallStopHandler();

void OnStop(int) {
  int saved_errno = errno;
  if (g_active) {
    RestoreFromSignal();
    g_left_for_stop = 1;
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued, or never stopped (the stop of an orphaned process group is discarded): either
  // way the loop takes the terminal back.
  InstallStopHandler();
  Wake('C');
  errno = saved_errno;
}

void Handle(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// A stack of its own for the fault handler, so that a stack overflow still restores the terminal.
// Static and never written before a crash, its pages cost nothing until one (a vector would clear
// all sixteen of them at every start). Where the system's minimum is larger still, sigaltstack
// refuses it and the handler runs on the ordinary stack.
void InstallCrashHandlers() {
  constexpr size_t kCrashStackSize = 64 * 1024;
  alignas(64) static char crash_stack[kCrashStackSize];
  stack_t st{};
  st.ss_sp = crash_stack;
  st.ss_size = kCrashStackSize;
  int flags = sigaltstack(&st, nullptr) == 0 ? SA_ONSTACK : 0;
  for (int sig : kCrashSignals) Handle(sig, OnCrash, flags);
}

void InstallStopHandler() { Handle(SIGTSTP, OnStop); }

// Raw mode. Flow control is off so that Ctrl+S and Ctrl+Q reach the program, and so are the
// signal keys: Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other here, as on the PC keyboard the
// program was made for, so that a slip of the finger never throws away an unsaved card. The way
// out is Esc or Q at the menu. Output post-processing is off: LF only moves down.
bool EnterRawMode() {
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                        IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
}

bool WithoutColours(const TerminalCaps& caps) {
  const char* no_color = std::getenv("NO_COLOR");
  return (no_color != nullptr && *no_color != '\0') || caps.colors < 8;
}

// How frames are drawn on this terminal. tmux fills erased cells with the current background
// although its entries (and the screen entries it is often run under) have no bce: measured with
// a client attached, so TMUX in the environment counts as bce.
RenderOptions OptionsFor(const TerminalCaps& caps) {
  RenderOptions options;
  options.monochrome = WithoutColours(caps);
  options.bright_as_bold = caps.colors < 16;
  options.back_color_erase = caps.back_color_erase || std::getenv("TMUX") != nullptr;
  options.cursor_block = caps.cursor_block;
  options.cursor_underline = caps.cursor_underline;
  options.cursor_colors = caps.cursor_colors;
  return options;
}

void PrepareSequences(Terminal& t) {
  const TerminalCaps& caps = t.caps;
  t.set_up = "\x1b[?1049h" + caps.keypad_on + std::string(kModesOn);
  t.restore_modes = "\x1b[?2026l\x1b[0m" + caps.cursor_shape_reset;
  if (!t.options.cursor_colors.empty() && !t.options.monochrome) {
    t.restore_modes += caps.cursor_color_reset;
  }
  t.restore_modes += "\x1b[?25h\x1b[?2004l" + caps.keypad_off;
  g_restore_modes = t.restore_modes.data();
  g_restore_modes_size = t.restore_modes.size();
}

// The notice for a terminal of columns x rows, as lines that fit it: the longest wording that
// fits, down to the two sizes on lines of their own (cut only where even those do not fit).
std::vector<std::string> NoticeLines(int columns, int rows) {
  std::string have = std::to_string(columns) + "x" + std::to_string(rows);
  const std::vector<std::string> kWordings[] = {
      {"Velloran needs a terminal of 80 x 25; this one is " + std::to_string(columns) + " x " +
       std::to_string(rows) + "."},
      {"Velloran needs 80x25; this terminal is " + have + "."},
      {"Need 80x25, have " + have},
      {"80x25, have " + have},
      {"Need 80x25", "have " + have},
      {"80x25", have},
  };
  std::vector<std::string> lines;
  for (const std::vector<std::string>& wording : kWordings) {
    lines = wording;
    bool fits = static_cast<int>(lines.size()) <= rows;
    for (const std::string& line : lines) fits = fits && static_cast<int>(line.size()) <= columns;
    if (fits) return lines;
  }
  if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<size_t>(rows));
  for (std::string& line : lines) line.resize(std::min(line.size(), static_cast<size_t>(columns)));
  return lines;
}

// Whether two screens make the same frame: the same cells and the same cursor (the current colours
// and a pending wrap are the program's state, not what the terminal shows).
bool SameFrame(const Screen& a, const Screen& b) {
  return a.cursor == b.cursor && std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

void Measure(Terminal& t) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    t.columns = ws.ws_col;
    t.rows = ws.ws_row;
  } else {
    t.columns = kColumns;  // a terminal that will not tell: assume it fits
    t.rows = kRows;
  }
  t.too_small = t.columns < kColumns || t.rows < kRows;
  t.notice_shown = false;
  if (t.too_small) DropKeys(t.queue);  // nothing acts on a screen the user cannot see
  // Whatever the terminal showed is gone or moved: the next frame starts from a cleared screen.
  t.last = RenderState{};
  t.shown_valid = false;
}

void Flush(Terminal& t) {
  if (t.out.empty()) return;
  bool ok = WriteAll(t.out.data(), t.out.size(), true);
  t.out.clear();
  if (!ok) EndAtOnce();
}

void Show(Terminal& t) {
  if (t.too_small) {
    if (!t.notice_shown) {
      t.out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
      std::vector<std::string> lines = NoticeLines(t.columns, t.rows);
      for (size_t i = 0; i < lines.size(); ++i) t.out += (i > 0 ? "\r\n" : "") + lines[i];
      t.notice_shown = true;
    }
  } else {
    const Screen& now = TheScreen();
    if (!t.shown_valid || !SameFrame(now, t.shown)) {
      RenderFrame(now, t.last, t.options, t.out);
      t.shown.cursor = now.cursor;
      std::memcpy(t.shown.cells, now.cells, sizeof now.cells);
      t.shown_valid = true;
    }
  }
  Flush(t);
}

// Back from a stop: our modes again, and a full redraw.
void Continue(Terminal& t) {
  EnterRawMode();
  if (g_left_for_stop) {
    g_left_for_stop = 0;
    t.out += t.set_up;
    if (t.kitty_wanted) {
      t.out += kKittyOn;
      g_kitty_pushed = 1;
    }
    g_active = 1;
    // Leaving flushed the input: a half-read sequence or paste will never be completed.
    std::vector<keys::KeyCode> ended;
    t.decoder.Reset(ended);
    t.queue.insert(t.queue.end(), ended.begin(), ended.end());
  }
  Measure(t);
}

void HandleSignals(Terminal& t) {
  char reasons[64];
  ssize_t n;
  while ((n = read(g_signal_pipe[0], reasons, sizeof reasons)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (reasons[i] == 'C') {
        Continue(t);
      } else if (reasons[i] == 'W') {
        Measure(t);
      }
    }
  }
}

void TakeReports(Terminal& t) {
  keys::KeyDecoder::Reports reports = t.decoder.TakeReports();
  if (reports.kitty_flags >= 0 && !t.kitty_wanted) {
    t.kitty_wanted = true;
    t.out += kKittyOn;
    g_kitty_pushed = 1;
    t.decoder.SetKittyKeyboard(true);
  }
  if (reports.dropped_characters > 0) t.out += '\a';  // a typed character without a CP437 glyph
}

// While the size notice is up the bytes still go through the decoder, so that sequences stay
// whole, but the keys they make are dropped: nothing acts on a screen the user cannot see.
void Decoded(Terminal& t, std::vector<keys::KeyCode>& keys) {
  for (keys::KeyCode k : keys) {
    if (!t.too_small || IsPasteMark(k)) t.queue.push_back(k);
  }
  keys.clear();
}

// A wait for a key. The terminal has nothing to do between events, so neither a poll
// (timeout_ms >= 0) nor a plain wait ever wakes by the clock: it sleeps in poll(2) without a
// limit until a key comes or a signal (a resize, a continue, a hang-up) arrives through the pipe.
// Only a lone Esc or a paste the decoder has not seen the end of gives the sleep a limit: its
// wait for the bytes that would complete them. A poll comes back without a key after a signal has
// changed what the screen shows, so that its caller may draw again; the frame goes out at the
// start of every wait, so whatever the caller wrote since the last one is on the screen before
// the sleep.
keys::KeyCode WaitForInput(int timeout_ms) {
  Terminal& t = *the_terminal;
  if (g_lost_signal) EndAtOnce();
  Show(t);
  if (void (*task)() = g_after_first_frame) {
    g_after_first_frame = nullptr;
    task();
  }
  const bool poll_only = timeout_ms >= 0;
  std::vector<keys::KeyCode> keys;
  while (t.queue.empty()) {
    int wait = -1;
    if (int flush_after = t.decoder.WaitTimeMs(); flush_after >= 0) {
      wait = static_cast<int>(std::max(0LL, t.last_byte_ms + flush_after - NowMs()));
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) EndAtOnce();
    if (g_lost_signal) EndAtOnce();
    bool signalled = ready > 0 && (fds[1].revents & POLLIN);
    if (signalled) {
      HandleSignals(t);
      Show(t);
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char buffer[4096];
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) EndAtOnce();  // the end of input
      if (n > 0) {
        t.last_byte_ms = NowMs();
        t.decoder.PushBytes(std::string_view(buffer, static_cast<size_t>(n)), keys);
        Decoded(t, keys);
        TakeReports(t);
      }
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      EndAtOnce();  // the terminal went away: never spin on a dead descriptor
    }
    if (t.decoder.WaitTimeMs() >= 0 && NowMs() - t.last_byte_ms >= t.decoder.WaitTimeMs()) {
      t.decoder.FlushTimeout(keys);
      Decoded(t, keys);
      TakeReports(t);
    }
    Flush(t);
    if (t.queue.empty() && poll_only && signalled) return keys::kNoKey;
  }
  keys::KeyCode key = t.queue.front();
  t.queue.pop_front();
  return key;
}

void Bell() {
  if (the_terminal != nullptr) the_terminal->out += '\a';
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool Start(std::string* error) {
  assert(the_terminal == nullptr);
  // Reading the settings is the test of a terminal (isatty makes the same call): they are kept
  // to be put back.
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    *error = "standard input is not a terminal";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    *error = "standard output is not a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  std::string term_name = term == nullptr ? "" : term;
  TerminalCaps caps = ReadTerminalCaps(term_name);
  if (!caps.cursor_addressing) {
    *error = "the terminal type \"" + term_name +
             "\" cannot place the cursor; set TERM to the type of the terminal in use";
    return false;
  }
  if (pipe2(g_signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = Reason("cannot create a pipe");
    return false;
  }
  if (!EnterRawMode()) {
    *error = Reason("cannot set the terminal to raw mode");
    return false;
  }
  the_terminal = new Terminal;
  Terminal& t = *the_terminal;
  t.caps = std::move(caps);
  t.options = OptionsFor(t.caps);
  SetMonochromeDisplay(t.options.monochrome);
  PrepareSequences(t);
  g_active = 1;
  t.decoder.SetLinuxConsole(term_name.starts_with("linux"));
  t.decoder.AddSequences(t.caps.keys);
  std::atexit(Restore);
  for (int sig : kEndingSignals) Handle(sig, OnFatal);
  for (int sig : kLosingSignals) Handle(sig, OnLosing);
  // A failed assertion or an escaped exception (SIGABRT) still leaves the terminal usable.
  InstallCrashHandlers();
  // A terminal that has gone shows as EPIPE on a write, and ends the program as a lost one.
  signal(SIGPIPE, SIG_IGN);
  Handle(SIGWINCH, OnResizeOrContinue);
  Handle(SIGCONT, OnResizeOrContinue);
  InstallStopHandler();
  t.out += t.set_up;
  t.out += kQueries;
  Measure(t);
  t.last.shown = 0;  // the set-up hid the cursor
  t.shown_valid = false;
  InstallBackend(Backend{WaitForInput, Bell});
  return true;
}

void SetLostTerminalHandler(void (*handler)()) { g_lost_handler = handler; }

void SetAfterFirstFrame(void (*task)()) { g_after_first_frame = task; }

void Restore() {
  // The signals that restore must not interrupt this one half-way.
  sigset_t old;
  BlockEndingSignals(&old);
  if (g_active && the_terminal != nullptr && !the_terminal->out.empty()) {
    WriteAll(the_terminal->out);  // a last bell
    the_terminal->out.clear();
  }
  RestoreFromSignal();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace velloran::console::terminal
