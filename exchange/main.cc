// velloran-cards: the program behind `velloran list`, `export`, `import` and `tidy`, which
// velloran starts with the subcommand and its arguments. A program of its own, so that the
// interactive binary carries none of it.
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "exchange/cards_command.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velloran::exchange::RunCardsCommand(args, stdout, stderr, ::isatty(1) == 1);
}
