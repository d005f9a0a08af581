/*
 * Sets and reads errno directly, so a later failing call overwrites it.
 */
#include "platform/system_call.h"

#include <cerrno>

namespace quelbra {

void SetPlatformError(int error) { errno = error; }
int LastPlatformError() { return errno; }

}  // namespace quelbra
