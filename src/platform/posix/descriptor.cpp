/*
 * Closes descriptors and opens the current directory; an owner gives up its number before close
 * runs, so a later Close or the destructor finds -1 and does nothing.
 */
#include "platform/posix/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quelbra {

int CloseDescriptor(int descriptor, SystemCallKind kind) {
  const int closed = close(descriptor);
  return SystemCall(kind, [&] { return closed; });
}

int OwnedDescriptor::Close() {
  if (descriptor_ < 0) return 0;
  return CloseDescriptor(std::exchange(descriptor_, -1), closeKind_);
}

void OwnedDescriptor::CloseQuietly() {
  if (descriptor_ < 0) return;
  const int error = errno;
  Close();
  errno = error;
}

OwnedDescriptor OpenCurrentDirectory(SystemCallKind kind) {
  // A failed open yields an owner holding -1, which tests false, with errno left for the caller.
  return OwnedDescriptor(SystemCall(kind, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

}  // namespace quelbra
