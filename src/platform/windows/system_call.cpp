/*
 * Writes and reads the calling thread's last-error value as an int.
 */
#include "platform/system_call.h"

#include <windows.h>

namespace quelbra {

void SetPlatformError(int error) { SetLastError(static_cast<DWORD>(error)); }
int LastPlatformError() { return static_cast<int>(GetLastError()); }

}  // namespace quelbra
