#include "platform/end_run.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/run_time_error.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {
EndRunCleanup endRunCleanup = nullptr;
bool errorTrapEntered = false;
// Status of a run that failed inside the error trap.
constexpr int kFailureInsideTrap = 255;
// Status of a run whose work is done but whose output could not all be written.
constexpr int kOutputLost = 1;
}  // namespace

void SetEndRunCleanup(EndRunCleanup cleanup) { endRunCleanup = cleanup; }

void EnterErrorTrap() { errorTrapEntered = true; }

void Raise(ErrorNumber number, std::string reason) {
  if (errorTrapEntered) {
    RestoreTerminal();
    std::exit(kFailureInsideTrap);
  }
  throw RunTimeError{number, std::move(reason)};
}

void Raise(ErrorNumber number) { Raise(number, std::string(ErrorMeaning(number))); }

std::string_view ErrorMeaning(ErrorNumber number) {
  using enum ErrorNumber;
  switch (number) {
    case ReleaseContradicted:
      return "the data files contradict the chosen release";
    case IllegalFunctionCall:
      return "illegal function call";
    case Overflow:
      return "overflow";
    case DeviceFault:
      return "device fault";
    case FileNotFound:
      return "file not found";
    case DeviceIoError:
      return "device input/output error";
    case FileAlreadyExists:
      return "file already exists";
    case DiskFull:
      return "disk full";
    case BadRecordNumber:
      return "bad record number";
    case TooManyFiles:
      return "too many files";
    case DeviceUnavailable:
      return "device unavailable";
    case PermissionDenied:
      return "permission denied";
    case DiskNotReady:
      return "disk not ready";
    case DiskMediaError:
      return "disk-media error";
    case PathFileAccessError:
      return "path/file access error";
  }
  return "unknown error";
}

void EndRun(int status) {
  if (endRunCleanup != nullptr) endRunCleanup();
  RestoreTerminal();
  // Lost output never stops a run midway (the .new files already deleted would be lost with it):
  // it is told at the end, and a trap's own number stays the status.
  if (OutputLost()) {
    if (const std::string reason = LostOutputReason(); !reason.empty())
      PutErrorLine("quelbra: write error: " + reason);
    if (status == 0) status = kOutputLost;
  }
  std::exit(status);
}

}  // namespace quelbra
