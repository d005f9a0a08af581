#include "platform/end_run.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/run_time_error.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {
bool errorTrapEntered = false;
}  // namespace

void EnterErrorTrap() { errorTrapEntered = true; }

bool InErrorTrap() { return errorTrapEntered; }

void EndInsideTheTrap() {
  RestoreTerminal();
  std::exit(ExitStatus::Failed().Value());
}

void EndRun(ExitStatus status) {
  RestoreTerminal();
  // Lost output never stops a run midway (the .new files already deleted would be lost with it):
  // it is told at the end, and a trap's own number stays the status.
  if (OutputLost()) {
    if (const std::string reason = LostOutputReason(); !reason.empty())
      PutErrorLine("quelbra: write error: " + reason);
    if (status.IsDone()) status = ExitStatus::OutputLost();
  }
  std::exit(status.Value());
}

}  // namespace quelbra
