#include "platform/file.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/file_identity.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

struct stat StatOf(FileHandle file) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat, [&] { return fstat(Descriptor(file), &status); }) != 0) {
    RaiseForErrno(FileOperation::Inspect, os::NameOfOpenFile(file));
  }
  return status;
}

// Of a descriptor not yet handed to a record file, which its owner closes should this raise.
struct stat StatOf(const OwnedDescriptor& file, const std::string& name) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat, [&] { return fstat(file.Get(), &status); }) != 0) {
    RaiseForErrno(FileOperation::Inspect, name);
  }
  return status;
}

// What a file system without owners or modes answers their change.
bool WithoutOwnersOrModes(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

int OpenNoFollow(const std::string& name, int flags) {
  return SystemCall(SystemCallKind::Open,
                    [&] { return open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

}  // namespace

namespace os {

OpenedFile OpenExisting(const std::string& name, bool readOnly) {
  OwnedDescriptor descriptor(OpenNoFollow(name, readOnly ? O_RDONLY : O_RDWR));
  if (!descriptor && !readOnly && (errno == EACCES || errno == EROFS)) {
    readOnly = true;
    descriptor = OwnedDescriptor(OpenNoFollow(name, O_RDONLY));
  }
  if (!descriptor) RaiseForErrno(FileOperation::Open, name);
  // O_NONBLOCK kept a FIFO from blocking the open; only a regular file is a record file.
  if (!S_ISREG(StatOf(descriptor, name).st_mode)) {
    Raise({ErrorNumber::PathFileAccessError, CannotText(FileOperation::Open, name) + ": not a regular file",
           ErrorCause::NotAFile, FileOperation::Open, name});
  }
  return OpenedFile{FileHandle{descriptor.Release()}, readOnly};
}

bool HeldByAnother(const std::string& name) {
  // A write lease is granted only while no other descriptor of the file is open, in any process;
  // it is let go at once. Refused for a file of another owner without CAP_LEASE (EACCES), and on
  // a file system without leases or with leases turned off (EINVAL): then no one can tell.
  // Closing lets go of a lease that the unlock kept.
  const OwnedDescriptor file(
      SystemCall(SystemCallKind::Probe,
                 [&] { return open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }),
      SystemCallKind::Probe);
  // A write lease of another program's (a file server's) turns even a read away.
  if (!file) return errno == EWOULDBLOCK;
  const int descriptor = file.Get();
  bool held = false;
  // Another program that opens the file meanwhile breaks the lease with a signal: SIGIO, whose
  // default action would end the run, unless it is SIGURG, whose default is to ignore it.
  if (SystemCall(SystemCallKind::Probe, [&] { return fcntl(descriptor, F_SETSIG, SIGURG); }) == 0) {
    if (SystemCall(SystemCallKind::Probe, [&] { return fcntl(descriptor, F_SETLEASE, F_WRLCK); }) == 0) {
      SystemCall(SystemCallKind::Probe, [&] { return fcntl(descriptor, F_SETLEASE, F_UNLCK); });
    } else {
      held = errno == EAGAIN;
    }
  }
  return held;
}

Created Create(const std::string& name, std::optional<FileHandle> like) {
  struct stat model {};
  if (like) model = StatOf(*like);
  OwnedDescriptor file(SystemCall(SystemCallKind::Create, [&] {
    return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }));
  if (!file) RaiseForErrno(FileOperation::Create, name);
  const int descriptor = file.Get();
  if (!like) return Created{FileHandle{file.Release()}};
  // The new file is given the owner and the mode of the old one, each only where it differs: a
  // game that runs under its own account must still be able to write what root upgraded, and a
  // file system without owners or modes (FAT through FUSE) refuses even a call that changes
  // nothing.
  const struct stat made = StatOf(file, name);
  Created created{FileHandle{descriptor}};
  int error = 0;
  bool chowned = false;
  if (made.st_uid != model.st_uid || made.st_gid != model.st_gid) {
    if (SystemCall(SystemCallKind::Chown, [&] { return fchown(descriptor, model.st_uid, model.st_gid); }) ==
        0) {
      chowned = true;
    } else if (errno == EPERM) {
      created.ownerRefused = true;
    } else if (!WithoutOwnersOrModes(errno)) {
      error = errno;
    }
  }
  const mode_t mode = (model.st_mode & 07777) | S_IWUSR;
  // A change of owner may clear the set-user and set-group bits.
  const bool modeDiffers = (made.st_mode & 07777) != mode || (chowned && (mode & (S_ISUID | S_ISGID)) != 0);
  if (error == 0 && modeDiffers &&
      SystemCall(SystemCallKind::Chmod, [&] { return fchmod(descriptor, mode); }) != 0 &&
      !WithoutOwnersOrModes(errno)) {
    error = errno;
  }
  if (error != 0) {
    // A file that could not be given its owner or mode is not left behind, empty.
    file.Close();
    SystemCall(SystemCallKind::Remove, [&] { return unlink(name.c_str()); });
    errno = error;
    RaiseForErrnoDoing(FileOperation::Inspect,
                       "give " + name + " the owner and mode of " + os::NameOfOpenFile(*like));
  }
  file.Release();
  return created;
}

bool OwnerWouldBeRefused(const std::string& name) {
  struct stat model {};
  if (SystemCall(SystemCallKind::Stat,
                 [&] { return fstatat(AT_FDCWD, name.c_str(), &model, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return false;
  }
  if (geteuid() == 0) return false;
  if (model.st_uid != geteuid()) return true;
  if (model.st_gid == getegid()) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(count, 0), model.st_gid) ==
         groups.begin() + std::max(count, 0);
}

std::string RunnerName() {
  const uid_t user = geteuid();
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(user);
}

std::uint64_t Length(FileHandle file) { return static_cast<std::uint64_t>(StatOf(file).st_size); }

FileIdentity Identity(FileHandle file) { return IdentityOfStatus(StatOf(file)); }

std::size_t ReadAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const auto got = SystemCall(SystemCallKind::Read, [&] {
      return pread(Descriptor(file), buffer.data() + done, buffer.size() - done,
                   static_cast<off_t>(offset + done));
    });
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseForErrno(FileOperation::Read, NameOfOpenFile(file));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto put = SystemCall(SystemCallKind::Write, [&] {
      return pwrite(Descriptor(file), bytes.data() + done, bytes.size() - done,
                    static_cast<off_t>(offset + done));
    });
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      RaiseForErrno(FileOperation::Write, NameOfOpenFile(file));
    }
    done += static_cast<std::size_t>(put);
  }
}

void StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  // Only a hint: some file systems and sandboxes refuse it, and the closing fsync is what makes
  // the data durable, so its failure is no failure of the run.
  SystemCall(SystemCallKind::Hint, [&] {
    return sync_file_range(Descriptor(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                           SYNC_FILE_RANGE_WRITE);
  });
}

void Sync(FileHandle file) {
  if (SystemCall(SystemCallKind::Sync, [&] { return fsync(Descriptor(file)); }) != 0) {
    RaiseForErrnoDoing(FileOperation::Write, "flush " + NameOfOpenFile(file) + " to the disk");
  }
}

void Close(FileHandle file) {
  // The descriptor is released whatever close reports, so the call is made before the seam can
  // turn its result into a failure.
  if (CloseDescriptor(Descriptor(file)) != 0 && errno != EINTR) {
    RaiseForErrnoDoing(FileOperation::Write, "close " + NameOfOpenFile(file));
  }
}

void Abandon(FileHandle file) { CloseDescriptor(Descriptor(file)); }

}  // namespace os

}  // namespace quelbra
