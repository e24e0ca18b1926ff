#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VELLORAN_BINARY
#define VELLORAN_BINARY "velloran"
#endif

extern char** environ;

namespace velloran::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down, so less than one millisecond left already counts as 0, and never returns a negative
// number, which poll would take as an endless wait.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The child's environment: only what a terminal program needs, so the tester's own settings
// cannot leak into a result. Sanitizer options pass through for the sanitizer build.
std::vector<std::string> ChildEnvironment(const std::string& home, const std::string& term,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  env.push_back("HOME=" + home);
  env.push_back("LANG=C.UTF-8");
  env.push_back("TERM=" + term);
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("LSAN_")) {
      env.emplace_back(entry);
    }
  }
  // The extra entries are appended, not merged: a name already set above would stand in the list
  // twice.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Builds the null-terminated array execve expects. The pointers lead into the given strings, so
// that vector must outlive the result and must not be changed while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Encodes one code point in one to four bytes by its size. U+20AC takes the three-byte branch:
// 0x20AC >> 12 is 2, giving E2, then the next two groups of six bits give 82 and AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Counts the bytes that do not have the form 10xxxxxx, since those only continue a character. The
// two bytes C3 A9 therefore count as one.
int CodePoints(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The CGA colour order and the ANSI one differ in red and blue; the map is its own inverse.
constexpr int kCgaAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A control sequence found in the output: CSI, its leader ('?', '>', '<', '=' or 0), its
// numeric parameters, intermediates and final byte.
struct Csi {
  char leader = 0;
  std::vector<int> params;  // -1 for a missing one
  std::string intermediates;
  char final = 0;
  // The value to use when parameter i was left out, whether the list is too short or the place was
  // empty (-1). An explicit 0 is kept as 0.
  int Param(size_t i, int missing) const {
    return i < params.size() && params[i] >= 0 ? params[i] : missing;
  }
};

// kOther also covers broken sequences; kIncomplete means the bytes ended too early, and *pos is
// then left untouched so that the caller can try again with more output.
enum class ParseResult { kCsi, kOther, kIncomplete };

// Parses the escape sequence at bytes[*pos] (an ESC), moving *pos past it.
ParseResult ParseEscape(std::string_view bytes, size_t* pos, Csi* csi) {
  size_t i = *pos + 1;
  if (i >= bytes.size()) return ParseResult::kIncomplete;
  // Anything but CSI is taken as ESC and one byte; Feed looks at that byte itself to follow the
  // keypad mode.
  if (bytes[i] != '[') {
    *pos = i + 1;
    return ParseResult::kOther;
  }
  ++i;
  *csi = Csi{};
  // The test for 0 is needed because strchr also finds the string's own terminator, which would
  // make a NUL byte pass as a leader.
  if (i < bytes.size() && std::strchr("?><=", bytes[i]) != nullptr && bytes[i] != 0) {
    csi->leader = bytes[i++];
  }
  // -1 means that no digit has been seen since the last separator, so an empty parameter differs
  // from a 0: ";5u" gives -1 and 5.
  int value = -1;
  for (; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (c == ';' || c == ':') {
      csi->params.push_back(value);
      value = -1;
    } else if (c >= 0x20 && c <= 0x2F) {
      csi->intermediates.push_back(static_cast<char>(c));
    } else if (c >= 0x40 && c <= 0x7E) {
      // Stores the last parameter, but leaves the list empty when there was none at all: "m" gives
      // no parameters, "1;m" gives 1 and -1. Feed relies on this to know the kitty query by its
      // empty list.
      if (value >= 0 || !csi->params.empty()) csi->params.push_back(value);
      csi->final = static_cast<char>(c);
      *pos = i + 1;
      return ParseResult::kCsi;
    } else {
      *pos = i;  // a broken sequence: resume at the stray byte
      return ParseResult::kOther;
    }
  }
  return ParseResult::kIncomplete;
}

}  // namespace

const char* VelloranBinary() { return VELLORAN_BINARY; }

// ---------------------------------------------------------------------------------------------
// Files

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, and the same string
  // then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing on a failed removal, which would end the
  // process if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A copy of the program that other users can reach and run: mkdtemp makes a folder for its owner
// only, and WriteFile sets no execute permission, so both modes are opened up. path_ is built from
// dir_, so dir_ has to be initialised first.
SharedBinary::SharedBinary() : path_(dir_.File("velloran")) {
  chmod(dir_.path().c_str(), 0755);
  WriteFile(path_, ReadFile(VelloranBinary()));
  chmod(path_.c_str(), 0755);
}

