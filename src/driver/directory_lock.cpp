#include "driver/directory_lock.h"

#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/run_time_error.h"

namespace quelbra {

namespace {
constexpr int kTries = 6;
constexpr int kPauseMilliseconds = 50;
}  // namespace

void KeepOtherRunsOut() {
  for (int attempt = 1;; ++attempt) {
    const DirectoryLock lock = ChangesWithheld() ? TestDirectoryLock() : LockDirectory();
    if (lock != DirectoryLock::HeldByAnother) return;
    if (attempt == kTries) break;
    PauseBeforeLockingAgain(kPauseMilliseconds);
  }
  ShowRunLine(14, "Another run of Quelbra is upgrading this directory.");
  Raise(ErrorNumber::PermissionDenied, "another run of quelbra is upgrading this directory");
}

}  // namespace quelbra
