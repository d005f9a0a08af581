#pragma once

#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/run_time_error.h"

namespace quelbra {

// Gives up every record file (nothing more written or flushed), reports the error number on
// standard output and its reason on standard error, and gives the number as the status, which no
// failure of that clean-up changes; a refusal is its line on standard error, with status 4. In a
// plan, the stop is the plan's (Plan::StopOf).
[[nodiscard]] ExitStatus CriticalErrorHandler(const RunTimeError& error, class Plan* plan,
                                              RunOnConsole& console, const SystemDirectory* directory);

// The same end for a run that ran out of memory, with status 255 and no error number, as no
// number of the program means it.
[[nodiscard]] ExitStatus OutOfMemoryHandler();

}  // namespace quelbra
