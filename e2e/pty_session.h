// PtySession runs a program in a pseudo-terminal, as a user's terminal would, and reads its output
// back through libvterm, so an end-to-end test can type real terminal bytes and then look at the
// screen the user would see: characters, colours, bold/reverse, the cursor, the alternate screen.
// Every wait has a time-out, so a broken or hung binary fails a test in seconds; the destructor
// kills the child and removes the session's temporary folder. A session answers nothing the
// program asks the terminal (device attributes, cursor reports, the kitty keyboard query) unless
// PtyOptions opts in, so the program's fall-backs are what a test sees by default.
//
// Typical use:
//   velloran::e2e::PtySession s;                      // the real binary, 80x25, fresh folder
//   ASSERT_TRUE(s.WaitForText(1, 1, "Velloran Card Creator"));
//   s.Mark();
//   s.Send("x");
//   s.WaitForQuiet();
//   EXPECT_EQ(s.BytesSinceMark(), 0u);
//   s.Send(velloran::e2e::kEsc);
//   EXPECT_TRUE(s.WaitForExit().Is(0));
//
// Rows and columns count from 1. Colours are ANSI indexes 0-15 as the terminal was told them;
// AttrAt turns them back into the program's own attribute byte (background x 16 + foreground).
#ifndef VELLORAN_E2E_PTY_SESSION_H_
#define VELLORAN_E2E_PTY_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace velloran::e2e {

using Millis = std::chrono::milliseconds;

// How long a wait gives the program by default: long enough for a sanitizer build on a busy
// machine, short enough that a hung binary fails quickly.
inline constexpr Millis kDefaultTimeout{5000};
// Silence that counts as "the program has finished drawing" for WaitForQuiet.
inline constexpr Millis kDefaultQuiet{150};

// Keys as an xterm-like terminal sends them (normal cursor-key mode).
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kPgUp = "\x1b[5~";
inline constexpr std::string_view kPgDn = "\x1b[6~";
inline constexpr std::string_view kIns = "\x1b[2~";
inline constexpr std::string_view kDel = "\x1b[3~";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kShiftTab = "\x1b[Z";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCtrlS = "\x13";
inline constexpr std::string_view kCtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF5 = "\x1b[15~";
// Esc as a terminal sends it once the program has asked for the kitty keyboard protocol.
inline constexpr std::string_view kKittyEsc = "\x1b[27u";

// The path of the velloran binary this test build was made with.
const char* VelloranBinary();

// A fresh folder from mkdtemp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// A copy of the program that any user may run, for sessions under another user id: the build
// folder may sit where that user cannot reach.
class SharedBinary {
 public:
  SharedBinary();
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Whole-file helpers for preparing and checking the files a test's program works on. ReadFile
// gives "" for a missing file; FileExistsAt tells the two apart.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExistsAt(const std::string& path);

// How a child process ended.
struct ExitStatus {
  bool ended = false;   // false: still running when the wait timed out
  bool exited = false;  // ended through exit(); code holds the status
  int code = -1;
  int signal = 0;  // the signal that killed it, when it did not exit
  // Ended through exit with this code.
  bool Is(int exit_code) const { return ended && exited && code == exit_code; }
  // "exit 0", "signal 15", "still running": for failure messages.
  std::string Describe() const;
};

// The ExitStatus of a process that has ended, from the status waitpid gave for it.
ExitStatus StatusFrom(int wait_status);

struct PtyOptions {
  std::string binary = VelloranBinary();
  std::vector<std::string> args;  // after argv[0]; none by default
  int rows = 25;
  int cols = 80;
  // Working folder of the child; empty makes a fresh temporary one owned by the session.
  std::string dir;
  std::string term = "xterm-256color";
  bool no_color = false;  // sets NO_COLOR=1
  std::string help_dir;   // sets HELP when not empty
  // More NAME=value entries. The child gets only PATH, HOME (the working folder), LANG, TERM,
  // the sanitizer options of this process and these, so the tester's own environment (a NO_COLOR
  // of their own, say) cannot change a result.
  std::vector<std::string> env;
  // Answer the kitty keyboard query "\x1b[?u" with "\x1b[?0u", as a kitty-protocol terminal
  // with no flags set would. libvterm does not know the query, so it is answered here.
  bool answer_kitty_query = false;
  // Pass on libvterm's own replies (device attributes, cursor position reports) to the child.
  bool answer_queries = false;
};

class PtySession {
 public:
  // Starts options.binary under forkpty. Start failures (no pty, no binary) show up as a child
  // that exits 127 at once, so a test fails on its first wait rather than crashing.
  explicit PtySession(PtyOptions options = {});
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }
  // When the child was forked: the zero of start-up timings.
  std::chrono::steady_clock::time_point started() const { return started_; }
  // The child's working folder.
  const std::string& dir() const { return dir_; }
  // dir() + "/" + name.
  std::string File(std::string_view name) const;

