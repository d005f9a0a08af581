#include "driver/error_trap.h"

#include <string>
#include <utility>

#include "driver/plan.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

namespace {
// No error number means it: the status of a run that cannot go on, as after a failure inside
// the error handling.
constexpr int kOutOfMemory = 255;

const DataFile* converting = nullptr;
std::string deletedNewFile;

// What the operator does next after a stop in a conversion whose .new is gone. The directory is
// read from what the run already knows of it, as the trap may not fail.
std::string NextStep(const RunTimeError& error) {
  if (converting == nullptr) return {};
  const std::string shipAgain = "ship " + deletedNewFile + " again and run Quelbra again";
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

}  // namespace

void ConvertingWithoutItsNewFile(const DataFile* file, std::string newName) {
  converting = file;
  deletedNewFile = std::move(newName);
}

void CriticalErrorHandler(const RunTimeError& raised) {
  EnterErrorTrap();
  CloseAllRecordFiles();
  RestoreKeyboardMode();
  RunTimeError error = StopOfPlan(raised);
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
  ShowRunLine(Colour::White, line);
  SetTextColor(Colour::Grey, Colour::Black);
  // The reason goes to standard error, the same in a plan, which shows the run's lines: standard
  // output keeps the run's lines exactly.
  if (error.cause == ErrorCause::HeldByAnother) error.reason += "; stop the game and run Quelbra again.";
  PutErrorLine("quelbra: " + error.reason + NextStep(error));
  // The error number is the exit status, so that a calling script sees the failure.
  EndRun(value);
}

void OutOfMemoryHandler() {
  EnterErrorTrap();
  CloseAllRecordFiles();
  RestoreKeyboardMode();
  SetTextColor(Colour::Grey, Colour::Black);
  PutErrorLine("quelbra: out of memory");
  EndRun(kOutOfMemory);
}

}  // namespace quelbra
