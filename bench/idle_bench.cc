// Whether the program wakes while nobody types: the context switches of the real binary in a
// pseudo-terminal over 10 s at the menu, in the card form, in the help and in the viewer, side by
// side with `dialog --menu` idle at its menu and with the floor, a program that does nothing but
// sleep in poll(2) on its terminal. A program that waits for an event is switched in not once.
// Prints figures; never fails on one.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_benchlib.h"
#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace {

using velloran::bench::FigureRow;
using velloran::bench::FigureTable;
using velloran::e2e::PtyOptions;
using velloran::e2e::PtySession;

constexpr int kIdleSeconds = 10;

// Voluntary and involuntary context switches of a process so far; -1 if unreadable.
long long ContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long long total = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total = (total < 0 ? 0 : total) + std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

struct Idle {
  std::string figure;
  std::unique_ptr<PtySession> session;
  bool ready = false;
  long long before = -1;
};

std::string HelpDir() {
  const char* source = std::getenv("VELLORAN_SOURCE_DIR");
  return std::string(source != nullptr ? source : VELLORAN_SOURCE_DIR) + "/HELP";
}

}  // namespace

int main() {
  namespace e2e = velloran::e2e;
  e2e::TempDir cards;
  e2e::WriteFile(cards.File("CARDS.IDX"),
                 "drake.crd\r\nStorm Drake           - Summon Drake  3/3\r\n");
  e2e::WriteFile(cards.File("DRAKE.CRD"),
                 "S\r\nStorm Drake\r\n3UU\r\nDrake\r\n3\r\n3\r\nFlying.\r\n");

  std::vector<Idle> idle;
  auto ours = [&](const char* figure, const std::function<bool(PtySession&)>& reach) {
    PtyOptions options;
    options.help_dir = HelpDir();
    options.dir = cards.path();
    Idle i{figure, std::make_unique<PtySession>(options)};
    i.ready = e2e::StartedAtMenu(*i.session) && reach(*i.session);
    idle.push_back(std::move(i));
  };
  ours("menu", [](PtySession&) { return true; });
  ours("card form", [](PtySession& s) {
    s.Send("c");
    return s.WaitForText(1, 1, e2e::kFormTitle);
  });
  ours("help", [](PtySession& s) {
    s.Send("c");
    if (!s.WaitForText(1, 1, e2e::kFormTitle)) return false;
    s.SendKeys({e2e::kF1});
    return s.WaitForScreenText("Help Topics");
  });
  ours("viewer", [](PtySession& s) {
    s.Send("v");
    if (!s.WaitForScreenText("Enter full or partial name:")) return false;
    e2e::Type(s, "drake");
    s.SendKeys({e2e::kEnter});
    if (!s.WaitForScreenText("Do you mean Storm Drake (y/N)?")) return false;
    e2e::Type(s, "y");
    s.SendKeys({e2e::kEnter});
    return e2e::CardShown(s, "Storm Drake", 1, 1);
  });

  // The peers: dialog at its menu, and the floor, a program that only sleeps on its terminal
  // (head waiting in read(2) for a byte).
  std::string dialog = velloran::bench::FindProgram("dialog");
  std::optional<size_t> dialog_at;
  if (!dialog.empty()) {
    PtyOptions options;
    options.binary = dialog;
    options.args = {"--menu", "Velloran",   "12", "50",          "4", "C",   "Create a Card",
                    "L",      "List Cards", "V",  "View a Card", "Q", "Quit"};
    Idle i{"dialog", std::make_unique<PtySession>(options)};
    i.ready = i.session->WaitForScreenText("Cancel") && i.session->WaitForQuiet() &&
              i.session->WaitForKeyWait();
    dialog_at = idle.size();
    idle.push_back(std::move(i));
  }
  PtyOptions floor_options;
  floor_options.binary = "/bin/sh";
  floor_options.args = {"-c", "stty raw -echo; printf ready; exec head -c 1"};
  Idle floor{"floor", std::make_unique<PtySession>(floor_options)};
  floor.ready = floor.session->WaitForScreenText("ready") && floor.session->WaitForQuiet();
  size_t floor_at = idle.size();
  idle.push_back(std::move(floor));

  for (Idle& i : idle) {
    if (i.ready && i.figure != "floor") i.ready = i.session->WaitForKeyWait();
  }
  for (Idle& i : idle) i.before = i.ready ? ContextSwitches(i.session->pid()) : -1;
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  auto switches = [&](const Idle& i) -> std::optional<double> {
    // A program that ended meanwhile sleeps for another reason: no figure.
    long long after =
        i.before < 0 || !i.session->Running() ? -1 : ContextSwitches(i.session->pid());
    if (after < 0) return std::nullopt;
    return static_cast<double>(after - i.before);
  };

  FigureTable table;
  table.title = "Idle wake-ups over 10 s, 80x25 pty (velloran vs dialog --menu)";
  table.ours_name = "velloran";
  table.theirs_name = "dialog";
  std::optional<double> peer = dialog_at ? switches(idle[*dialog_at]) : std::nullopt;
  for (const Idle& i : idle) {
    if (i.figure == "dialog" || i.figure == "floor") continue;
    table.rows.push_back(FigureRow{"context switches over 10 s idle at the " + i.figure, "switches",
                                   switches(i), peer, "0 (the floor's)", 0});
  }
  if (dialog.empty()) table.notes.push_back("dialog is not installed: its column is empty");
  std::optional<double> at_floor = switches(idle[floor_at]);
  table.notes.push_back("the floor (head -c 1 asleep in read on the same pty): " +
                        (at_floor ? std::to_string(static_cast<long long>(*at_floor)) : "-") +
                        " switches");
  table.notes.push_back("voluntary and involuntary switches of the process, from /proc/PID/status");
  velloran::bench::PrintTable(table);
  for (Idle& i : idle) {
    if (i.figure == "dialog") i.session->Send(e2e::kEsc);
  }
  return 0;
}
