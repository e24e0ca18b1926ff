// The command line of velloran-cards, the program behind `velloran list`, `export`, `import`,
// `tidy` and `stats` (velloran starts it with the subcommand and its arguments). Each works on the
// card folder it is run in and writes only what a pipe can take: UTF-8 text without escape
// sequences. The options are read by the command table's row of the subcommand
// (base/command_options.h): usage errors are two lines on err ("velloran export: unknown option
// '--x'", "Try 'velloran export --help'.") and status 2, and every other message on err starts
// "velloran CMD: " too.
#ifndef VELLORAN_EXCHANGE_CARDS_COMMAND_H_
#define VELLORAN_EXCHANGE_CARDS_COMMAND_H_

#include <cstdio>
#include <string_view>
#include <vector>

namespace velloran::exchange {

// Whether a first argument of velloran names one of these subcommands.
bool IsCardsCommand(std::string_view name);

// Runs args[0] (list, export, import, tidy or stats) with the rest of args. out_is_terminal
// chooses the list's aligned columns over tab-separated lines. Gives the exit status.
int RunCardsCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err,
                    bool out_is_terminal);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_CARDS_COMMAND_H_
