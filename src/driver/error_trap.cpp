#include "driver/error_trap.h"

#include <string>
#include <utility>

#include "driver/plan.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

// What the operator does next after a stop in a conversion whose .new is gone. The directory is
// read from what the run already knows of it, as the trap may not fail.
std::string NextStep(const RunTimeError& error) {
  const auto* report = dynamic_cast<const RunOnConsole*>(Report());
  if (report == nullptr || report->converting == nullptr) return {};
  const DataFile* converting = report->converting;
  const std::string shipAgain = "ship " + report->deletedNewFile + " again and run Quelbra again";
  std::string step;
  if (const auto temporary = FileEntry(converting->temporaryName)) {
    step = "run Quelbra again, which finishes the upgrade of " + std::string(converting->name) +
           " begun in " + temporary->name;
  } else if (const auto backup = FileEntry(converting->backupName);
             backup && backup->readOnly && error.number == ErrorNumber::PathFileAccessError) {
    // The first step of a two-step upgrade kept the read-only original as the backup.
    step = backup->name + " is the read-only " + std::string(converting->name) +
           " that was upgraded: make it writable, " + shipAgain;
  } else {
    step = shipAgain;
  }
  if (!error.reason.ends_with('.')) return "; " + step;
  if (step[0] >= 'a' && step[0] <= 'z') step[0] = static_cast<char>(step[0] - 'a' + 'A');
  return " " + step + ".";
}

struct StopReport {
  ExitStatus status;
  std::string line;
};

StopReport ReportOf(RunTimeError error) {
  if (!error.number) return {ExitStatus::ReleaseContradicted(), "quelbra: " + error.reason};
  if (error.cause == ErrorCause::HeldByAnother) error.reason += "; stop the game and run Quelbra again.";
  return {ExitStatus::Stopped(*error.number), "quelbra: " + error.reason + NextStep(error)};
}

}  // namespace

ExitStatus CriticalErrorHandler(const RunTimeError& raised, Plan* plan) {
  // The report is the trap's before anything else is done, so that no failure after it (a
  // plan's look at the lock, the clean-up) can take its place. The record files are given up:
  // writing their buffers to a disk that fails would only fail again.
  StopReport report = ReportOf(raised);
  EnterErrorTrap(report.status, report.line);
  RunTimeError error = raised;
  if (plan != nullptr) {
    error = plan->StopOf(raised);
    report = ReportOf(error);
    EnterErrorTrap(report.status, report.line);
  }
  AbandonAllRecordFiles();
  RestoreKeyboardMode();
  if (error.number) {
    // Built by appending: g++ 12 at -O3 misreads the inlined insert of `"x" + std::string` as an
    // overlapping copy (-Wrestrict).
    std::string line = "Critical error ";
    line += ' ';
    line += std::to_string(report.status.Value());
    line += " !";
    ShowRunLine(Colour::White, line);
    SetTextColor(Colour::Grey, Colour::Black);
  }
  // The reason goes to standard error, the same in a plan, which shows the run's lines: standard
  // output keeps the run's lines exactly.
  PutTrapReport();
  if (plan != nullptr) plan->Stopped(error, report.status, report.line);
  // The error number is the exit status, so that a calling script sees the failure.
  return report.status;
}

ExitStatus OutOfMemoryHandler() {
  EnterErrorTrap(ExitStatus::Failed(), "quelbra: out of memory");
  AbandonAllRecordFiles();
  RestoreKeyboardMode();
  SetTextColor(Colour::Grey, Colour::Black);
  PutTrapReport();
  return ExitStatus::Failed();
}

}  // namespace quelbra
