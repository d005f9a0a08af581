#include "driver/error_trap.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/plan.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

// The name under which the model knows the file, or the name itself.
std::string StoredName(const Directory& directory, std::string_view name) {
  const auto entry = directory.FileEntry(name);
  return entry ? entry->name : std::string(name);
}

// What the operator mends before a rerun can get further, where the stop's cause says it: a
// rerun on a full disk or beyond the file-size limit would only stop there again.
std::string MendFirst(const RunTimeError& error) {
  switch (error.cause) {
    case ErrorCause::NoSpace:
      return error.operation == FileOperation::Write
                 ? "free room on the disk (quelbra --plan says how much)"
                 : "free an inode or some room on the disk (delete a file there)";
    case ErrorCause::TooLarge:
      return "raise the file-size limit (ulimit -f)";
    default:
      return {};
  }
}

// The step as the rest of the line: after a reason that ends in a sentence, a sentence of its own.
std::string Told(const RunTimeError& error, std::string step) {
  if (!error.reason.ends_with('.')) return "; " + step;
  if (step[0] >= 'a' && step[0] <= 'z') step[0] = static_cast<char>(step[0] - 'a' + 'A');
  return " " + step + ".";
}

// What the operator does next after a stop of the run, worded from the files as they are on the
// disk, as the run may have stopped in the middle of a change that the model already shows; where
// a look fails, without naming what it could not see.
std::string NextStep(const RunTimeError& error, const RunOnConsole& console,
                     const SystemDirectory* directory) {
  const std::string mend = MendFirst(error);
  const std::string then = mend.empty() ? "" : mend + ", then ";
  // A stop before the file's first change leaves it as it was, and so does a plan's or a play's:
  // the reason says what to mend.
  if (directory == nullptr || console.converting == nullptr ||
      directory->ChangesMade() == console.changesBefore) {
    return mend.empty() ? "" : Told(error, then + "run Quelbra again");
  }
  const DataFile& converting = *console.converting;
  const bool shipped = !console.convertingNewFile.empty();
  const std::string newName = shipped ? console.convertingNewFile : std::string(converting.newName);
  const std::string temporary = StoredName(*directory, converting.temporaryName);
  const std::optional<bool> newFileLeft =
      shipped ? SystemDirectory::StoredOnDisk(StoredName(*directory, newName)) : std::optional(false);
  if (SystemDirectory::StoredOnDisk(temporary) == true) {
    return Told(error, then + "run Quelbra again, which finishes the upgrade of " +
                           std::string(converting.name) + " begun in " + temporary);
  }
  const std::string runAgain = !newFileLeft
                                   ? "run Quelbra again (ship " + newName + " again first if it is gone)"
                               : *newFileLeft ? "run Quelbra again"
                                              : "ship " + newName + " again and run Quelbra again";
  const auto backup = directory->FileEntry(converting.backupName);
  if (backup && backup->readOnly && error.number == ErrorNumber::PathFileAccessError) {
    // The first step of a two-step upgrade kept the read-only original as the backup.
    return Told(error, backup->name + " is the read-only " + std::string(converting.name) +
                           " that was upgraded: make it writable, then " + runAgain);
  }
  if (mend.empty() && error.reason.ends_with("run Quelbra again.") && newFileLeft == true) return {};
  return Told(error, then + runAgain);
}

struct StopReport {
  ExitStatus status;
  std::string line;
};

StopReport ReportOf(RunTimeError error, const RunOnConsole& console, const SystemDirectory* directory) {
  if (!error.number) return {ExitStatus::ReleaseContradicted(), "quelbra: " + error.reason};
  if (error.cause == ErrorCause::HeldByAnother) error.reason += "; stop the game and run Quelbra again.";
  return {ExitStatus::Stopped(*error.number),
          "quelbra: " + error.reason + NextStep(error, console, directory)};
}

}  // namespace

ExitStatus CriticalErrorHandler(const RunTimeError& raised, Plan* plan, RunOnConsole& console,
                                const SystemDirectory* directory) {
  // The report is the trap's before anything else is done, so that no failure after it (a
  // plan's look at the lock, the clean-up) can take its place. The record files are given up:
  // writing their buffers to a disk that fails would only fail again.
  StopReport report = ReportOf(raised, console, directory);
  EnterErrorTrap(report.status, report.line);
  RunTimeError error = raised;
  if (plan != nullptr) {
    error = plan->StopOf(raised);
    report = ReportOf(error, console, directory);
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
    RunReport& shown = plan != nullptr ? static_cast<RunReport&>(*plan) : console;
    shown.Line(Colour::White, line, RunLineKind::Notice);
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
