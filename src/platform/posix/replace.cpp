#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/error_numbers.h"
#include "platform/file_time.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/status.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

// What link answers on a volume without hard links (FAT, exFAT, some FUSE file systems), and
// where the system refuses this one link (protected_hardlinks says EPERM too).
bool WithoutHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS;
}

// Renames without replacing the target. renameat2 does it in one step; a file system that
// refuses its flag gets a hard link and an unlink (link never replaces either). One that has no
// hard links (FAT and exFAT through FUSE) gets a look that nothing stands under the target name
// (not even a dangling link, or a name that differs only in letter case) and then a plain rename.
// Nothing of ours ever stands under the target name but the whole file, so a cut anywhere
// leaves it under one of its two names; a file that another program makes under the target
// name in the instant between the look and the rename is replaced.
int RenameNoReplace(const std::string& from, const std::string& to) {
  const int renamed = SystemCall(SystemCallKind::Rename, [&] {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  });
  if (renamed == 0 || (errno != EINVAL && errno != ENOSYS)) return renamed;
  if (SystemCall(SystemCallKind::Rename, [&] { return link(from.c_str(), to.c_str()); }) == 0) {
    if (SystemCall(SystemCallKind::Remove, [&] { return unlink(from.c_str()); }) == 0) return 0;
    const int error = errno;
    SystemCall(SystemCallKind::Remove, [&] { return unlink(to.c_str()); });
    errno = error;
    return -1;
  }
  if (!WithoutHardLinks(errno)) return -1;
  if (StatNoFollow(to)) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return SystemCall(SystemCallKind::Rename, [&] { return rename(from.c_str(), to.c_str()); });
}

}  // namespace

namespace os {

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Exchange(const std::string& a, const std::string& b) {
  return SystemCall(SystemCallKind::Rename,
                    [&] { return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); });
}

// What renameat2 answers where the file system, the kernel or a sandbox has no exchange.
bool ExchangeRefused(int error) { return error == EINVAL || error == ENOSYS; }

[[noreturn]] void RaiseReplacedMeanwhile(const std::string& data, const std::string& temporary) {
  errno = EEXIST;
  RaiseForErrnoDoing(FileOperation::Rename, "put " + temporary + " in place of " + data +
                                                ", which another program replaced meanwhile");
}

// Raises unless the name holds the file that stood under the data name when the replace began.
void CheckHeld(const std::string& name, const struct stat& original, const std::string& data,
               const std::string& temporary) {
  const auto held = StatNoFollow(name);
  if (!held) RaiseForErrno(FileOperation::Inspect, name);
  if (!SameInode(*held, original)) RaiseReplacedMeanwhile(data, temporary);
}

// After the exchange the temporary name must hold the previous data file, and so must the
// backup where it is linked; whatever else was swapped out is swapped back, so that each name
// holds what it held before.
void CheckSwappedOut(const std::string& data, const std::string& temporary, const struct stat& original,
                     const std::string* linkedBackup) {
  const auto swappedOut = StatNoFollow(temporary);
  const auto linked = swappedOut && linkedBackup != nullptr ? StatNoFollow(*linkedBackup) : swappedOut;
  if (linked && SameInode(*swappedOut, original) && SameInode(*linked, original)) return;
  const int error = linked ? EEXIST : errno;
  if (Exchange(temporary, data) != 0) {
    RaiseForErrnoDoing(FileOperation::Rename, "swap " + temporary + " and " + data + " back (" + data +
                                                  " holds the new file, " + temporary +
                                                  " the file swapped out of " + data + ")");
  }
  errno = error;
  if (linked) RaiseReplacedMeanwhile(data, temporary);
  RaiseForErrno(FileOperation::Inspect, swappedOut ? *linkedBackup : temporary);
}

// Where link fails, nothing tells a volume without hard links (FAT, FUSE) from one that refuses
// this link (protected_hardlinks): both answer EPERM. Where the volume can exchange, the data
// name never stops holding a whole file: the temporary file is swapped in, and the previous one
// then renamed to the backup name; a cut between the two leaves no backup, and the data file the
// step's result of the temporary one. Elsewhere two renames that never replace: the data file to
// the backup name, then the temporary file to the data name; a cut between them leaves the data
// name absent beside the complete temporary file.
void ReplaceWithoutLink(const std::string& data, const std::string& temporary, const std::string& backup,
                        const struct stat& original) {
  if (Exchange(temporary, data) == 0) {
    CheckSwappedOut(data, temporary, original, nullptr);
    SyncDirectory();
    Rename(temporary, backup);
    SyncDirectory();
    return;
  }
  if (!ExchangeRefused(errno)) RaiseForErrno(FileOperation::Rename, temporary, data);
  Rename(data, backup);
  const auto moved = StatNoFollow(backup);
  if (!moved || !SameInode(*moved, original)) {
    // Whatever was moved goes back under the data name.
    const int error = moved ? EEXIST : errno;
    if (RenameNoReplace(backup, data) != 0) {
      RaiseForErrnoDoing(FileOperation::Rename, "rename " + backup + " back to " + data + " (" + backup +
                                                    " holds the file moved out of " + data + ")");
    }
    errno = error;
    if (moved) RaiseReplacedMeanwhile(data, temporary);
    RaiseForErrno(FileOperation::Inspect, backup);
  }
  SyncDirectory();
  Rename(temporary, data);
  SyncDirectory();
}

}  // namespace

