#pragma once

#include "platform/run_time_error.h"

namespace quelbra {

// Closes every record file, reports the error number and ends the run with it as the status.
[[noreturn]] void CriticalErrorHandler(ErrorNumber number);

}  // namespace quelbra