  // --- Input --------------------------------------------------------------------------------
  // Writes bytes to the terminal as typed keys. Output that has already arrived is read first,
  // so a Mark() before Send() counts only what the key caused.
  void Send(std::string_view bytes);
  // Sends each key of keys in turn, reading output in between, so that a lone Esc in the list is
  // not merged with the next key into one escape sequence by the program's decoder.
  void SendKeys(const std::vector<std::string_view>& keys, Millis gap = Millis{40});
  // A cursor key (kUp, kDown, kRight, kLeft, kHome, kEnd, written as CSI) as a real terminal
  // sends it in the mode the program has set: ESC O and the letter once the program has asked
  // for application cursor keys (smkx, CSI ? 1 h); every other key as it is.
  std::string AsTerminalSends(std::string_view key) const;
  // Whether the program has the terminal in application cursor key mode.
  bool CursorKeysApplication() const { return cursor_keys_application_; }

  // --- Output -------------------------------------------------------------------------------
  // Reads whatever output arrives within timeout (none: just what is there) and feeds it to the
  // emulator. True if any byte arrived.
  bool Pump(Millis timeout = Millis{0});
  // Waits until predicate() holds, reading output meanwhile; false on time-out, or once the
  // child has gone and its output is drained without the predicate holding.
  bool WaitUntil(const std::function<bool()>& predicate, Millis timeout = kDefaultTimeout);
  // Waits until the cells from (row, col) on show text (UTF-8, compared cell by cell).
  bool WaitForText(int row, int col, std::string_view text, Millis timeout = kDefaultTimeout);
  // Waits until text appears anywhere on the screen.
  bool WaitForScreenText(std::string_view text, Millis timeout = kDefaultTimeout);
  // Waits until no output has arrived for quiet, counted from the later of the last output and
  // the last Send/Resize/Signal (so a key's answer is not missed because the screen was quiet
  // before it); false if output never paused within timeout.
  bool WaitForQuiet(Millis quiet = kDefaultQuiet, Millis timeout = kDefaultTimeout);
  // Waits until the program sits in its wait for a key (blocked in poll), reading output
  // meanwhile: the work it does before reading a key is then done. False on time-out or exit.
  bool WaitForKeyWait(Millis timeout = kDefaultTimeout);

  // Every byte the program has written to the terminal, and how many.
  const std::string& RawOutput() const { return raw_; }
  size_t BytesReceived() const { return raw_.size(); }
  // Remembers the current byte count; BytesSinceMark and OutputSinceMark count from there.
  void Mark() { mark_ = raw_.size(); }
  size_t BytesSinceMark() const { return raw_.size() - mark_; }
  std::string OutputSinceMark() const { return raw_.substr(mark_); }
  // How many times the program asked the kitty keyboard query, and the keyboard flags it has
  // pushed and not yet popped ("\x1b[>Nu" / "\x1b[<u"); 0 when none.
  int KittyQueries() const { return kitty_queries_; }
  int KittyFlags() const { return kitty_flags_; }

