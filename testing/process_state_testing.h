// The one reset of the program's process-wide state, for tests. Every test fixture, and every fuzz
// target that drives the console, calls ResetProcessStateForTesting before it runs, so no test sees
// what an earlier one left behind; fixtures that change a seam call it again when they end. It
// puts back the screen model, the console backend (the scripted console with a fresh script, the
// paste state) and the monochrome flag, the error trap, the kit's adapter probe, the field
// editor's last edit, and the file layer's seam (fault plan, call counts, lock wait). A new
// process-wide global gets its reset here, or it is not added: testing/check_globals.py lists
// every writable global of the program's libraries (with nm) and the ctest test
// Layout.EveryGlobalIsResetForTests fails on one that is in neither its reset table nor its
// table of globals that are no state a test could see. The terminal keeps no state in a test
// process: its tests start it in a child on a pseudo-terminal.
//
// Test-only: this library may depend on every folder of the program, and the program never links
// it. It lives in velloran, not a folder namespace, so that velloran::testing does not hide
// GoogleTest's ::testing from the tests.
#ifndef VELLORAN_TESTING_PROCESS_STATE_TESTING_H_
#define VELLORAN_TESTING_PROCESS_STATE_TESTING_H_

#include "console/scripted_console_testing.h"

namespace velloran {

// Puts every process-wide global back as a fresh run starts, with the scripted console installed,
// and returns its fresh script.
console::Script& ResetProcessStateForTesting();

}  // namespace velloran

#endif  // VELLORAN_TESTING_PROCESS_STATE_TESTING_H_
