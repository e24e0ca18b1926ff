#include "testing/process_state_testing.h"

#include <chrono>

#include "base/run_time_error.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/kits/kit.h"
#include "entry/edit_field.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran {

console::Script& ResetProcessStateForTesting() {
  console::TheScreen() = console::Screen{};
  console::SetMonochromeDisplay(false);
  ResetErrorTrapForTesting();
  console::SetAdapterProbeForTesting({});
  entry::ResetFieldEditorForTesting();
  // The file layer's seam: the C library's calls, no fault planned, no observer, the calls counted
  // from zero, the normal lock wait; no journal seen or named yet, nobody to name one to, the
  // journals' places where the program keeps them.
  files::ResetSyscallsForTesting();
  files::ClearFaultPlanForTesting();
  files::SetCallObserverForTesting(nullptr);
  files::SetLockWaitForTesting(files::kDefaultLockWait);
  files::ForgetJournalsSeenForTesting();
  files::SetJournalNotice(nullptr);
  files::SetStateRootForTesting("");
  return console::InstallScriptedConsole();
}

}  // namespace velloran
