#include "platform/end_run.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/run_time_error.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {

// The report of the error that the trap ends the run with.
struct TrapReport {
  bool entered = false;
  std::optional<ExitStatus> status;
  std::string line;
  bool put = false;
};
TrapReport trapReport;

}  // namespace

void EnterErrorTrap(ExitStatus status, std::string reasonLine) {
  trapReport.entered = true;
  trapReport.status = status;
  trapReport.line = std::move(reasonLine);
}

bool InErrorTrap() { return trapReport.entered; }

void PutTrapReport() {
  if (trapReport.put || trapReport.line.empty()) return;
  trapReport.put = true;
  PutErrorLine(trapReport.line);
}

void EndInsideTheTrap() {
  RestoreTerminal();
  PutTrapReport();
  std::exit(trapReport.status.value_or(ExitStatus::Failed()).Value());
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