// A file that cannot be opened gives "", the same as an empty one; use FileExistsAt to tell them
// apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExistsAt(const std::string& path) { return std::filesystem::exists(path); }

std::string ExitStatus::Describe() const {
  if (!ended) return "still running";
  if (exited) return "exit " + std::to_string(code);
  return "signal " + std::to_string(signal);
}

// ---------------------------------------------------------------------------------------------
// libvterm's callbacks

struct VtermCallbacks {
  // Keeps the properties the queries and RestoreProblems need. Returning 1 accepts the change; on
  // 0 libvterm would not take the new value over.
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* s = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s->cursor_visible_ = value->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        s->alt_screen_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        s->cursor_shape_ =
            value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? PtySession::CursorShape::kUnderline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? PtySession::CursorShape::kBar
                                                               : PtySession::CursorShape::kBlock;
        break;
      default:
        break;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  // What libvterm would answer the program (device attributes, cursor reports).
  static void Output(const char* bytes, size_t n, void* user) {
    // Called from inside vterm_input_write, so the answers go back to the program while Feed is
    // still at work. Write does not read from the terminal, so this cannot re-enter Feed.
    auto* s = static_cast<PtySession*>(user);
    if (s->options_.answer_queries) s->Write(std::string_view(bytes, n));
  }
};

namespace {
// Only properties and bells are reported. Drawing needs no callback, as the queries read the cells
// from libvterm when asked.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &VtermCallbacks::SetTermProp,
    .bell = &VtermCallbacks::Bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// The session

PtySession::PtySession(PtyOptions options)
    : options_(std::move(options)), rows_(options_.rows), cols_(options_.cols) {
  // Without a given folder the session makes its own, removed along with it; a given one stays the
  // caller's, so files can outlive the session and serve the next one.
  if (options_.dir.empty()) {
    own_dir_ = std::make_unique<TempDir>();
    dir_ = own_dir_->path();
  } else {
    dir_ = options_.dir;
  }

  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &VtermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // libvterm keeps no alternate screen unless this is enabled, and would then refuse the program's
  // switch to it. The callbacks are set before the reset so that they hear of the starting
  // properties too.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  std::vector<std::string> extra = options_.env;
  if (options_.no_color) extra.push_back("NO_COLOR=1");
  if (!options_.help_dir.empty()) extra.push_back("HELP=" + options_.help_dir);
  // Environment and arguments are built before the fork, so the child has nothing to allocate
  // between fork and execve.
  std::vector<std::string> env = ChildEnvironment(dir_, options_.term, extra);
  std::vector<std::string> argv = {options_.binary};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv_p = Pointers(argv);
  std::vector<char*> env_p = Pointers(env);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Taken before the child runs, so RestoreProblems compares with what the program found.
  tcgetattr(master_, &initial_termios_);
  // The start counts as activity, so WaitForQuiet cannot call the terminal quiet before the
  // program has had time to draw.
  started_ = last_output_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    close(master_);
    // Starts a new session with the slave as its controlling terminal and as descriptors 0 to 2.
    // This is what makes resizes and the closing of the master reach the program as signals.
    if (login_tty(slave) != 0) _exit(127);
    if (chdir(dir_.c_str()) != 0) _exit(127);
    execve(argv_p[0], argv_p.data(), env_p.data());
    // Reached only when execve fails. _exit leaves without running the exit handlers or flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  // The parent must not keep the slave open, or the master would never report that the last user
  // of the terminal has gone, and eof_ would stay false.
  close(slave);
  // Pump reads until EAGAIN, so a blocking master would hang it once the output ran dry.
  // Close-on-exec keeps programs started later from holding this terminal open.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
#ifdef SYS_pidfd_open
  // Lets WaitForExit poll for the end of the process together with its output. If the call fails,
  // pidfd_ is -1 and WaitForExit falls back to short ticks.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
}

PtySession::~PtySession() {
  // The signal is sent only while the child has not been reaped, since its pid may belong to
  // another process afterwards. Waiting for it leaves no zombie.
  if (!status_.ended) {
    kill(pid_, SIGKILL);
    int ignored;
    waitpid(pid_, &ignored, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

std::string PtySession::File(std::string_view name) const { return dir_ + "/" + std::string(name); }

// Writes everything, in pieces if need be. When the terminal's input queue is full it waits in
// slices of at most 50 ms up to the default timeout, then drops the rest without an error. After
// CloseMaster it does nothing.
void PtySession::Write(std::string_view bytes) {
  auto deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && MillisLeft(deadline) > 0) {
      pollfd p = {master_, POLLOUT, 0};
      poll(&p, 1, std::min(MillisLeft(deadline), 50));
    } else {
      return;  // the child has gone, or stopped reading for seconds
    }
  }
}

// Takes in pending output first, then restarts the quiet time after the write, so a following
// WaitForQuiet measures silence from this key and not from older output.
void PtySession::Send(std::string_view bytes) {
  Pump();
  Write(bytes);
  last_output_ = Clock::now();
}

// Sends each key on its own and keeps reading during the gap, so the program is not held up by
// unread output and the keys do not arrive as one burst.
void PtySession::SendKeys(const std::vector<std::string_view>& keys, Millis gap) {
  for (std::string_view key : keys) {
    Send(key);
    auto until = Clock::now() + gap;
    while (MillisLeft(until) > 0 && !eof_) Pump(Millis{MillisLeft(until)});
  }
}

// Waits up to timeout for the first output, then reads until nothing is left. Returns true only if
// bytes arrived; false may mean silence, a closed terminal or an interrupted poll, so callers
// check eof_ and their own deadline.
bool PtySession::Pump(Millis timeout) {
  if (master_ < 0 || eof_) return false;
  pollfd p = {master_, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  bool got = false;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<size_t>(n));
      got = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      eof_ = true;  // EIO: every slave descriptor is closed
      break;
    }
  }
  if (got) last_output_ = Clock::now();
  return got;
}

