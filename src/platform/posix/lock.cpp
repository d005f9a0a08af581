#include <sys/file.h>
#include <time.h>

#include <cerrno>

#include "platform/directory.h"
#include "platform/posix/descriptor.h"
#include "platform/system_call.h"

namespace quelbra {

DirectoryLock LockDirectory() {
  // The directory's own descriptor carries the lock, so no file is created; it stays open (and
  // the lock held) until the process ends, and is not handed to any program started later.
  OwnedDescriptor directory = OpenCurrentDirectory(SystemCallKind::Lock);
  if (!directory) return DirectoryLock::Unsupported;
  if (SystemCall(SystemCallKind::Lock, [&] { return flock(directory.Get(), LOCK_EX | LOCK_NB); }) == 0) {
    directory.Release();
    return DirectoryLock::Held;
  }
  // ENOLCK, EOPNOTSUPP and whatever else a file system answers that cannot lock: go on unlocked.
  return errno == EWOULDBLOCK ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
}

DirectoryLock TestDirectoryLock() {
  // flock cannot test without taking: a shared lock on a descriptor of its own, let go at once,
  // answers as the run's exclusive lock would, and keeps out no other test.
  const OwnedDescriptor directory = OpenCurrentDirectory(SystemCallKind::Lock);
  if (!directory) return DirectoryLock::Unsupported;
  if (SystemCall(SystemCallKind::Lock, [&] { return flock(directory.Get(), LOCK_SH | LOCK_NB); }) == 0) {
    return DirectoryLock::Held;
  }
  return errno == EWOULDBLOCK ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
}

void PauseBeforeLockingAgain(int milliseconds) {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (SystemCall(SystemCallKind::Lock, [&] { return nanosleep(&left, &left); }) != 0 && errno == EINTR) {
  }
}

}  // namespace quelbra
