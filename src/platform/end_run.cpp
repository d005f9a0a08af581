#include "platform/end_run.h"

#include <cstdlib>
#include <string>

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

bool InErrorTrap() { return errorTrapEntered; }

void EndInsideTheTrap() {
  RestoreTerminal();
  std::exit(kFailureInsideTrap);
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