// Hands libvterm the raw bytes from fed_ up to end, so that each byte reaches it once even when
// Feed stops in the middle for a query.
void PtySession::FeedVterm(size_t end) {
  if (end > fed_) vterm_input_write(vterm_, raw_.data() + fed_, end - fed_);
  fed_ = end;
}

// Scans new output for the modes RestoreProblems and the queries need, then gives it to libvterm.
// The view and positions point into raw_, so nothing called from this loop may append to it.
void PtySession::Feed(const char* bytes, size_t n) {
  raw_.append(bytes, n);
  std::string_view all(raw_);
  size_t pos = scanned_;
  while ((pos = all.find('\x1b', pos)) != std::string_view::npos) {
    size_t start = pos;
    Csi csi;
    ParseResult result = ParseEscape(all, &pos, &csi);
    // The sequence was cut by the end of a read. Scanning resumes at its ESC when more output
    // comes; libvterm still gets the bytes now, as it keeps its own parsing state.
    if (result == ParseResult::kIncomplete) {
      pos = start;
      break;
    }
    if (result != ParseResult::kCsi) {
      // ESC = puts the keypad in application mode and ESC > takes it out; other two-byte sequences
      // change nothing here.
      if (all[start + 1] == '=' || all[start + 1] == '>')
        keypad_application_ = all[start + 1] == '=';
      continue;
    }
    if ((csi.final == 'h' || csi.final == 'l') && csi.leader == '?') {
      // One sequence may carry several modes, as in "?1;2004h", so each parameter is looked at.
      for (int mode : csi.params) {
        if (mode == 1) cursor_keys_application_ = csi.final == 'h';
        if (mode == 2004) bracketed_paste_ = csi.final == 'h';
      }
    } else if (csi.final == 'u' && csi.intermediates.empty()) {
      if (csi.leader == '?' && csi.params.empty()) {
        ++kitty_queries_;
        // The answer goes after everything before the query, as a real terminal sends it.
        FeedVterm(pos);
        if (options_.answer_kitty_query) Write("\x1b[?0u");
      } else if (csi.leader == '>') {
        // A push saves the current flags and sets new ones. Starting from 0, ">1u" leaves 0 on the
        // stack and flags 1; "<u" then pops one entry, giving flags 0 and an empty stack, the
        // state RestoreProblems asks for.
        kitty_stack_.push_back(kitty_flags_);
        kitty_flags_ = csi.Param(0, 0);
      } else if (csi.leader == '<') {
        for (int i = csi.Param(0, 1); i > 0; --i) {
          // Popping more than was pushed leaves the flags at 0.
          kitty_flags_ = kitty_stack_.empty() ? 0 : kitty_stack_.back();
          if (!kitty_stack_.empty()) kitty_stack_.pop_back();
        }
      } else if (csi.leader == '=') {
        int flags = csi.Param(0, 0);
        int mode = csi.Param(1, 1);
        // Mode 1, also used when the mode is missing, replaces the flags; mode 2 adds the given
        // bits; any other mode clears them. From flags 1, "=4;2u" gives 5 and "=1;3u" then gives
        // 4.
        kitty_flags_ = mode == 1   ? flags
                       : mode == 2 ? (kitty_flags_ | flags)
                                   : (kitty_flags_ & ~flags);
      }
    } else if (csi.final == 'q' && csi.leader == 0 && csi.intermediates == " ") {
      last_decscusr_ = csi.Param(0, 0);
    }
  }
  // Everything is scanned unless an incomplete sequence stopped the loop; then the next call
  // starts again at its ESC.
  scanned_ = pos == std::string_view::npos ? raw_.size() : pos;
  FeedVterm(raw_.size());
}

