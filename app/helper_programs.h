// The subcommands that are programs of their own: `velloran print ...` and `velloran gallery ...`
// run velloran-print, so the interactive binary never loads the drawing libraries, and `velloran
// list|export|import|tidy|stats ...` run velloran-cards. Each is started in place of the current
// process by its full path (no PATH search, no shell), with the subcommand's name as its first
// argument.
#ifndef VELLORAN_APP_HELPER_PROGRAMS_H_
#define VELLORAN_APP_HELPER_PROGRAMS_H_

#include "base/command_options.h"

namespace velloran::app {

// Runs the program of command (argv[1] names it) from the folder of this binary, else from the
// helper folder of the tree this binary is installed in (../libexec/velloran), else from the
// installed helper folder, with argv[1] on as its arguments. Returns only if none can be started,
// with the exit status to end with (1) after a line on stderr that starts "velloran CMD: ".
int ExecSubcommand(const CommandSpec& command, int argc, char** argv);

}  // namespace velloran::app

#endif  // VELLORAN_APP_HELPER_PROGRAMS_H_
