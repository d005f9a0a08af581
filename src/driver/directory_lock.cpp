/*
 * Takes or tests the directory lock with a limited number of tries, and turns a lock still held
 * into an error that IsLockTaken knows by its cause, not its text.
 */
#include "driver/directory_lock.h"

#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/run_time_error.h"

namespace quelbra {

namespace {

// Six tries have five pauses between them, 5 x 50 = 250 ms; none follows the last.
constexpr int kTries = 6;
constexpr int kPauseMilliseconds = 50;
constexpr std::string_view kLockTaken = "another run of quelbra is upgrading this directory";

bool TakenAfterTries(DirectoryLock (*tryLock)()) {
  for (int attempt = 1;; ++attempt) {
    // Any answer but HeldByAnother ends the tries at once.
    if (tryLock() != DirectoryLock::HeldByAnother) return false;
    if (attempt == kTries) return true;
    PauseBeforeLockingAgain(kPauseMilliseconds);
  }
}

}  // namespace

void KeepOtherRunsOut(RunReport& report) {
  if (TakenAfterTries(&LockDirectory)) RaiseLockTaken(report);
}

bool AnotherRunHoldsTheLock() { return TakenAfterTries(&TestDirectoryLock); }

RunTimeError ShowLockTaken(RunReport& report) {
  report.Line(Colour::Yellow, "Another run of Quelbra is upgrading this directory.", RunLineKind::Notice);
  return {ErrorNumber::PermissionDenied, std::string(kLockTaken), ErrorCause::Locked};
}

void RaiseLockTaken(RunReport& report) { Raise(ShowLockTaken(report)); }

bool IsLockTaken(const RunTimeError& error) { return error.cause == ErrorCause::Locked; }

}  // namespace quelbra
