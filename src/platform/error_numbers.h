// The mapping of the operating system's error codes onto the program's error numbers.
#pragma once

#include <string>
#include <string_view>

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

// What went wrong, as each system's error codes say it.
enum class ErrorCause {
  NotFound,
  Exists,
  DirectoryInTheWay,  // a directory under the name that a rename would take
  AccessDenied,
  NoSpace,   // no room on the volume or in the quota
  TooLarge,  // a file beyond what the volume takes
  TooManyOpen,
  IoFault,  // a failure of the disk, which a write reports as its write fault
  WriteFault,
  ReadFault,
  DeviceGone,
  NotReady,
  MediaError,
  ReadOnlyVolume,
  InUse,  // busy, or shared with another program that forbids it
  Other,
};

// The cause of the platform's code (an errno value, or a Windows error code).
ErrorCause CauseOf(int error);

// The same on every system.
ErrorNumber ErrorNumberFor(ErrorCause cause, FileOperation operation);
// `error` is the platform's code.
ErrorNumber ErrorNumberFor(int error, FileOperation operation);

// The system's description of the platform's error code, as its own tools print it ("Permission
// denied"), without a final full stop.
std::string SystemErrorText(int error);

// The platform's code for a disk without room for a write (ENOSPC, ERROR_DISK_FULL).
int DiskFullError();
// The platform's code for a write beyond the longest file that may be written (EFBIG,
// ERROR_FILE_TOO_LARGE).
int FileTooLargeError();

// "cannot <operation> <name>", with " to <newName>" for a rename; a search names the directory.
std::string CannotText(FileOperation operation, std::string_view name, std::string_view newName = {});

// Raises the error number for the platform's error of the last failed call (errno, or the
// Windows last-error value), with the operation, its files and the system's reason.
[[noreturn]] void RaiseForErrno(FileOperation operation, std::string_view name,
                                std::string_view newName = {});
// The same for an operation that the caller words itself ("flush the directory").
[[noreturn]] void RaiseForErrnoDoing(FileOperation operation, std::string_view action);

}  // namespace quelbra