// The predicate is tested after each read and before giving up, so output that arrives just ahead
// of the hang-up or the deadline still counts. Waits are cut to 100 ms, so a predicate that
// depends on something other than output, such as a file, is tried again too.
bool PtySession::WaitUntil(const std::function<bool()>& predicate, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    if (predicate()) return true;
    if (eof_ || master_ < 0 || MillisLeft(deadline) == 0) return false;
    Pump(Millis{std::min(MillisLeft(deadline), 100)});
  }
}

bool PtySession::WaitForText(int row, int col, std::string_view text, Millis timeout) {
  // Compares as many cells as the text has code points, so the text must use characters one cell
  // wide.
  int cells = CodePoints(text);
  return WaitUntil([&] { return TextAt(row, col, cells) == text; }, timeout);
}

bool PtySession::WaitForScreenText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeout);
}

bool PtySession::WaitForQuiet(Millis quiet, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    // Silence runs from the last output or the last Send, Resize or Signal. With quiet at 100 ms
    // and 30 ms already silent, the read below waits at most 70 ms; a byte within that time starts
    // the count again.
    auto silent = std::chrono::duration_cast<Millis>(Clock::now() - last_output_);
    // A closed terminal counts as quiet, since no more output can come.
    if (silent >= quiet || eof_ || master_ < 0) return true;
    if (MillisLeft(deadline) == 0) return false;
    Pump(std::min(quiet - silent, Millis{MillisLeft(deadline)}));
  }
}

// Waits until the program blocks in poll or ppoll, which shows that it has come to rest and is
// waiting for input. Output is read between the looks, so a program stuck on a full terminal can
// get there.
bool PtySession::WaitForKeyWait(Millis timeout) {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::ifstream in(path);
    long call = -1;
    // The number of the system call the process is blocked in ("running" when in none).
    if (in >> call && (call == SYS_poll || call == SYS_ppoll)) return true;
    if (eof_ || master_ < 0 || MillisLeft(deadline) == 0) return false;
    Pump(Millis{2});
  }
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// Rows and columns count from 1 here and from 0 in libvterm. A position off the screen gives a
// zeroed cell, which reads as a blank, instead of an invalid access.
VTermScreenCell CellAt(VTermScreen* screen, int rows, int cols, int row, int col) {
  VTermScreenCell cell{};
  if (row >= 1 && row <= rows && col >= 1 && col <= cols) {
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
  }
  return cell;
}

// Turns a libvterm colour into an ANSI index from 0 to 15. The default colours are tested first,
// as they carry a flag of their own beside the colour value. An RGB colour is matched against the
// sixteen palette entries, and the first equal one wins.
int AnsiIndex(VTerm* vterm, const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return PtySession::kDefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return color.indexed.idx < 16 ? color.indexed.idx : PtySession::kOtherColor;
  }
  VTermState* state = vterm_obtain_state(vterm);
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_state_get_palette_color(state, i, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == color.rgb.red && entry.rgb.green == color.rgb.green &&
        entry.rgb.blue == color.rgb.blue) {
      return i;
    }
  }
  return PtySession::kOtherColor;
}

}  // namespace

std::string PtySession::TextAt(int row, int col, int cells) const {
  std::string text;
  for (int c = col; c < col + cells && c <= cols_; ++c) {
    VTermScreenCell cell = CellAt(screen_, rows_, cols_, row, c);
    // A cell never written has no character and reads as a space, so callers cannot tell it from a
    // written one.
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      // The value -1 marks the second cell of a wide character. It is skipped, so the character
      // appears once though it covers two cells.
      if (cell.chars[i] != static_cast<uint32_t>(-1)) AppendUtf8(cell.chars[i], &text);
    }
  }
  return text;
}

