#pragma once

#include <string>

#include "platform/run_time_error.h"
#include "records/data_file.h"

namespace quelbra {

// Closes every record file, reports the error number on standard output and its reason on
// standard error, and ends the run with the number as the status.
[[noreturn]] void CriticalErrorHandler(const RunTimeError& error);

// The data file whose .new the run has deleted and that it converts now, nullptr once it is
// done: a stop before then says on standard error how to finish it, as no check foresaw it.
void ConvertingWithoutItsNewFile(const DataFile* file, std::string newName = {});

// The same end for a run that ran out of memory, with status 255 and no error number, as no
// number of the program means it.
[[noreturn]] void OutOfMemoryHandler();

}  // namespace quelbra
