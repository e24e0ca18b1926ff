#include "testing/process_state_testing.h"

#include <chrono>

#include "cards/syscalls.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/kit.h"
#include "console/run_time_error.h"

namespace velloran {

console::Script& ResetProcessStateForTesting() {
  console::TheScreen() = console::Screen{};
  console::SetMonochromeDisplay(false);
  ResetErrorTrapForTesting();
  console::SetAdapterProbeForTesting({});
  // The file layer's seam: the C library's calls, no fault planned, no observer, the calls counted
  // from zero, the normal lock wait.
  cards::ResetSyscallsForTesting();
  cards::ClearFaultPlanForTesting();
  cards::SetCallObserverForTesting(nullptr);
  cards::SetLockWaitForTesting(cards::kDefaultLockWait);
  return console::InstallScriptedConsole();
}

}  // namespace velloran
