// velloran-cards: the program behind `velloran list`, `export`, `import` and `tidy`, which
// velloran starts with the subcommand and its arguments. A program of its own, so that the
// interactive binary carries none of it.
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "exchange/cards_command.h"
#include "files/text_file.h"

int main(int argc, char** argv) {
  // A journal the sweeps leave alone (another user's, one of a card saved since) is named here.
  velloran::files::SetJournalNotice([](std::string_view message) {
    std::fprintf(stderr, "velloran: %.*s\n", static_cast<int>(message.size()), message.data());
  });
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velloran::exchange::RunCardsCommand(args, stdout, stderr, ::isatty(1) == 1);
}
