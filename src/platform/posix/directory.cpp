#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/names.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

// A search reports only failures of the disk itself; whatever else keeps it from reading the
// directory is reported as a failure of the disk too, never as an empty directory.
[[noreturn]] void RaiseSearchFailure() { RaiseForErrno(FileOperation::Search); }

std::vector<std::string> StoredNames() {
  DIR* directory = SystemCall(SystemCallKind::ReadDirectory, [] { return opendir("."); });
  if (directory == nullptr) RaiseSearchFailure();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = SystemCall(SystemCallKind::ReadDirectory, [&] { return readdir(directory); });
    if (entry == nullptr) {
      if (errno != 0) {
        const int error = errno;
        closedir(directory);
        errno = error;
        RaiseSearchFailure();
      }
      break;
    }
    names.emplace_back(entry->d_name);
  }
  closedir(directory);
  return names;
}

std::optional<struct stat> StatNoFollow(const std::string& name) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat,
                 [&] { return fstatat(AT_FDCWD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0) {
    return status;
  }
  return std::nullopt;
}

// The first regular, visible file whose lower-cased name matches, with what a look at it
// without following links found. Every operation on a name resolves it this way, so the entry
// that a search reports is the entry that is renamed, deleted or opened.
struct FoundFile {
  std::string name;
  struct stat status;
};

std::optional<FoundFile> FirstRegularFile(std::string_view lowerPattern, bool wildcards) {
  auto names = StoredNames();
  std::sort(names.begin(), names.end(), LowerCaseLess);
  for (const auto& name : names) {
    if (name.empty() || name[0] == '.') continue;
    const auto lowerName = LowerCase(name);
    if (wildcards ? !MatchesPattern(lowerPattern, lowerName) : lowerName != lowerPattern) continue;
    const auto status = StatNoFollow(name);
    if (!status) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    if (S_ISREG(status->st_mode)) return FoundFile{name, *status};
  }
  return std::nullopt;
}

std::optional<FoundFile> ResolveFile(std::string_view name) {
  return FirstRegularFile(LowerCase(name), false);
}

// Renames without ever replacing the target. renameat2 does it in one step; a file system that
// refuses its flag gets a hard link and an unlink (link never replaces either), and one that
// has no hard links (FAT) a rename right after checking that the target is free.
int RenameNoReplace(const std::string& from, const std::string& to) {
  const int renamed = SystemCall(SystemCallKind::Rename, [&] {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  });
  if (renamed == 0 || (errno != EINVAL && errno != ENOSYS)) return renamed;
  if (SystemCall(SystemCallKind::Rename, [&] { return link(from.c_str(), to.c_str()); }) == 0) {
    if (SystemCall(SystemCallKind::Remove, [&] { return unlink(from.c_str()); }) == 0) return 0;
    const int error = errno;
    unlink(to.c_str());
    errno = error;
    return -1;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) return -1;
  if (StatNoFollow(to)) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return SystemCall(SystemCallKind::Rename, [&] { return rename(from.c_str(), to.c_str()); });
}

}  // namespace

std::string FindFirstMatch(std::string_view pattern) {
  const auto found = FirstRegularFile(LowerCase(pattern), true);
  return found ? found->name : std::string();
}

std::string FindFile(std::string_view name) {
  const auto found = ResolveFile(name);
  return found ? found->name : std::string();
}

std::vector<DirectoryEntry> ListDirectory() {
  auto names = StoredNames();
  std::sort(names.begin(), names.end(), LowerCaseLess);
  std::vector<DirectoryEntry> entries;
  entries.reserve(names.size());
  for (auto& name : names) {
    if (name == "." || name == "..") continue;
    const auto status = StatNoFollow(name);
    if (!status) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    DirectoryEntry entry;
    entry.kind = S_ISREG(status->st_mode)   ? EntryKind::File
                 : S_ISDIR(status->st_mode) ? EntryKind::Directory
                                            : EntryKind::Other;
    entry.hidden = name[0] == '.';
    entry.readOnly = (status->st_mode & S_IWUSR) == 0;
    if (entry.kind == EntryKind::File) entry.length = static_cast<std::uint64_t>(status->st_size);
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

DirectoryLock LockDirectory() {
  // The directory's own descriptor carries the lock, so no file is created; it stays open (and
  // the lock held) until the process ends, and is not handed to any program started later.
  const int directory =
      SystemCall(SystemCallKind::Lock, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) return DirectoryLock::Unsupported;
  if (SystemCall(SystemCallKind::Lock, [&] { return flock(directory, LOCK_EX | LOCK_NB); }) == 0) {
    return DirectoryLock::Held;
  }
  const int error = errno;
  SystemCall(SystemCallKind::Close, [&] { return close(directory); });
  // ENOLCK, EOPNOTSUPP and whatever else a file system answers that cannot lock: go on unlocked.
  return error == EWOULDBLOCK ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
}

bool FileSystemIgnoresLetterCase() { return false; }

void RenameFile(std::string_view oldName, std::string_view newName) {
  const auto from = ResolveFile(oldName);
  if (!from) {
    errno = ENOENT;
    RaiseForErrno(FileOperation::Rename);
  }
  // A file of the new name in another letter case is the same name to the game; anything else
  // stored under exactly the new name is kept by the no-replace rename itself.
  if (ResolveFile(newName)) {
    errno = EEXIST;
    RaiseForErrno(FileOperation::Rename);
  }
  if (RenameNoReplace(from->name, std::string(newName)) != 0) RaiseForErrno(FileOperation::Rename);
  SyncDirectory();
}

void RemoveFile(std::string_view name) {
  const auto found = ResolveFile(name);
  if (!found) {
    errno = ENOENT;
    RaiseForErrno(FileOperation::Remove);
  }
  // Read-only is the owner write bit, whoever runs the program (root included).
  if ((found->status.st_mode & S_IWUSR) == 0) Raise(ErrorNumber::PathFileAccessError);
  if (SystemCall(SystemCallKind::Remove, [&] { return unlinkat(AT_FDCWD, found->name.c_str(), 0); }) != 0) {
    RaiseForErrno(FileOperation::Remove);
  }
  SyncDirectory();
}

void SyncDirectory() {
  const int directory =
      SystemCall(SystemCallKind::Open, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) RaiseForErrno(FileOperation::Open);
  if (SystemCall(SystemCallKind::Sync, [&] { return fsync(directory); }) != 0) {
    const int error = errno;
    close(directory);
    errno = error;
    // Some file systems cannot flush a directory; their entries are as safe as they get.
    if (error != EINVAL && error != EROFS) RaiseForErrno(FileOperation::Write);
    return;
  }
  const int closed = close(directory);
  if (SystemCall(SystemCallKind::Close, [&] { return closed; }) != 0) RaiseForErrno(FileOperation::Write);
}

}  // namespace quelbra