  // --- The emulated screen --------------------------------------------------------------------
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // A row as UTF-8 with trailing blanks removed.
  std::string RowText(int row) const;
  // cells cells from (row, col) on as UTF-8, blanks kept.
  std::string TextAt(int row, int col, int cells) const;
  // The whole screen, one RowText per line, each ending in '\n': for failure messages.
  std::string ScreenText() const;
  // The character of a cell as a Unicode code point (32 for an empty cell).
  char32_t CharAt(int row, int col) const;
  // Foreground and background as ANSI indexes 0-15; kDefaultColor when the terminal's default
  // colour is in use, kOtherColor for a 256-colour or RGB colour outside the 16.
  static constexpr int kDefaultColor = -1;
  static constexpr int kOtherColor = -2;
  int FgAt(int row, int col) const;
  int BgAt(int row, int col) const;
  bool BoldAt(int row, int col) const;
  bool ReverseAt(int row, int col) const;
  // The program's attribute byte (background x 16 + foreground, CGA colour order) that the cell
  // shows: ANSI 30-37/90-97 and 40-47 taken back through the CGA order. -1 when either colour
  // is not one of the 16 (the default colour included).
  int AttrAt(int row, int col) const;

  enum class CursorShape { kBlock, kUnderline, kBar };
  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const { return cursor_visible_; }
  CursorShape GetCursorShape() const { return cursor_shape_; }
  bool AltScreen() const { return alt_screen_; }
  // The number of BEL characters the program has sent.
  int Bells() const { return bells_; }

  // --- The terminal and the process -----------------------------------------------------------
  // Resizes the pty (the child gets SIGWINCH) and the emulator.
  void Resize(int rows, int cols);
  // Sends a signal to the child.
  void Signal(int signal);
  // Closes the terminal side, as when a terminal window is closed; the child gets SIGHUP and
  // reads fail. The screen stays queryable.
  void CloseMaster();
  // Waits for the child to end, reading its output meanwhile. Once it has ended, later calls
  // give the same status at once.
  ExitStatus WaitForExit(Millis timeout = kDefaultTimeout);
  bool Running();
  // The pty's termios now (also after the child has ended, while the master is open) and as it
  // was before the child started.
  termios CurrentTermios() const;
  const termios& InitialTermios() const { return initial_termios_; }
  // After the child ended: an empty string if it left the terminal as it found it (main screen,
  // cursor shown and shaped by the terminal's default, plain colours, kitty flags popped,
  // bracketed paste and keypad transmit mode off, the termios of the start), else what is wrong,
  // one item per line.
  std::string RestoreProblems() const;

 private:
  void Feed(const char* bytes, size_t n);
  void FeedVterm(size_t end);
  void Write(std::string_view bytes);
  bool Reap(int flags);

  PtyOptions options_;
  std::string dir_;
  std::unique_ptr<TempDir> own_dir_;
  pid_t pid_ = -1;
  int master_ = -1;
  int pidfd_ = -1;
  int rows_ = 25;
  int cols_ = 80;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  size_t mark_ = 0;
  size_t scanned_ = 0;  // raw_ before this has been scanned for control sequences
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_output_;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::kBlock;
  bool alt_screen_ = false;
  int bells_ = 0;
  int kitty_queries_ = 0;
  int kitty_flags_ = 0;
  std::vector<int> kitty_stack_;          // flags saved by pushes
  int last_decscusr_ = -1;                // the last cursor shape asked for; -1: never
  bool bracketed_paste_ = false;          // CSI ? 2004 h/l
  bool cursor_keys_application_ = false;  // CSI ? 1 h/l
  bool keypad_application_ = false;       // ESC = / ESC >
  size_t fed_ = 0;                        // raw_ before this has gone to libvterm
  bool eof_ = false;                      // the terminal side reads no more
  termios initial_termios_{};
  ExitStatus status_;

  friend struct VtermCallbacks;
};

// Runs a program without a terminal: stdin from stdin_path (/dev/null by default), stdout and
// stderr captured. For start-up checks (--version, not a tty).
struct PlainRun {
  ExitStatus status;
  std::string out;
  std::string err;
};
PlainRun RunWithoutTerminal(const std::vector<std::string>& args,
                            const std::string& stdin_path = "/dev/null",
                            const std::string& binary = VelloranBinary(),
                            Millis timeout = kDefaultTimeout);

// User plus system CPU time of a live (or not yet reaped) process in clock ticks, from
// /proc/<pid>/stat; -1 if unreadable.
long CpuTicks(pid_t pid);

}  // namespace velloran::e2e

#endif  // VELLORAN_E2E_PTY_SESSION_H_