void Rename(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to) != 0) RaiseForErrno(FileOperation::Rename, from, to);
}

FileIdentity IdentityOfName(const std::string& name) {
  const auto held = StatNoFollow(name);
  if (!held) RaiseForErrno(FileOperation::Inspect, name);
  return IdentityOfStatus(*held);
}

bool Holds(const std::string& name, const FileIdentity& expected) { return IdentityOfName(name) == expected; }

bool Replace(const std::string& data, const std::string& temporary, const std::string& backup,
             bool backupLinked, const FileIdentity& expected) {
  // What each step moves must be the file that the conversion read: another program may have
  // saved a file of its own under the data name meanwhile, which is not ours to drop. The source
  // is still open, so its inode cannot have been given to another file.
  const auto original = StatNoFollow(data);
  if (!original) RaiseForErrno(FileOperation::Inspect, data);
  if (IdentityOfStatus(*original) != expected) return false;
  if (!backupLinked) {
    if (SystemCall(SystemCallKind::Rename, [&] { return link(data.c_str(), backup.c_str()); }) != 0) {
      if (!WithoutHardLinks(errno))
        RaiseForErrnoDoing(FileOperation::Rename, "link " + data + " to " + backup);
      ReplaceWithoutLink(data, temporary, backup, *original);
      return true;
    }
  }
  if (Exchange(temporary, data) != 0) {
    if (!ExchangeRefused(errno)) RaiseForErrno(FileOperation::Rename, temporary, data);
    // No exchange here (NFS, FUSE, an old kernel, a sandbox): a rename over the data name, which
    // is atomic too, once both names are seen to hold the previous file. Without an exchange
    // nothing can tell what the rename itself replaced, so a file put there in the instant
    // between the look and the rename is not seen.
    CheckHeld(data, *original, data, temporary);
    CheckHeld(backup, *original, data, temporary);
    if (SystemCall(SystemCallKind::Rename, [&] { return rename(temporary.c_str(), data.c_str()); }) != 0) {
      RaiseForErrno(FileOperation::Rename, temporary, data);
    }
    SyncDirectory();
    return true;
  }
  CheckSwappedOut(data, temporary, *original, &backup);
  Remove(temporary);
  SyncDirectory();
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto first = StatNoFollow(a);
  const auto second = StatNoFollow(b);
  return first && second && SameInode(*first, *second);
}

std::optional<bool> RegularFileExists(const std::string& name) {
  if (const auto status = StatNoFollow(name)) return S_ISREG(status->st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::nullopt;
}

std::optional<FileTimes> TimesOf(const std::string& name) {
  struct statx status {};
  if (SystemCall(SystemCallKind::Stat, [&] {
        return statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME | STATX_CTIME,
                     &status);
      }) != 0) {
    return std::nullopt;
  }
  const auto nanoseconds = [](const statx_timestamp& time) {
    return NanosecondsSince1970(time.tv_sec, time.tv_nsec);
  };
  FileTimes times;
  if ((status.stx_mask & STATX_BTIME) != 0) times.born = nanoseconds(status.stx_btime);
  times.modified = nanoseconds(status.stx_mtime);
  times.statusChanged = nanoseconds(status.stx_ctime);
  return times;
}

// The mode bits never keep a file from being deleted: only the directory's rights do.
void Remove(const std::string& name, Removing) {
  if (SystemCall(SystemCallKind::Remove, [&] { return unlinkat(AT_FDCWD, name.c_str(), 0); }) != 0) {
    RaiseForErrno(FileOperation::Remove, name);
  }
}

void SyncDirectory() {
  OwnedDescriptor directory = OpenCurrentDirectory(SystemCallKind::Open);
  if (!directory) RaiseForErrnoDoing(FileOperation::Open, "open the directory to flush it");
  if (SystemCall(SystemCallKind::Sync, [&] { return fsync(directory.Get()); }) != 0) {
    // Some file systems cannot flush a directory; their entries are as safe as they get.
    if (errno != EINVAL && errno != EROFS) {
      RaiseForErrnoDoing(FileOperation::Write, "flush the directory to the disk");
    }
    return;
  }
  if (directory.Close() != 0) RaiseForErrnoDoing(FileOperation::Write, "flush the directory to the disk");
}

}  // namespace os

}  // namespace quelbra
