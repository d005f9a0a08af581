/*
 * Translates errno values into the program's own causes and the system's message text, and
 * supplies the errno values for a full disk and an oversized file.
 */
#include "platform/error_numbers.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/cause_codes.h"

namespace quelbra {

namespace {

// EACCES and EPERM both count as AccessDenied; no errno stands in two rows, so none has two
// causes.
constexpr CauseCodes<int> kCauses[] = {
    {ErrorCause::NotFound, ENOENT},
    {ErrorCause::Exists, EEXIST},
    {ErrorCause::DirectoryInTheWay, ENOTEMPTY, EISDIR},
    {ErrorCause::AccessDenied, EACCES, EPERM},
    {ErrorCause::NoSpace, ENOSPC, EDQUOT},
    {ErrorCause::TooLarge, EFBIG},
    {ErrorCause::TooManyOpen, EMFILE, ENFILE},
    {ErrorCause::IoFault, EIO},
    {ErrorCause::DeviceGone, ENXIO, ENODEV},
    {ErrorCause::NotReady, ENOMEDIUM},
    {ErrorCause::MediaError, EMEDIUMTYPE},
    {ErrorCause::ReadOnlyVolume, EROFS},
    {ErrorCause::InUse, ETXTBSY, EBUSY},
};

}  // namespace

ErrorCause CauseOf(int error) { return CauseIn(kCauses, error); }

// The text is copied into the returned string before the local buffer goes away.
std::string SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r, which may give a text of its own instead of filling the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

// Listed under NoSpace above, together with EDQUOT.
int DiskFullError() { return ENOSPC; }

int FileTooLargeError() { return EFBIG; }

}  // namespace quelbra
