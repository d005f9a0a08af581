// One run at a time in a game directory.
#pragma once

#include "driver/run_lines.h"
#include "platform/run_time_error.h"

namespace quelbra {

// Takes the directory's lock for the rest of the run. Where another run holds it, says so and
// raises 70. The lock is tried a few times over a quarter of a second first, so that a plan's
// brief test never stops a run.
void KeepOtherRunsOut(RunReport& report);

// Whether another run holds the directory's lock, tried as often, and taking nothing: a plan's
// test. Not for a run that holds the lock itself, which its own lock would answer.
[[nodiscard]] bool AnotherRunHoldsTheLock();

// The stop of a run that finds the lock taken: its line is shown, and this is its error.
[[nodiscard]] RunTimeError ShowLockTaken(RunReport& report);
[[noreturn]] void RaiseLockTaken(RunReport& report);
[[nodiscard]] bool IsLockTaken(const RunTimeError& error);

}  // namespace quelbra
