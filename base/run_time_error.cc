#include "base/run_time_error.h"

namespace velloran {
namespace {
bool trap_in_force = false;
}  // namespace

void PutErrorTrapInForce() { trap_in_force = true; }
bool ErrorTrapInForce() { return trap_in_force; }
void ResetErrorTrapForTesting() { trap_in_force = false; }

}  // namespace velloran
