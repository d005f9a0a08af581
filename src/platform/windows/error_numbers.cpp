/*
 * Sorts Windows error codes into the causes shared by all platforms through one constant table,
 * and gives the system's text for a code and the codes that stand for a full disk and an overlong
 * file.
 */
#include "platform/error_numbers.h"

#include <windows.h>

#include "platform/cause_codes.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

// No code stands in two rows, so the order of the rows does not affect the cause found.
constexpr CauseCodes<DWORD> kCauses[] = {
    {ErrorCause::NotFound, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {ErrorCause::Exists, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS},
    {ErrorCause::AccessDenied, ERROR_ACCESS_DENIED},
    {ErrorCause::NoSpace, ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL},
    {ErrorCause::TooLarge, ERROR_FILE_TOO_LARGE},
    {ErrorCause::TooManyOpen, ERROR_TOO_MANY_OPEN_FILES},
    {ErrorCause::IoFault, ERROR_IO_DEVICE, ERROR_GEN_FAILURE},
    {ErrorCause::WriteFault, ERROR_WRITE_FAULT},
    {ErrorCause::ReadFault, ERROR_READ_FAULT, ERROR_CRC},
    {ErrorCause::DeviceGone, ERROR_DEV_NOT_EXIST, ERROR_BAD_NETPATH, ERROR_NETNAME_DELETED,
     ERROR_UNEXP_NET_ERR},
    {ErrorCause::NotReady, ERROR_NOT_READY},
    {ErrorCause::MediaError, ERROR_UNRECOGNIZED_MEDIA, ERROR_SECTOR_NOT_FOUND},
    {ErrorCause::ReadOnlyVolume, ERROR_WRITE_PROTECT},
    {ErrorCause::InUse, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION},
};

}  // namespace

ErrorCause CauseOf(int error) { return CauseIn(kCauses, static_cast<DWORD>(error)); }

// The cast selects the unsigned long overload; without it this function would call itself without
// end.
std::string SystemErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

// The same code that WriteAt sets when a write succeeds but puts no bytes.
int DiskFullError() { return ERROR_DISK_FULL; }

int FileTooLargeError() { return ERROR_FILE_TOO_LARGE; }

}  // namespace quelbra
