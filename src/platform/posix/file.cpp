#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/directory.h"
#include "platform/error_numbers.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

struct stat StatOf(FileHandle file) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat, [&] { return fstat(Descriptor(file), &status); }) != 0) {
    RaiseForErrno(FileOperation::Inspect);
  }
  return status;
}

// A descriptor not yet handed to a record file is closed before its failure is raised, as no
// one else could close it.
struct stat StatOrAbandon(FileHandle file) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat, [&] { return fstat(Descriptor(file), &status); }) != 0) {
    const int error = errno;
    close(Descriptor(file));
    errno = error;
    RaiseForErrno(FileOperation::Inspect);
  }
  return status;
}

int OpenNoFollow(const std::string& name, int flags) {
  return SystemCall(SystemCallKind::Open,
                    [&] { return open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

}  // namespace

std::optional<OpenedFile> OpenExistingFile(std::string_view name) {
  const auto stored = FindFile(name);
  if (stored.empty()) return std::nullopt;
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat,
                 [&] { return fstatat(AT_FDCWD, stored.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) != 0) {
    RaiseForErrno(FileOperation::Open);
  }
  // Read-only is judged from the owner write bit, so root is refused writing too.
  bool readOnly = (status.st_mode & S_IWUSR) == 0;
  int descriptor = OpenNoFollow(stored, readOnly ? O_RDONLY : O_RDWR);
  if (descriptor < 0 && !readOnly && (errno == EACCES || errno == EROFS)) {
    readOnly = true;
    descriptor = OpenNoFollow(stored, O_RDONLY);
  }
  if (descriptor < 0) RaiseForErrno(FileOperation::Open);
  const FileHandle file{descriptor};
  // O_NONBLOCK kept a FIFO from blocking the open; only a regular file is a record file.
  if (!S_ISREG(StatOrAbandon(file).st_mode)) {
    AbandonFile(file);
    Raise(ErrorNumber::PathFileAccessError);
  }
  return OpenedFile{file, readOnly};
}

FileHandle CreateNewFile(std::string_view name, std::optional<FileHandle> like) {
  const std::string path(name);
  struct stat model {};
  if (like) model = StatOf(*like);
  const int descriptor = SystemCall(SystemCallKind::Open, [&] {
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (descriptor < 0) RaiseForErrno(FileOperation::Create);
  if (like) {
    // A game that runs under its own account must still be able to write what root upgraded.
    const bool owned = geteuid() != 0 || SystemCall(SystemCallKind::Chown, [&] {
                                           return fchown(descriptor, model.st_uid, model.st_gid);
                                         }) == 0;
    const mode_t mode = (model.st_mode & 07777) | S_IWUSR;
    if (!owned || SystemCall(SystemCallKind::Chmod, [&] { return fchmod(descriptor, mode); }) != 0) {
      // A file that could not be given its owner or mode is not left behind, empty.
      const int error = errno;
      close(descriptor);
      SystemCall(SystemCallKind::Remove, [&] { return unlink(path.c_str()); });
      errno = error;
      RaiseForErrno(FileOperation::Inspect);
    }
  }
  return FileHandle{descriptor};
}

std::uint64_t FileLength(FileHandle file) { return static_cast<std::uint64_t>(StatOf(file).st_size); }

std::size_t ReadFileAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const auto got = SystemCall(SystemCallKind::Read, [&] {
      return pread(Descriptor(file), buffer.data() + done, buffer.size() - done,
                   static_cast<off_t>(offset + done));
    });
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseForErrno(FileOperation::Read);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteFileAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto put = SystemCall(SystemCallKind::Write, [&] {
      return pwrite(Descriptor(file), bytes.data() + done, bytes.size() - done,
                    static_cast<off_t>(offset + done));
    });
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      RaiseForErrno(FileOperation::Write);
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

void SyncFile(FileHandle file) {
  if (SystemCall(SystemCallKind::Sync, [&] { return fsync(Descriptor(file)); }) != 0) {
    RaiseForErrno(FileOperation::Write);
  }
}

void CloseFile(FileHandle file) {
  // The descriptor is released whatever close reports, so the call is made before the seam can
  // turn its result into a failure.
  const int closed = close(Descriptor(file));
  if (SystemCall(SystemCallKind::Close, [&] { return closed; }) != 0 && errno != EINTR) {
    RaiseForErrno(FileOperation::Write);
  }
}

void AbandonFile(FileHandle file) { close(Descriptor(file)); }

}  // namespace quelbra
