// velloran-cards: the program behind `velloran list`, `export`, `import` and `tidy`, which
// velloran starts with the subcommand and its arguments. A program of its own, so that the
// interactive binary carries none of it.
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "exchange/cards_command.h"
#include "files/text_file.h"

namespace {

// The subcommand, for the words that name a journal the sweeps leave alone (another user's, one of
// a card saved since); the notice is a plain function, so it reads the name from here.
std::string_view command_name;

void NameJournal(std::string_view message) {
  std::fprintf(stderr, "velloran %.*s: %.*s\n", static_cast<int>(command_name.size()),
               command_name.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  command_name = args.empty() ? std::string_view("cards") : args.front();
  velloran::files::SetJournalNotice(NameJournal);
  return velloran::exchange::RunCardsCommand(args, stdout, stderr, ::isatty(1) == 1);
}
