// The one failure of the program: every failing operation raises it, only the error trap
// catches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelbra {

enum class ErrorNumber : std::int16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  DeviceFault = 25,
  FileNotFound = 53,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  BadRecordNumber = 63,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
};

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

// What went wrong; each has a keyword of its own (CauseKeyword).
enum class ErrorCause {
  // As each system's error codes say it.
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
  // What the program finds itself, which no system error gives.
  ReadOnlyFile,
  Protected,      // an immutable or append-only file or directory (chattr +i, +a)
  NotAFile,       // a device, a pipe or a directory under a file's name
  HeldByAnother,  // a data file open in another program
  Locked,         // another run holds the directory
  RecordLimit,    // more records than a data file may hold
  BadRecordNumber,
  ReleaseContradicted,
};

struct RunTimeError {
  // Empty for a refusal (ErrorCause::ReleaseContradicted): no operation failed, the run declines
  // to go on.
  std::optional<ErrorNumber> number;
  // Why the run stops, as its line on standard error gives it after "quelbra: ": the operation,
  // the files and the reason ("cannot delete spells.new: the file is read-only").
  std::string reason;
  ErrorCause cause;
  // Where the raise knows them: the operation that failed and its files.
  std::optional<FileOperation> operation = std::nullopt;
  std::string name = {};
  std::string newName = {};
};

// Throws the error; once the error trap has started, a failure ends the run at once with
// status 255 instead, as the trap is not in force a second time.
[[noreturn]] void Raise(RunTimeError error);
[[noreturn]] void Raise(ErrorNumber number, ErrorCause cause, std::string reason);
// The same where nothing more is known than the number: its meaning is the reason.
[[noreturn]] void Raise(ErrorNumber number, ErrorCause cause);

// What an error number means ("disk full", "file already exists").
[[nodiscard]] std::string_view ErrorMeaning(ErrorNumber number);

}  // namespace quelbra
