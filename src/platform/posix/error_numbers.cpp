#include "platform/error_numbers.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace quelbra {

namespace {

struct CodeCause {
  int code;
  ErrorCause cause;
};

constexpr CodeCause kCauses[] = {
    {ENOENT, ErrorCause::NotFound},
    {EEXIST, ErrorCause::Exists},
    {ENOTEMPTY, ErrorCause::DirectoryInTheWay},
    {EISDIR, ErrorCause::DirectoryInTheWay},
    {EACCES, ErrorCause::AccessDenied},
    {EPERM, ErrorCause::AccessDenied},
    {ENOSPC, ErrorCause::NoSpace},
    {EDQUOT, ErrorCause::NoSpace},
    {EFBIG, ErrorCause::TooLarge},
    {EMFILE, ErrorCause::TooManyOpen},
    {ENFILE, ErrorCause::TooManyOpen},
    {EIO, ErrorCause::IoFault},
    {ENXIO, ErrorCause::DeviceGone},
    {ENODEV, ErrorCause::DeviceGone},
    {ENOMEDIUM, ErrorCause::NotReady},
    {EMEDIUMTYPE, ErrorCause::MediaError},
    {EROFS, ErrorCause::ReadOnlyVolume},
    {ETXTBSY, ErrorCause::InUse},
    {EBUSY, ErrorCause::InUse},
};

}  // namespace

ErrorCause CauseOf(int error) {
  for (const auto& entry : kCauses) {
    if (entry.code == error) return entry.cause;
  }
  return ErrorCause::Other;
}

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r, which may give a text of its own instead of filling the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

int DiskFullError() { return ENOSPC; }

int FileTooLargeError() { return EFBIG; }

}  // namespace quelbra
