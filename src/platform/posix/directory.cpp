#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/file_time.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/file_identity.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/utf8.h"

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

std::vector<std::string> StoredNames() {
  // Closed without the seam only where an allocation fails midway.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(
      SystemCall(SystemCallKind::ReadDirectory, [] { return opendir("."); }), &closedir);
  if (directory == nullptr) RaiseSearchFailure();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = SystemCall(SystemCallKind::ReadDirectory, [&] { return readdir(directory.get()); });
    if (entry == nullptr) {
      if (errno != 0) {
        const int error = errno;
        CloseDirectory(directory.release());
        errno = error;
        RaiseSearchFailure();
      }
      break;
    }
    names.emplace_back(entry->d_name);
  }
  CloseDirectory(directory.release());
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

// File systems that take names in any letter case for one: FAT, exFAT, NTFS and the network
// shares of Windows.
constexpr std::array<unsigned long, 7> kCaseIgnoringFileSystems = {
    MSDOS_SUPER_MAGIC,     0x2011BAB0 /* exFAT */, 0x5346544E /* NTFS */, 0x7366746E /* ntfs3 */,
    0xFF534D42 /* CIFS */, 0xFE534D42 /* SMB2 */,  SMB_SUPER_MAGIC};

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

constexpr unsigned long kFuseMagic = 0x65735546;

