#include "testing/process_state_testing.h"

#include <chrono>

#include "cards/dos_files.h"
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
  // The file layer's seam: no fault planned, the calls counted from zero, the normal lock wait.
  cards::dos::ClearFaultPlanForTesting();
  cards::dos::SetLockWaitForTesting(std::chrono::milliseconds(2000));
  return console::InstallScriptedConsole();
}

}  // namespace velloran
