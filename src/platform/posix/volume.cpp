#include <fcntl.h>
#include <linux/capability.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/descriptor.h"
#include "platform/posix/status.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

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

}  // namespace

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

}  // namespace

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

}  // namespace quelbra