std::string ReadWhole(const char* path) {
  std::string text;
  const OwnedDescriptor file(
      SystemCall(SystemCallKind::Open, [&] { return open(path, O_RDONLY | O_CLOEXEC); }));
  if (!file) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got =
        SystemCall(SystemCallKind::Read, [&] { return read(file.Get(), buffer, sizeof buffer); });
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// statfs says only FUSE. The mount table names the file system where its daemon gave a subtype
// (fuse.exfat); exfat-fuse mounts its device as plain fuseblk, so that device's boot sector is
// read for exFAT's signature. Nothing is written, and nothing but the mount's own device is read.
bool ExFatThroughFuse() {
  struct stat directory {};
  if (SystemCall(SystemCallKind::Stat, [&] { return stat(".", &directory); }) != 0) return false;
  const std::string device =
      std::to_string(major(directory.st_dev)) + ":" + std::to_string(minor(directory.st_dev));
  const std::string table = ReadWhole("/proc/self/mountinfo");
  std::string fileSystem, source;
  for (std::size_t at = 0; at < table.size() && fileSystem.empty();) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(at, end - at);
    at = end + 1;
    // id parent major:minor root mount-point options [optional fields] - type source options
    const std::size_t third = line.find(' ', line.find(' ') + 1);
    const std::size_t separator = line.find(" - ");
    if (third == std::string::npos || separator == std::string::npos ||
        line.compare(third + 1, device.size() + 1, device + " ") != 0) {
      continue;
    }
    const std::size_t typeEnd = line.find(' ', separator + 3);
    if (typeEnd == std::string::npos) continue;
    fileSystem = line.substr(separator + 3, typeEnd - separator - 3);
    source = line.substr(typeEnd + 1, line.find(' ', typeEnd + 1) - typeEnd - 1);
  }
  if (fileSystem == "fuse.exfat" || fileSystem == "fuseblk.exfat") return true;
  if (fileSystem != "fuseblk") return false;
  const OwnedDescriptor disk(
      SystemCall(SystemCallKind::Open, [&] { return open(source.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!disk) return false;
  struct stat status {};
  char bootSector[11] = {};
  return SystemCall(SystemCallKind::Stat, [&] { return fstat(disk.Get(), &status); }) == 0 &&
         S_ISBLK(status.st_mode) && status.st_rdev == directory.st_dev &&
         SystemCall(SystemCallKind::Read,
                    [&] { return pread(disk.Get(), bootSector, sizeof bootSector, 0); }) ==
             static_cast<ssize_t>(sizeof bootSector) &&
         std::string_view(bootSector + 3, 8) == "EXFAT   ";
}

}  // namespace

namespace os {

namespace {

// A small text file of the system (under /proc or /sys), whole; empty where it cannot be read.
// Reading it asks about the volume, as a stat does, so each call is one of that kind.
std::optional<std::string> ReadSystemFile(const char* path) {
  const OwnedDescriptor file(
      SystemCall(SystemCallKind::Stat, [&] { return open(path, O_RDONLY | O_CLOEXEC); }),
      SystemCallKind::Stat);
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  do {
    got = SystemCall(SystemCallKind::Stat, [&] { return read(file.Get(), buffer, sizeof buffer); });
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  } while (got > 0 || (got < 0 && errno == EINTR));
  if (got < 0) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> NumberAt(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  std::uint64_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    number = number * 10 + (text[at] - '0');
  return number;
}

struct Device {
  std::string id;    // "MAJOR:MINOR", as /proc/self/mountinfo and /sys/dev/block name it
  std::string name;  // the block device's name in /sys ("loop3", "sda1", "dm-0")
};

std::optional<Device> DeviceOfDirectory() {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat, [&] { return stat(".", &status); }) != 0) return std::nullopt;
  Device device;
  device.id = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  const std::string link = "/sys/dev/block/" + device.id;
  char target[PATH_MAX];
  const ssize_t length =
      SystemCall(SystemCallKind::Stat, [&] { return readlink(link.c_str(), target, sizeof target - 1); });
  if (length > 0) {
    const std::string path(target, static_cast<std::size_t>(length));
    device.name = path.substr(path.rfind('/') + 1);
  }
  return device;
}

// Whether the effective set holds CAP_SYS_RESOURCE.
bool MayExceedResourceLimits() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (SystemCall(SystemCallKind::Stat,
                 [&] { return static_cast<int>(syscall(SYS_capget, &header, data)); }) != 0) {
    return false;
  }
  return (data[CAP_TO_INDEX(CAP_SYS_RESOURCE)].effective & CAP_TO_MASK(CAP_SYS_RESOURCE)) != 0;
}

// The reserved user and group of the ext4 volume mounted from the device: the mount shows them
// where they are not root, the default.
std::pair<uid_t, gid_t> ReservedUserAndGroup(const std::string& deviceId) {
  std::pair<uid_t, gid_t> reserved{0, 0};
  const auto mounts = ReadSystemFile("/proc/self/mountinfo");
  if (!mounts) return reserved;
  // "36 35 7:3 / /mnt rw,relatime shared:1 - ext4 /dev/loop3 rw,resuid=1000,resgid=100"
  for (std::size_t start = 0; start < mounts->size();) {
    std::size_t end = mounts->find('\n', start);
    if (end == std::string::npos) end = mounts->size();
    const std::string line = mounts->substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.compare(second + 1, deviceId.size() + 1, deviceId + " ") != 0)
      continue;
    const std::size_t options = line.rfind(' ');
    const auto valueOf = [&](const std::string& key) {
      const std::size_t at = line.find(key, options);
      return at == std::string::npos ? std::nullopt : NumberAt(line, at + key.size());
    };
    if (const auto user = valueOf(",resuid=")) reserved.first = static_cast<uid_t>(*user);
    if (const auto group = valueOf(",resgid=")) reserved.second = static_cast<gid_t>(*group);
    break;
  }
  return reserved;
}

// As ext4 decides who may write into the blocks that it keeps back.
bool MayUseReservedBlocks(const std::string& deviceId) {
  if (MayExceedResourceLimits()) return true;
  const auto [user, group] = ReservedUserAndGroup(deviceId);
  if (geteuid() == user) return true;
  if (group == 0) return false;
  if (getegid() == group) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// The clusters that ext4 keeps for itself, which no one may write into. Where the system does
// not tell, ext4's own default: 2 % of the volume, at most 4,096 clusters.
std::uint64_t ReservedClusters(const std::string& deviceName, std::uint64_t blocks) {
  if (!deviceName.empty()) {
    const std::string path = "/sys/fs/ext4/" + deviceName + "/reserved_clusters";
    if (const auto text = ReadSystemFile(path.c_str())) {
      if (const auto clusters = NumberAt(*text, 0)) return *clusters;
    }
  }
  return std::min<std::uint64_t>(blocks / 50, 4096);
}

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

// The type, mode and size, and the attributes that the file system reports.
std::optional<struct statx> StatxNoFollow(const std::string& name) {
  struct statx status {};
  if (SystemCall(SystemCallKind::Stat, [&] {
        return statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE,
                     &status);
      }) == 0) {
    return status;
  }
  return std::nullopt;
}

// The immutable and append-only flags (chattr +i, +a), as statx tells them where the file system
// keeps them.
Protection ProtectionOf(const struct statx& status) {
  const auto flags = status.stx_attributes & status.stx_attributes_mask;
  if ((flags & STATX_ATTR_IMMUTABLE) != 0) return Protection::Immutable;
  if ((flags & STATX_ATTR_APPEND) != 0) return Protection::AppendOnly;
  return Protection::None;
}

}  // namespace

