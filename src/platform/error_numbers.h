// The mapping of the operating system's error codes onto the program's error numbers.
#pragma once

#include "platform/run_time_error.h"

namespace quelbra {

enum class FileOperation {
  Search,  // a directory search: only disk-level failures count
  Open,    // opening an existing file
  Create,  // creating a new file
  Read,
  Write,  // writing, flushing to storage, closing a written file
  Rename,
  Remove,
  Inspect,  // length, mode, ownership
};

// `error` is the platform's code: an errno value, or a Windows error code.
ErrorNumber ErrorNumberFor(int error, FileOperation operation);

// Raises the error number for the platform's error of the last failed call (errno, or the
// Windows last-error value).
[[noreturn]] void RaiseForErrno(FileOperation operation);

}  // namespace quelbra
