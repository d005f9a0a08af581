/*
 * Stores an int as the calling thread's Windows last-error value.
 */
#include <windows.h>

#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

void SetPlatformError(int error) { SetLastError(static_cast<DWORD>(error)); }

}  // namespace quelbra
