// What the card form costs at the terminal: bytes for the first frame of the empty form, per typed
// character in the name field and per move to the next field with Down, and the time from Ctrl+S
// to the redrawn menu. When dialog(1) is installed, the same figures for a `dialog --form` of
// twenty fields of the same widths, for comparison. Prints figures; never fails on a number.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Output that pauses this long counts as a finished frame.
constexpr int kQuietMs = 80;
constexpr int kTimeoutMs = 5000;

// A program in an 80 x 25 pseudo-terminal; every byte it writes is kept.
struct Pty {
  pid_t pid = -1;
  int master = -1;
  std::string out;
};

Pty Start(const std::vector<std::string>& argv, const std::string& dir) {
  Pty p;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  p.pid = forkpty(&p.master, nullptr, nullptr, &size);
  if (p.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("NO_COLOR");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return p;
}

// Reads until the output has paused for quiet_ms (or timeout); gives the bytes read.
size_t ReadUntilQuiet(Pty& p, int quiet_ms = kQuietMs) {
  size_t before = p.out.size();
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (;;) {
    pollfd fd{p.master, POLLIN, 0};
    int ready = poll(&fd, 1, quiet_ms);
    if (ready <= 0) break;
    char buf[4096];
    ssize_t n = read(p.master, buf, sizeof buf);
    if (n <= 0) break;
    p.out.append(buf, static_cast<size_t>(n));
    if (Clock::now() > deadline) break;
  }
  return p.out.size() - before;
}

// Reads until text has appeared in the output written since `from`; gives false on time-out.
bool ReadUntilSeen(Pty& p, size_t from, std::string_view text) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (p.out.find(text, from) == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd fd{p.master, POLLIN, 0};
    if (poll(&fd, 1, left) <= 0) return false;
    char buf[4096];
    ssize_t n = read(p.master, buf, sizeof buf);
    if (n <= 0) return false;
    p.out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void Send(Pty& p, std::string_view bytes) {
  if (write(p.master, bytes.data(), bytes.size()) < 0) std::perror("write");
}

// Sends one key and gives the bytes of the frame it caused.
size_t KeyCost(Pty& p, std::string_view key) {
  ReadUntilQuiet(p, 10);
  Send(p, key);
  return ReadUntilQuiet(p);
}

void Stop(Pty& p) {
  if (p.pid > 0) {
    kill(p.pid, SIGTERM);
    int status;
    waitpid(p.pid, &status, 0);
  }
  if (p.master >= 0) close(p.master);
}

struct Figures {
  double first_frame = 0;
  double per_char = 0;
  double per_down = 0;
  bool ok = false;
};

double Mean(const std::vector<size_t>& v) {
  double sum = 0;
  for (size_t x : v) sum += static_cast<double>(x);
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

constexpr int kTypedChars = 20;
constexpr int kMoves = 19;

Figures MeasureOurs(const std::string& dir, std::vector<double>& save_ms) {
  Figures f;
  Pty p = Start({VELLORAN_BINARY}, dir);
  if (!ReadUntilSeen(p, 0, "Q)uit Velloran Card Creator v1.0")) {
    std::printf("velloran did not show its menu\n");
    Stop(p);
    return f;
  }
  ReadUntilQuiet(p);
  f.first_frame = static_cast<double>(KeyCost(p, "c"));
  std::vector<size_t> chars;
  for (int i = 0; i < kTypedChars; ++i) chars.push_back(KeyCost(p, std::string(1, 'a' + i)));
  f.per_char = Mean(chars);
  std::vector<size_t> moves;
  for (int i = 0; i < kMoves; ++i) moves.push_back(KeyCost(p, "\x1b[B"));
  f.per_down = Mean(moves);
  // Now in the file name field: save, then time each further save from Ctrl+S to the menu.
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      KeyCost(p, "c");
      KeyCost(p, "\x1b[6~");  // PgDn to the file name
    }
    std::string name = "bench" + std::to_string(round) + ".crd";
    for (char ch : name) KeyCost(p, std::string(1, ch));
    ReadUntilQuiet(p, 10);
    size_t from = p.out.size();
    auto start = Clock::now();
    Send(p, "\x13");
    if (!ReadUntilSeen(p, from, "Q)uit Velloran Card Creator v1.0")) {
      std::printf("no menu after Ctrl+S\n");
      break;
    }
    save_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ReadUntilQuiet(p);
  }
  f.ok = true;
  Send(p, "q");
  ReadUntilQuiet(p);
  Stop(p);
  return f;
}

// dialog --form with the card form's twenty fields, the same widths and rows.
Figures MeasureDialog(const std::string& dir, const std::string& dialog) {
  struct Field {
    const char* label;
    int width;
  };
  const Field kFields[] = {{"Name of Card:", 30}, {"Casting Cost:", 8}, {"Card Type:", 2},
                           {"Summon:", 15},       {"Power:", 2},        {"Toughness:", 2},
                           {"Enchant:", 15}};
  std::vector<std::string> argv = {dialog, "--form", "Create Card", "0", "80", "20"};
  int row = 1;
  auto add = [&](const std::string& label, int width) {
    for (const std::string& s :
         {label, std::to_string(row), std::string("1"), std::string(""), std::to_string(row),
          std::to_string(label.size() + 2), std::to_string(width), std::to_string(width)}) {
      argv.push_back(s);
    }
    ++row;
  };
  for (const Field& field : kFields) add(field.label, field.width);
  for (int n = 1; n <= 12; ++n) add(std::to_string(n) + ":", 70);
  add("Filename to save to:", 12);
  Figures f;
  Pty p = Start(argv, dir);
  f.first_frame = static_cast<double>(ReadUntilQuiet(p, 300));
  std::vector<size_t> chars;
  for (int i = 0; i < kTypedChars; ++i) chars.push_back(KeyCost(p, std::string(1, 'a' + i)));
  f.per_char = Mean(chars);
  std::vector<size_t> moves;
  for (int i = 0; i < kMoves; ++i) moves.push_back(KeyCost(p, "\x1b[B"));
  f.per_down = Mean(moves);
  f.ok = f.first_frame > 0;
  Send(p, "\x1b");
  ReadUntilQuiet(p, 200);
  Stop(p);
  return f;
}

std::string FindDialog() {
  for (const char* path : {"/usr/bin/dialog", "/usr/local/bin/dialog", "/bin/dialog"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::string MakeTempDir() {
  char pattern[] = "/tmp/velloran_editor_bench_XXXXXX";
  return mkdtemp(pattern) ? pattern : "";
}

}  // namespace

int main() {
  std::string dir = MakeTempDir();
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  std::vector<double> save_ms;
  Figures ours = MeasureOurs(dir, save_ms);
  std::printf("card form (velloran)\n");
  if (ours.ok) {
    std::printf("  first frame of the empty form  %8.0f bytes   (target <= 1200)\n",
                ours.first_frame);
    std::printf("  per typed character (name)     %8.1f bytes   (target <= 3)\n", ours.per_char);
    std::printf("  per move to next field (Down)  %8.1f bytes   (target <= 16)\n", ours.per_down);
    if (!save_ms.empty()) {
      std::sort(save_ms.begin(), save_ms.end());
      std::printf("  Ctrl+S to redrawn menu         %8.2f ms median, %.2f ms max (%zu saves)\n",
                  save_ms[save_ms.size() / 2], save_ms.back(), save_ms.size());
    }
  }
  std::string dialog = FindDialog();
  if (dialog.empty()) {
    std::printf("dialog is not installed: no comparison\n");
  } else {
    Figures theirs = MeasureDialog(dir, dialog);
    std::printf("dialog --form, 20 fields of the same widths\n");
    if (theirs.ok) {
      std::printf("  first frame                    %8.0f bytes\n", theirs.first_frame);
      std::printf("  per typed character            %8.1f bytes\n", theirs.per_char);
      std::printf("  per move to next field (Down)  %8.1f bytes\n", theirs.per_down);
      if (ours.ok) {
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("ours / dialog's: first frame %.2f, per character %.2f, per move %.2f\n",
                    ratio(ours.first_frame, theirs.first_frame),
                    ratio(ours.per_char, theirs.per_char), ratio(ours.per_down, theirs.per_down));
      }
    } else {
      std::printf("  dialog showed nothing\n");
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
