#include "platform/error_numbers.h"

#include <windows.h>

#include "platform/windows/win32.h"

namespace quelbra {

namespace {

struct CodeCause {
  DWORD code;
  ErrorCause cause;
};

constexpr CodeCause kCauses[] = {
    {ERROR_FILE_NOT_FOUND, ErrorCause::NotFound},
    {ERROR_PATH_NOT_FOUND, ErrorCause::NotFound},
    {ERROR_FILE_EXISTS, ErrorCause::Exists},
    {ERROR_ALREADY_EXISTS, ErrorCause::Exists},
    {ERROR_ACCESS_DENIED, ErrorCause::AccessDenied},
    {ERROR_DISK_FULL, ErrorCause::NoSpace},
    {ERROR_HANDLE_DISK_FULL, ErrorCause::NoSpace},
    {ERROR_FILE_TOO_LARGE, ErrorCause::TooLarge},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorCause::TooManyOpen},
    {ERROR_IO_DEVICE, ErrorCause::IoFault},
    {ERROR_GEN_FAILURE, ErrorCause::IoFault},
    {ERROR_WRITE_FAULT, ErrorCause::WriteFault},
    {ERROR_READ_FAULT, ErrorCause::ReadFault},
    {ERROR_CRC, ErrorCause::ReadFault},
    {ERROR_DEV_NOT_EXIST, ErrorCause::DeviceGone},
    {ERROR_BAD_NETPATH, ErrorCause::DeviceGone},
    {ERROR_NETNAME_DELETED, ErrorCause::DeviceGone},
    {ERROR_UNEXP_NET_ERR, ErrorCause::DeviceGone},
    {ERROR_NOT_READY, ErrorCause::NotReady},
    {ERROR_UNRECOGNIZED_MEDIA, ErrorCause::MediaError},
    {ERROR_SECTOR_NOT_FOUND, ErrorCause::MediaError},
    {ERROR_WRITE_PROTECT, ErrorCause::ReadOnlyVolume},
    {ERROR_SHARING_VIOLATION, ErrorCause::InUse},
    {ERROR_LOCK_VIOLATION, ErrorCause::InUse},
};

}  // namespace

ErrorCause CauseOf(int error) {
  for (const auto& entry : kCauses) {
    if (entry.code == static_cast<DWORD>(error)) return entry.cause;
  }
  return ErrorCause::Other;
}

std::string SystemErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

int DiskFullError() { return ERROR_DISK_FULL; }

int FileTooLargeError() { return ERROR_FILE_TOO_LARGE; }

}  // namespace quelbra