std::string PtySession::RowText(int row) const {
  std::string text = TextAt(row, 1, cols_);
  // On a blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += RowText(row) + "\n";
  return text;
}

char32_t PtySession::CharAt(int row, int col) const {
  VTermScreenCell cell = CellAt(screen_, rows_, cols_, row, col);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int PtySession::FgAt(int row, int col) const {
  return AnsiIndex(vterm_, CellAt(screen_, rows_, cols_, row, col).fg, true);
}

int PtySession::BgAt(int row, int col) const {
  return AnsiIndex(vterm_, CellAt(screen_, rows_, cols_, row, col).bg, false);
}

bool PtySession::BoldAt(int row, int col) const {
  return CellAt(screen_, rows_, cols_, row, col).attrs.bold != 0;
}

bool PtySession::ReverseAt(int row, int col) const {
  return CellAt(screen_, rows_, cols_, row, col).attrs.reverse != 0;
}

// The cell's colours as a CGA attribute byte, background in the high half. The lower three bits of
// each index go through the colour map and the bright bit is added back: bright red, ANSI 9, on
// blue, ANSI 4, is 4 + 8 = 12 on 1, so 1 * 16 + 12 = 28.
int PtySession::AttrAt(int row, int col) const {
  int fg = FgAt(row, col);
  int bg = BgAt(row, col);
  // A negative colour has no place in the byte. -1 cannot be confused with a real attribute, which
  // lies between 0 and 255.
  if (fg < 0 || bg < 0) return -1;
  int cga_fg = kCgaAnsi[fg & 7] + (fg & 8);
  int cga_bg = kCgaAnsi[bg & 7] + (bg & 8);
  return cga_bg * 16 + cga_fg;
}

int PtySession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtySession::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

// ---------------------------------------------------------------------------------------------
// The terminal and the process

void PtySession::Resize(int rows, int cols) {
  // Output drawn for the old size must reach libvterm before it changes size. Only then is the
  // terminal resized, which sends the program SIGWINCH.
  Pump();
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vterm_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
  last_output_ = Clock::now();
}

void PtySession::Signal(int signal) {
  if (!status_.ended) kill(pid_, signal);
  last_output_ = Clock::now();
}

// Hangs up the terminal as a closed window would. Setting eof_ makes the waiting functions return
// at once, while WaitForExit can still follow the process.
void PtySession::CloseMaster() {
  Pump();
  if (master_ >= 0) close(master_);
  master_ = -1;
  eof_ = true;
}

// Collects the exit status once and keeps it, since waitpid cannot deliver it a second time. With
// WNOHANG it returns false while the child runs.
bool PtySession::Reap(int flags) {
  if (status_.ended) return true;
  int wait_status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &wait_status, flags);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = StatusFrom(wait_status);
  return status_.ended;
}

bool PtySession::Running() { return !Reap(WNOHANG); }

std::string PtySession::AsTerminalSends(std::string_view key) const {
  if (cursor_keys_application_ && key.size() == 3 && key.substr(0, 2) == "\x1b[" &&
      std::string_view("ABCDHF").find(key[2]) != std::string_view::npos) {
    return std::string("\x1bO") + key[2];
  }
  return std::string(key);
}

ExitStatus PtySession::WaitForExit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (!Reap(WNOHANG)) {
    int left = MillisLeft(deadline);
    if (left == 0) return status_;
    pollfd fds[2];
    nfds_t n = 0;
    // Once the terminal has hung up it is left out, because poll would report it at once each time
    // and the loop would spin.
    if (master_ >= 0 && !eof_) fds[n++] = {master_, POLLIN, 0};
    if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    // Without a pidfd the exit cannot be waited for directly; a short tick keeps the wait brief.
    int wait = pidfd_ >= 0 ? left : std::min(left, 2);
    if (poll(fds, n, wait) > 0) Pump();
  }
  // Takes in what the program wrote just before it ended, so RawOutput and RestoreProblems see its
  // last sequences.
  while (Pump()) {
  }
  return status_;
}

// Reads the terminal's settings through the master, which works even after the program has ended.
// With the master closed it gives the initial settings.
termios PtySession::CurrentTermios() const {
  termios now = initial_termios_;
  if (master_ >= 0) tcgetattr(master_, &now);
  return now;
}

