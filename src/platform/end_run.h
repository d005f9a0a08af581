// The ends of the run.
#pragma once

namespace quelbra {

// Cleanup that every end of the run performs first (closing the record files).
using EndRunCleanup = void (*)();
void SetEndRunCleanup(EndRunCleanup cleanup);

// Runs the cleanup, leaves the terminal as it was found, and ends the process with the status;
// when output was lost, first says so on standard error and ends with status 1 instead of 0.
[[noreturn]] void EndRun(int status);

// From here on a failure is not raised but ends the run with status 255.
void EnterErrorTrap();
[[nodiscard]] bool InErrorTrap();
// Ends a run that failed inside the error trap: the terminal as it was found, status 255.
[[noreturn]] void EndInsideTheTrap();

}  // namespace quelbra
