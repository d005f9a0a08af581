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

struct RunTimeError {
  // Empty for a refusal: no operation failed, the run declines to go on.
  std::optional<ErrorNumber> number;
  // Why the run stops, as its line on standard error gives it after "quelbra: ": the operation,
  // the files and the reason ("cannot delete spells.new: the file is read-only").
  std::string reason;
};

// Throws the error; once the error trap has started, a failure ends the run at once with
// status 255 instead, as the trap is not in force a second time.
[[noreturn]] void Raise(ErrorNumber number, std::string reason);
// The same where nothing more is known than the number: its meaning is the reason.
[[noreturn]] void Raise(ErrorNumber number);
// Stops the run where it declines to go on, with no error number: the reason says why.
[[noreturn]] void RaiseRefusal(std::string reason);

// What an error number means ("disk full", "file already exists").
[[nodiscard]] std::string_view ErrorMeaning(ErrorNumber number);

}  // namespace quelbra
