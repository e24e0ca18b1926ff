// The command-line programs run without a terminal, for the e2e tests of the card-set commands and
// print beside one another: a command started in a folder with its output captured, waited for
// (killed when it outlasts its time), and the small fixtures such tests share.
#ifndef VELLORAN_E2E_COMMANDS_TESTING_H_
#define VELLORAN_E2E_COMMANDS_TESTING_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Starts argv (looked for on PATH) in dir, stdin from /dev/null, stdout and stderr into files.
// The leak checker of the sanitizer build is turned off for it: it cannot run under strace.
// Everything the child needs is made before the fork: a test may start commands from several
// threads, and a child that allocated memory after the fork could wait forever on a lock another
// thread held at that moment.
inline pid_t StartCommand(const std::string& dir, std::vector<std::string> argv,
                          const std::string& out, const std::string& err) {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const char* asan = getenv("ASAN_OPTIONS");
  std::string asan_options =
      "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) environment.push_back(*entry);
  }
  environment.push_back(asan_options.data());
  environment.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execvpe(pointers[0], pointers.data(), environment.data());
    _exit(127);
  }
  return pid;
}

// How the command ended; killed, and "still running", after the timeout.
inline ExitStatus WaitForCommand(pid_t pid, Millis timeout = Millis{30000}) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      return ExitStatus{};
    }
    std::this_thread::sleep_for(Millis{2});
  }
  return StatusFrom(wait_status);
}

// velloran with args in dir, without a terminal.
inline Ran Velloran(const std::string& dir, const std::vector<std::string>& args,
                    Millis timeout = Millis{30000}) {
  TempDir capture;
  std::vector<std::string> argv = {VelloranBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  Ran ran;
  ran.status =
      WaitForCommand(StartCommand(dir, argv, capture.File("out"), capture.File("err")), timeout);
  ran.out = ReadFile(capture.File("out"));
  ran.err = ReadFile(capture.File("err"));
  return ran;
}

// Lines as the program writes them, each ended by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) data += line + "\r\n";
  return data;
}

// The header line of a CSV table as export writes it.
inline constexpr char kTableHeader[] =
    "name,cost,type,summon,power,toughness,enchant,text1,text2,text3,text4,text5,text6,text7,"
    "text8,text9,text10,text11,text12,file\r\n";

}  // namespace velloran::e2e

#endif  // VELLORAN_E2E_COMMANDS_TESTING_H_
