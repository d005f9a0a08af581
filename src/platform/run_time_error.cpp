#include "platform/run_time_error.h"

#include <string>
#include <utility>

#include "platform/end_run.h"

namespace quelbra {

void Raise(RunTimeError error) {
  if (InErrorTrap()) EndInsideTheTrap();
  throw std::move(error);
}

void Raise(ErrorNumber number, ErrorCause cause, std::string reason) {
  Raise(RunTimeError{number, std::move(reason), cause});
}

void Raise(ErrorNumber number, ErrorCause cause) { Raise(number, cause, std::string(ErrorMeaning(number))); }

std::string_view ErrorMeaning(ErrorNumber number) {
  using enum ErrorNumber;
  switch (number) {
    case IllegalFunctionCall:
      return "illegal function call";
    case Overflow:
      return "overflow";
    case DeviceFault:
      return "device fault";
    case FileNotFound:
      return "file not found";
    case DeviceIoError:
      return "device input/output error";
    case FileAlreadyExists:
      return "file already exists";
    case DiskFull:
      return "disk full";
    case BadRecordNumber:
      return "bad record number";
    case TooManyFiles:
      return "too many files";
    case DeviceUnavailable:
      return "device unavailable";
    case PermissionDenied:
      return "permission denied";
    case DiskNotReady:
      return "disk not ready";
    case DiskMediaError:
      return "disk-media error";
    case PathFileAccessError:
      return "path/file access error";
  }
  return "unknown error";
}

}  // namespace quelbra
