#include "platform/error_numbers.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace quelbra {

ErrorNumber ErrorNumberFor(int error, FileOperation operation) {
  using enum ErrorNumber;
  switch (error) {
    case EIO:
      // From a write or a flush it is the disk reporting a write fault.
      return operation == FileOperation::Write ? DeviceFault : DeviceIoError;
    case ENXIO:
    case ENODEV:
      return DeviceUnavailable;
    case ENOMEDIUM:
      return DiskNotReady;
    case EMEDIUMTYPE:
      return DiskMediaError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return PermissionDenied;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::Search:
      // No handle left to open the directory with is no fault of the disk.
      return error == EMFILE || error == ENFILE ? TooManyFiles : DeviceIoError;
    case FileOperation::Rename:
      switch (error) {
        case ENOENT:
          return FileNotFound;
        case EEXIST:
        case ENOTEMPTY:
        case EISDIR:
          return FileAlreadyExists;
        case EACCES:
        case EPERM:
          return PathFileAccessError;
        case ENOSPC:
        case EDQUOT:
          return TooManyFiles;  // the directory cannot grow: no entry left for the name
        default:
          return IllegalFunctionCall;
      }
    case FileOperation::Create:
      switch (error) {
        case EEXIST:
          return FileAlreadyExists;
        case EMFILE:
        case ENFILE:
        case ENOSPC:
        case EDQUOT:
          return TooManyFiles;
        default:
          break;
      }
      break;
    case FileOperation::Open:
      if (error == EMFILE || error == ENFILE) return TooManyFiles;
      break;
    case FileOperation::Write:
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) return DiskFull;
      break;
    case FileOperation::Read:
    case FileOperation::Remove:
    case FileOperation::Inspect:
      break;
  }
  if (error == ENOENT) return FileNotFound;
  return PathFileAccessError;
}

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r, which may give a text of its own instead of filling the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

int DiskFullError() { return ENOSPC; }

void RaiseForErrno(FileOperation operation, std::string_view name, std::string_view newName) {
  const int error = errno;
  Raise(ErrorNumberFor(error, operation),
        CannotText(operation, name, newName) + ": " + SystemErrorText(error));
}

void RaiseForErrnoDoing(FileOperation operation, std::string_view action) {
  const int error = errno;
  Raise(ErrorNumberFor(error, operation), "cannot " + std::string(action) + ": " + SystemErrorText(error));
}

}  // namespace quelbra
