#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/directory.h"
#include "platform/error_numbers.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

// A search reports only failures of the disk itself; whatever else keeps it from reading the
// directory is reported as a failure of the disk too, never as an empty directory.
[[noreturn]] void RaiseSearchFailure() { RaiseForErrno(FileOperation::Search, {}); }

// A listing is read whole before it is closed, so a failure to close it loses nothing. The stream
// is released whatever closedir reports, so the call is made before the seam can fail it.
void CloseDirectory(DIR* directory) {
  const int closed = closedir(directory);
  SystemCall(SystemCallKind::Close, [&] { return closed; });
}

int CloseDescriptor(int descriptor) {
  // The descriptor is released whatever close reports, so the call is made before the seam can
  // turn its result into a failure.
  const int closed = close(descriptor);
  return SystemCall(SystemCallKind::Close, [&] { return closed; });
}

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
        CloseDirectory(directory);
        errno = error;
        RaiseSearchFailure();
      }
      break;
    }
    names.emplace_back(entry->d_name);
  }
  CloseDirectory(directory);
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
    SystemCall(SystemCallKind::Remove, [&] { return unlink(to.c_str()); });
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

// File systems that take names in any letter case for one: FAT, exFAT, NTFS and the network
// shares of Windows.
constexpr std::array<unsigned long, 7> kCaseIgnoringFileSystems = {
    MSDOS_SUPER_MAGIC, 0x2011BAB0 /* exFAT */, 0x5346544E /* NTFS */, 0x7366746E /* ntfs3 */,
    0xFF534D42 /* CIFS */, 0xFE534D42 /* SMB2 */, SMB_SUPER_MAGIC};

std::string FlippedCase(const std::string& name) {
  std::string flipped = name;
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return flipped;
}

}  // namespace

namespace os {

std::vector<DirectoryEntry> ReadDirectory() {
  std::vector<DirectoryEntry> entries;
  for (auto& name : StoredNames()) {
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

bool IgnoresLetterCase(const std::vector<DirectoryEntry>& entries) {
  // The surest answer is the directory's own: one of its names, looked up in another letter
  // case, that is no other entry's name.
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  for (const auto& entry : entries) {
    const std::string flipped = FlippedCase(entry.name);
    if (flipped == entry.name || std::binary_search(names.begin(), names.end(), flipped)) continue;
    // A name that the directory does not list but finds is the listed one in another letter
    // case. Inode numbers cannot tell: FUSE gives each spelling of a name its own.
    const auto original = StatNoFollow(entry.name);
    if (!original) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    const auto other = StatNoFollow(flipped);
    if (!other && errno != ENOENT) RaiseSearchFailure();
    return other && (other->st_mode & S_IFMT) == (original->st_mode & S_IFMT) && other->st_size == original->st_size;
  }
  // An empty directory, or one without letters in its names: what the file system is.
  struct statfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statfs(".", &system); }) != 0) RaiseSearchFailure();
  for (const unsigned long type : kCaseIgnoringFileSystems) {
    if (static_cast<unsigned long>(system.f_type) == type) return true;
  }
  const int directory = SystemCall(SystemCallKind::Open, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) return false;
  int flags = 0;
  const bool casefold = SystemCall(SystemCallKind::Stat, [&] { return ioctl(directory, FS_IOC_GETFLAGS, &flags); }) == 0 &&
                        (flags & FS_CASEFOLD_FL) != 0;
  CloseDescriptor(directory);
  return casefold;
}

std::string FoldedName(std::string_view name) {
  // Every letter is folded, by the C library's Unicode tables; a byte that is no part of valid
  // UTF-8 stays as it is.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && at + length <= name.size();
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(name[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      folded += name[at++];
      continue;
    }
    if (code < 0x80) {
      folded += static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    } else {
      const auto upper = unicode != static_cast<locale_t>(nullptr)
                             ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), unicode))
                             : code;
      // Encoded back the long way, so that the key is one for every spelling of a letter.
      char encoded[4];
      std::size_t size;
      if (upper < 0x800) {
        encoded[0] = static_cast<char>(0xC0 | (upper >> 6));
        encoded[1] = static_cast<char>(0x80 | (upper & 0x3F));
        size = 2;
      } else if (upper < 0x10000) {
        encoded[0] = static_cast<char>(0xE0 | (upper >> 12));
        encoded[1] = static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
        encoded[2] = static_cast<char>(0x80 | (upper & 0x3F));
        size = 3;
      } else {
        encoded[0] = static_cast<char>(0xF0 | (upper >> 18));
        encoded[1] = static_cast<char>(0x80 | ((upper >> 12) & 0x3F));
        encoded[2] = static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
        encoded[3] = static_cast<char>(0x80 | (upper & 0x3F));
        size = 4;
      }
      folded.append(encoded, size);
    }
    at += length;
  }
  return folded;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

void Rename(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to) != 0) RaiseForErrno(FileOperation::Rename, from, to);
}

void Remove(const std::string& name) {
  if (SystemCall(SystemCallKind::Remove, [&] { return unlinkat(AT_FDCWD, name.c_str(), 0); }) != 0) {
    RaiseForErrno(FileOperation::Remove, name);
  }
}

void SyncDirectory() {
  const int directory =
      SystemCall(SystemCallKind::Open, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) RaiseForErrnoDoing(FileOperation::Open, "open the directory to flush it");
  if (SystemCall(SystemCallKind::Sync, [&] { return fsync(directory); }) != 0) {
    const int error = errno;
    CloseDescriptor(directory);
    errno = error;
    // Some file systems cannot flush a directory; their entries are as safe as they get.
    if (error != EINVAL && error != EROFS) {
      RaiseForErrnoDoing(FileOperation::Write, "flush the directory to the disk");
    }
    return;
  }
  if (CloseDescriptor(directory) != 0) RaiseForErrnoDoing(FileOperation::Write, "flush the directory to the disk");
}

int Refusal(Access access, const std::string& name) {
  if (access == Access::ReadFile) {
    return SystemCall(SystemCallKind::Stat,
                      [&] { return faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS); }) == 0
               ? 0
               : errno;
  }
  // A read-only mount answers before the rights do.
  struct statvfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statvfs(".", &system); }) == 0 &&
      (system.f_flag & ST_RDONLY) != 0) {
    return EROFS;
  }
  // The effective user's rights, root's included, as the system judges them.
  return SystemCall(SystemCallKind::Stat,
                    [&] { return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS); }) == 0
             ? 0
             : errno;
}

std::optional<FreeSpace> FreeSpaceForFiles() {
  struct statvfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statvfs(".", &system); }) != 0) return std::nullopt;
  const std::uint64_t unit = system.f_frsize != 0 ? system.f_frsize : system.f_bsize;
  // Root may use the blocks that the file system keeps back from other users.
  const std::uint64_t blocks = geteuid() == 0 ? system.f_bfree : system.f_bavail;
  return FreeSpace{blocks * unit, unit == 0 ? 1 : unit};
}

}  // namespace os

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
  CloseDescriptor(directory);
  // ENOLCK, EOPNOTSUPP and whatever else a file system answers that cannot lock: go on unlocked.
  return error == EWOULDBLOCK ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
}

}  // namespace quelbra