// Lists each setting the program left changed, one to a line; "" means that all checks passed.
// Output must have been read to the end first, as WaitForExit does on success, or resets still
// waiting would be reported as missing.
std::string PtySession::RestoreProblems() const {
  std::string problems;
  if (alt_screen_) problems += "still on the alternate screen\n";
  if (!cursor_visible_) problems += "cursor hidden\n";
  // DECSCUSR 0 asks for the terminal's default shape, so a program that ends with it has put the
  // cursor right.
  if (last_decscusr_ > 0) {
    problems += "cursor shape left at DECSCUSR " + std::to_string(last_decscusr_) + "\n";
  }
  if (kitty_flags_ != 0 || !kitty_stack_.empty()) {
    problems += "kitty keyboard flags left pushed\n";
  }
  if (bracketed_paste_) problems += "bracketed paste left on\n";
  if (cursor_keys_application_ || keypad_application_) problems += "keypad left in transmit mode\n";
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value;
  // Looks at the pen, the attributes the next text written would get, and not at the cells:
  // coloured text left on the screen is fine, a colour left switched on is not.
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  bool bold = value.boolean;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value);
  bool reverse = value.boolean;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  bool fg_default = VTERM_COLOR_IS_DEFAULT_FG(&value.color);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  bool bg_default = VTERM_COLOR_IS_DEFAULT_BG(&value.color);
  if (bold || reverse || !fg_default || !bg_default) problems += "colours not reset\n";
  if (master_ >= 0) {
    termios now = CurrentTermios();
    if (now.c_lflag != initial_termios_.c_lflag || now.c_iflag != initial_termios_.c_iflag ||
        now.c_oflag != initial_termios_.c_oflag || now.c_cflag != initial_termios_.c_cflag) {
      problems += "termios not restored\n";
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------------------------
// Without a terminal

PlainRun RunWithoutTerminal(const std::vector<std::string>& args, const std::string& stdin_path,
                            const std::string& binary, Millis timeout) {
  // The program runs in a folder of its own, removed on return, so only its status and output can
  // be examined.
  TempDir dir;
  std::vector<std::string> env = ChildEnvironment(dir.path(), "xterm-256color", {});
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_p = Pointers(argv);
  std::vector<char*> env_p = Pointers(env);
  int out[2];
  int err[2];
  // Close-on-exec removes the child's spare pipe ends; the copies dup2 makes on 1 and 2 stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal for the child to find
    int in = open(stdin_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execve(argv_p[0], argv_p.data(), env_p.data());
    _exit(127);
  }
  // With the write ends still open here, the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  PlainRun run;
  auto deadline = Clock::now() + timeout;
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  bool open_fds[2] = {true, true};
  // Both pipes are read together, for a child blocked on a full one would never finish the other.
  // The deadline covers this loop and the wait for the exit alike.
  while ((open_fds[0] || open_fds[1]) && MillisLeft(deadline) > 0) {
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (open_fds[i]) {
        // Closed pipes are left out of the poll list, so its places no longer match the pipe
        // numbers; which leads back to the right one.
        which[n] = i;
        p[n++] = {fds[i], POLLIN, 0};
      }
    }
    if (poll(p, n, MillisLeft(deadline)) <= 0) continue;
    for (nfds_t k = 0; k < n; ++k) {
      // Any event leads to a read, also a hang-up without data: the read then returns 0 and closes
      // the stream.
      if (p[k].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(p[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[which[k]]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open_fds[which[k]] = false;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int wait_status = 0;
  for (;;) {
    // The program may close its output before it ends, so its exit is awaited separately, with a
    // look every millisecond.
    pid_t r = waitpid(pid, &wait_status, WNOHANG);
    if (r == pid) {
      run.status = StatusFrom(wait_status);
      break;
    }
    if (MillisLeft(deadline) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;  // run.status stays "still running"
    }
    usleep(1000);
  }
  return run;
}

// Translates a waitpid status for a process that has ended: exited and code for a normal end,
// signal for a killed one.
ExitStatus StatusFrom(int wait_status) {
  ExitStatus status;
  status.ended = true;
  if (WIFEXITED(wait_status)) {
    status.exited = true;
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// The processor time used so far, user and system together, in clock ticks, or -1 if it cannot be
// read, as when the process is gone. Two readings show whether a program idles between them.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one that ends it.
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  // After the name: state is field 3, utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  long utime = -1;
  long stime = -1;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::atol(field.c_str());
    if (n == 15) stime = std::atol(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace velloran::e2e
