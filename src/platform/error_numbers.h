// The mapping of the operating system's error codes onto the program's causes and error numbers.
#pragma once

#include <string>
#include <string_view>

#include "platform/run_time_error.h"

namespace quelbra {

// The cause of the platform's code (an errno value, or a Windows error code).
[[nodiscard]] ErrorCause CauseOf(int error);

// The same on every system.
[[nodiscard]] ErrorNumber ErrorNumberFor(ErrorCause cause, FileOperation operation);
// `error` is the platform's code.
[[nodiscard]] ErrorNumber ErrorNumberFor(int error, FileOperation operation);

// The cause's keyword, the same on every system ("disk-full", "held").
[[nodiscard]] std::string_view CauseKeyword(ErrorCause cause);

// The system's description of the platform's error code, as its own tools print it ("Permission
// denied"), without a final full stop.
[[nodiscard]] std::string SystemErrorText(int error);

// The platform's code for a disk without room for a write (ENOSPC, ERROR_DISK_FULL).
[[nodiscard]] int DiskFullError();
// The platform's code for a write beyond the longest file that may be written (EFBIG,
// ERROR_FILE_TOO_LARGE).
[[nodiscard]] int FileTooLargeError();

// "cannot <operation> <name>", with " to <newName>" for a rename; a search names the directory.
[[nodiscard]] std::string CannotText(FileOperation operation, std::string_view name,
                                     std::string_view newName = {});

// Raises the error number for the platform's error of the last failed call (errno, or the
// Windows last-error value), with the operation, its files and the system's reason.
[[noreturn]] void RaiseForErrno(FileOperation operation, std::string_view name,
                                std::string_view newName = {});
// The same for an operation that the caller words itself ("flush the directory").
[[noreturn]] void RaiseForErrnoDoing(FileOperation operation, std::string_view action);

}  // namespace quelbra
