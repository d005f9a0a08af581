#include "platform/error_numbers.h"

#include <windows.h>

#include "platform/windows/win32.h"

namespace quelbra {

ErrorNumber ErrorNumberFor(int error, FileOperation operation) {
  using enum ErrorNumber;
  const auto code = static_cast<DWORD>(error);
  // Failures of the disk itself come first, whatever the operation.
  switch (code) {
    case ERROR_WRITE_FAULT:
      return DeviceFault;
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
      return operation == FileOperation::Write ? DeviceFault : DeviceIoError;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
      return DeviceIoError;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return DeviceUnavailable;
    case ERROR_NOT_READY:
      return DiskNotReady;
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_SECTOR_NOT_FOUND:
      return DiskMediaError;
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return PermissionDenied;
    default:
      break;
  }
  const bool notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  const bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
  const bool diskFull = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
  switch (operation) {
    case FileOperation::Search:
      // No handle left to search with is no fault of the disk.
      return code == ERROR_TOO_MANY_OPEN_FILES ? TooManyFiles : DeviceIoError;
    case FileOperation::Rename:
      if (notFound) return FileNotFound;
      if (exists) return FileAlreadyExists;
      if (code == ERROR_ACCESS_DENIED) return PathFileAccessError;
      // No room for the entry under its new name, as on the other systems.
      if (diskFull) return TooManyFiles;
      return IllegalFunctionCall;
    case FileOperation::Create:
      if (exists) return FileAlreadyExists;
      if (code == ERROR_TOO_MANY_OPEN_FILES || diskFull) return TooManyFiles;
      break;
    case FileOperation::Open:
      if (code == ERROR_TOO_MANY_OPEN_FILES) return TooManyFiles;
      break;
    case FileOperation::Write:
      if (diskFull) return DiskFull;
      break;
    case FileOperation::Read:
    case FileOperation::Remove:
    case FileOperation::Inspect:
      break;
  }
  return notFound ? FileNotFound : PathFileAccessError;
}

std::string SystemErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

int DiskFullError() { return ERROR_DISK_FULL; }

void RaiseForErrno(FileOperation operation, std::string_view name, std::string_view newName) {
  const auto error = static_cast<int>(GetLastError());
  Raise(ErrorNumberFor(error, operation),
        CannotText(operation, name, newName) + ": " + SystemErrorText(error));
}

void RaiseForErrnoDoing(FileOperation operation, std::string_view action) {
  const auto error = static_cast<int>(GetLastError());
  Raise(ErrorNumberFor(error, operation), "cannot " + std::string(action) + ": " + SystemErrorText(error));
}

}  // namespace quelbra
