#include "driver/error_trap.h"

#include <string>

#include "driver/plan.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/end_run.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

namespace {
// No error number means it: the status of a run that cannot go on, as after a failure inside
// the error handling.
constexpr int kOutOfMemory = 255;
}  // namespace

void CriticalErrorHandler(const RunTimeError& raised) {
  EnterErrorTrap();
  CloseAllRecordFiles();
  RestoreKeyboardMode();
  const RunTimeError error = StopOfPlan(raised);
  const int value = static_cast<int>(error.number);
  if (error.number == ErrorNumber::ReleaseContradicted) {
    PutErrorLine("quelbra: " + error.reason);
    EndRun(value);
  }
  // Built by appending: g++ 12 at -O3 misreads the inlined insert of `"x" + std::string` as an
  // overlapping copy (-Wrestrict).
  std::string line = "Critical error ";
  line += ' ';
  line += std::to_string(value);
  line += " !";
  ShowRunLine(15, line);
  SetTextColor(7, 0);
  // The reason goes to standard error, the same in a plan, which shows the run's lines: standard
  // output keeps the run's lines exactly.
  PutErrorLine("quelbra: " + error.reason);
  // The error number is the exit status, so that a calling script sees the failure.
  EndRun(value);
}

void OutOfMemoryHandler() {
  EnterErrorTrap();
  CloseAllRecordFiles();
  RestoreKeyboardMode();
  SetTextColor(7, 0);
  PutErrorLine("quelbra: out of memory");
  EndRun(kOutOfMemory);
}

}  // namespace quelbra
