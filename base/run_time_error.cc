#include "base/run_time_error.h"

namespace velloran {
namespace {
bool trap_in_force = false;
}  // namespace

std::string ErrorText(int number) {
  switch (number) {
    case kFileNotFound:
      return "not found";
    case kInputPastEnd:
      return "empty or cut short";
    case kBadFileNameEmpty:
    case kBadFileName:
      return "not a valid file name";
    case kPathFileAccessError:
      return "refused: read-only, no permission, or not a regular file";
    case kFileLocked:
      return "locked by another program";
    case kPathNotFound:  // a folder of its path: the same to whoever looks for the file
      return "not found";
    case kOverflow:
      return "too many lines";
    case kDiskFull:
      return "the disk is full";
    case kDeviceIoError:
    case kDiskNotReady:
    case kDiskMediaError:
      return "input/output error";
    default:
      return "error " + std::to_string(number);
  }
}

void PutErrorTrapInForce() { trap_in_force = true; }
bool ErrorTrapInForce() { return trap_in_force; }
void ResetErrorTrapForTesting() { trap_in_force = false; }

}  // namespace velloran