std::vector<DirectoryEntry> ReadDirectory() {
  std::vector<DirectoryEntry> entries;
  for (auto& name : StoredNames()) {
    if (name == "." || name == "..") continue;
    const auto status = StatxNoFollow(name);
    if (!status) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    DirectoryEntry entry;
    entry.kind = S_ISREG(status->stx_mode)   ? EntryKind::File
                 : S_ISDIR(status->stx_mode) ? EntryKind::Directory
                                             : EntryKind::Other;
    entry.hidden = name[0] == '.';
    entry.readOnly = (status->stx_mode & S_IWUSR) == 0;
    entry.protection = ProtectionOf(*status);
    if (entry.kind == EntryKind::File) entry.length = static_cast<std::uint64_t>(status->stx_size);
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
    return other && (other->st_mode & S_IFMT) == (original->st_mode & S_IFMT) &&
           other->st_size == original->st_size;
  }
  // An empty directory, or one without letters in its names: what the file system is.
  struct statfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statfs(".", &system); }) != 0) RaiseSearchFailure();
  for (const unsigned long type : kCaseIgnoringFileSystems) {
    if (static_cast<unsigned long>(system.f_type) == type) return true;
  }
  if (static_cast<unsigned long>(system.f_type) == kFuseMagic && ExFatThroughFuse()) return true;
  const OwnedDescriptor directory = OpenCurrentDirectory(SystemCallKind::Open);
  if (!directory) return false;
  int flags = 0;
  const int got =
      SystemCall(SystemCallKind::Stat, [&] { return ioctl(directory.Get(), FS_IOC_GETFLAGS, &flags); });
  return got == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

std::string FoldedName(std::string_view name) {
  // Every letter is folded, by the C library's Unicode tables; a byte that is no part of valid
  // UTF-8 stays as it is.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // Folded by their form alone: an overlong form folds as the character it spells.
    const auto [code, length] = DecodeUtf8Form(name, at);
    if (length == 0) {
      folded += name[at++];
      continue;
    }
    if (code < 0x80) {
      folded += static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    } else {
      const auto upper = unicode != static_cast<locale_t>(nullptr)
                             ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), unicode))
                             : code;
      if (upper < 0x80) {
        // A letter beyond ASCII whose capital is an ASCII one (ı, ſ) keeps a key apart from the
        // ASCII letter's: that capital in two bytes.
        folded += static_cast<char>(0xC0 | (upper >> 6));
        folded += static_cast<char>(0x80 | (upper & 0x3F));
      } else {
        AppendUtf8(folded, upper);
      }
    }
    at += length;
  }
  return folded;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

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
  // A volume that reports no size (some FUSE and network file systems) tells nothing of its space.
  if (system.f_blocks == 0) return std::nullopt;
  const std::uint64_t unit = system.f_frsize != 0 ? system.f_frsize : system.f_bsize;
  std::uint64_t blocks = system.f_bavail;
  // ext4 lets its reserved user and group, and a process with CAP_SYS_RESOURCE, write into the
  // blocks that it keeps back from the others, all but the clusters that it keeps for itself.
  struct statfs kind {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statfs(".", &kind); }) == 0 &&
      static_cast<unsigned long>(kind.f_type) == EXT4_SUPER_MAGIC) {
    const auto device = DeviceOfDirectory();
    if (device && MayUseReservedBlocks(device->id)) {
      const std::uint64_t kept = ReservedClusters(device->name, system.f_blocks);
      blocks = system.f_bfree > kept ? system.f_bfree - kept : 0;
    }
  }
  return FreeSpace{blocks * unit, unit == 0 ? 1 : unit};
}

Protection ProtectionOfDirectory() {
  const auto status = StatxNoFollow(".");
  if (!status) RaiseSearchFailure();
  return ProtectionOf(*status);
}

bool NamesTakeFileEntries() {
  // tmpfs keeps a name in memory as long as it stands, and counts each against its inodes.
  struct statfs kind {};
  return SystemCall(SystemCallKind::Stat, [&] { return statfs(".", &kind); }) == 0 &&
         static_cast<unsigned long>(kind.f_type) == TMPFS_MAGIC;
}

std::optional<std::uint64_t> FreeFileEntries() {
  struct statvfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statvfs(".", &system); }) != 0) return std::nullopt;
  // A volume that reports no inodes (btrfs, FAT, many FUSE file systems) makes them as needed.
  if (system.f_files == 0) return std::nullopt;
  // The inodes that a file system keeps back from users are root's to take.
  return geteuid() == 0 || MayExceedResourceLimits() ? system.f_ffree : system.f_favail;
}

std::optional<std::uint64_t> FileSizeLimit() {
  rlimit limit{};
  if (SystemCall(SystemCallKind::Stat, [&] { return getrlimit(RLIMIT_FSIZE, &limit); }) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace os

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
