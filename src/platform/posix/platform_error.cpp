/*
 * Stores the given error in errno, which belongs to the calling thread.
 */
#include <cerrno>

#include "platform/system_call.h"

namespace quelbra {

void SetPlatformError(int error) { errno = error; }

}  // namespace quelbra
