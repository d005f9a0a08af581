#include "platform/end_run.h"

#include <cstdlib>

#include "platform/run_time_error.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {
EndRunCleanup endRunCleanup = nullptr;
bool errorTrapEntered = false;
// Status of a run that failed inside the error trap.
constexpr int kFailureInsideTrap = 255;
}  // namespace

void SetEndRunCleanup(EndRunCleanup cleanup) { endRunCleanup = cleanup; }

void EnterErrorTrap() { errorTrapEntered = true; }

void Raise(ErrorNumber number) {
  if (errorTrapEntered) {
    RestoreTerminal();
    std::exit(kFailureInsideTrap);
  }
  throw RunTimeError{number};
}

void EndRun(int status) {
  if (endRunCleanup != nullptr) endRunCleanup();
  RestoreTerminal();
  std::exit(status);
}

}  // namespace quelbra
