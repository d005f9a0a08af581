#pragma once

#include "platform/run_time_error.h"

namespace quelbra {

// Closes every record file, reports the error number on standard output and its reason on
// standard error, and ends the run with the number as the status.
[[noreturn]] void CriticalErrorHandler(const RunTimeError& error);

// The same end for a run that ran out of memory, with status 255 and no error number, as no
// number of the program means it.
[[noreturn]] void OutOfMemoryHandler();

}  // namespace quelbra
