// What the card list and the card viewer cost at the terminal. L on an index of 16,383 records
// (the most a 16-bit line count allows): the time from the key to the "Press a key to continue"
// frame and the bytes of that frame, which should be about one screen since only the final frame is
// drawn. The viewer: bytes per arrow key between two similar cards, and bytes and CPU time while
// a card is shown and the viewer polls. Prints figures; never fails on a number.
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
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 16383;
constexpr int kListRounds = 5;
constexpr int kArrowKeys = 20;
constexpr int kIdleMs = 3000;
// Output that pauses this long counts as a finished frame.
constexpr int kQuietMs = 80;
constexpr int kTimeoutMs = 10000;

constexpr std::string_view kMenuEnd = "Q)uit Velloran Card Creator v1.0";
constexpr std::string_view kListEnd = "Press a key to continue";
constexpr std::string_view kDown = "\x1b[B";

// The program in an 80 x 25 pseudo-terminal; every byte it writes is kept.
struct Pty {
  pid_t pid = -1;
  int master = -1;
  std::string out;
};

Pty Start(const std::string& dir) {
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
    execl(VELLORAN_BINARY, VELLORAN_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return p;
}

void Stop(Pty& p) {
  if (p.pid > 0) {
    kill(p.pid, SIGTERM);
    int status;
    waitpid(p.pid, &status, 0);
  }
  if (p.master >= 0) close(p.master);
}

// Reads what arrives within wait_ms; false when the terminal side has gone.
bool ReadSome(Pty& p, int wait_ms) {
  pollfd fd{p.master, POLLIN, 0};
  if (poll(&fd, 1, wait_ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(p.master, buf, sizeof buf);
  if (n <= 0) return false;
  p.out.append(buf, static_cast<size_t>(n));
  return true;
}

// Reads until the output has paused for quiet_ms; gives the bytes read.
size_t ReadUntilQuiet(Pty& p, int quiet_ms = kQuietMs) {
  size_t before = p.out.size();
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (;;) {
    size_t seen = p.out.size();
    if (!ReadSome(p, quiet_ms) || p.out.size() == seen || Clock::now() > deadline) break;
  }
  return p.out.size() - before;
}

// Reads for exactly ms milliseconds; gives the bytes read.
size_t ReadFor(Pty& p, int ms) {
  size_t before = p.out.size();
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    if (!ReadSome(p, std::max(left, 1))) break;
  }
  return p.out.size() - before;
}

// Reads until text appears in the output after `from`; false on time-out.
bool ReadUntilSeen(Pty& p, size_t from, std::string_view text) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (p.out.find(text, from) == std::string::npos) {
    if (Clock::now() > deadline || !ReadSome(p, 10)) return false;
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

// The child's user + system CPU time in milliseconds, from /proc.
double CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (char ch : text.substr(close + 2)) {
    if (ch == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(ch);
    }
  }
  if (fields.size() < 13) return -1;
  // Fields 14 and 15 of the whole line are utime and stime; field 3 is the first after the name.
  double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Summary(std::string name, std::string_view type) {
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return name + " - " + std::string(type);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string MakeFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velloran_catalogue_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

bool WaitForMenu(Pty& p, size_t from) {
  if (!ReadUntilSeen(p, from, kMenuEnd)) {
    std::printf("velloran did not show its menu\n");
    return false;
  }
  ReadUntilQuiet(p);
  return true;
}

void BenchList() {
  std::string dir = MakeFolder();
  std::string index;
  for (int i = 1; i <= kRecords; ++i) {
    index += "CARD" + std::to_string(i) + ".CRD\r\n" +
             Summary("Card number " + std::to_string(i), "Summon Goblin  2/1") + "\r\n";
  }
  WriteFile(std::filesystem::path(dir) / "CARDS.IDX", index);

  Pty p = Start(dir);
  std::vector<double> times;
  std::vector<size_t> bytes;
  bool ok = WaitForMenu(p, 0);
  for (int round = 0; ok && round < kListRounds; ++round) {
    size_t from = p.out.size();
    auto start = Clock::now();
    Send(p, "l");
    if (!ReadUntilSeen(p, from, kListEnd)) {
      std::printf("the list never showed \"%s\"\n", std::string(kListEnd).c_str());
      ok = false;
      break;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ReadUntilQuiet(p);
    bytes.push_back(p.out.size() - from);
    from = p.out.size();
    Send(p, " ");
    ok = WaitForMenu(p, from);
  }
  Stop(p);
  std::filesystem::remove_all(dir);
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  std::printf(
      "L on %d records: %.1f ms to the \"%s\" frame (median of %zu, best %.1f ms; "
      "target < 50 ms)\n",
      kRecords, times[times.size() / 2], std::string(kListEnd).c_str(), times.size(),
      times.front());
  std::printf(
      "L on %d records: %zu bytes to the terminal for the list frame (%zu to %zu over "
      "the rounds; one full screen is 2000 cells)\n",
      kRecords, bytes[bytes.size() / 2], *std::min_element(bytes.begin(), bytes.end()),
      *std::max_element(bytes.begin(), bytes.end()));
}

void BenchViewer() {
  std::string dir = MakeFolder();
  std::filesystem::path folder(dir);
  // Two cards that differ only in a letter of the name and one word of their text.
  WriteFile(folder / "CARDS.IDX", "drakea.crd\r\n" + Summary("Storm Drake A", "Summon Drake  3/3") +
                                      "\r\ndrakeb.crd\r\n" +
                                      Summary("Storm Drake B", "Summon Drake  3/3") + "\r\n");
  WriteFile(folder / "DRAKEA.CRD",
            "S\r\nStorm Drake A\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n"
            "When it enters, draw one card.\r\n");
  WriteFile(folder / "DRAKEB.CRD",
            "S\r\nStorm Drake B\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n"
            "When it enters, draw two cards.\r\n");

  Pty p = Start(dir);
  if (!WaitForMenu(p, 0)) {
    Stop(p);
    return;
  }
  KeyCost(p, "v");
  for (char ch : std::string("drake\r")) KeyCost(p, std::string(1, ch));
  KeyCost(p, "y");
  size_t from = p.out.size();
  size_t first = KeyCost(p, "\r");
  if (p.out.find("Viewing Card", from) == std::string::npos) {
    std::printf("the viewer did not show a card\n");
    Stop(p);
    return;
  }
  std::vector<size_t> arrows;
  for (int i = 0; i < kArrowKeys; ++i) arrows.push_back(KeyCost(p, kDown));
  double mean = 0;
  for (size_t b : arrows) mean += static_cast<double>(b);
  mean /= kArrowKeys;

  ReadUntilQuiet(p);
  double cpu_before = CpuMs(p.pid);
  size_t idle = ReadFor(p, kIdleMs);
  double cpu_ms = CpuMs(p.pid) - cpu_before;
  // PollKey wakes once a tick when no key comes.
  double polls = kIdleMs / 100.0;
  Stop(p);
  std::filesystem::remove_all(dir);

  std::printf("viewer: %zu bytes for the first card frame\n", first);
  std::printf("viewer: %.1f bytes per arrow key between two similar cards (%zu to %zu)\n", mean,
              *std::min_element(arrows.begin(), arrows.end()),
              *std::max_element(arrows.begin(), arrows.end()));
  std::printf(
      "viewer: %zu bytes in %d ms on a shown card, %.2f bytes per idle poll (target 0); "
      "%.1f ms CPU while idle\n",
      idle, kIdleMs, static_cast<double>(idle) / polls, cpu_ms);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  BenchList();
  BenchViewer();
  return 0;
}
