// `velloran print ...`: the proof-sheet printer is a program of its own, velloran-print, so that
// the interactive binary never loads the drawing libraries. This starts it in place of the current
// process, with the same arguments after "print", by its full path (no PATH search, no shell).
#ifndef VELLORAN_APP_PRINT_LAUNCH_H_
#define VELLORAN_APP_PRINT_LAUNCH_H_

namespace velloran::app {

// Runs velloran-print from the folder of this binary, else from the helper folder of the tree this
// binary is installed in (../libexec/velloran), else from the installed helper folder, with
// argv[2] on as its arguments. Returns only if none can be started, with the exit status to end
// with (1) after a line on stderr ("velloran: printing is not installed" when none exists).
int ExecPrint(int argc, char** argv);

}  // namespace velloran::app

#endif  // VELLORAN_APP_PRINT_LAUNCH_H_
