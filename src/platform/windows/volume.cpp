#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

// The unit of a file's length on the disk where the system does not tell its cluster size.
constexpr std::uint64_t kUsualCluster = 4096;

// The root of the volume that holds the current directory (`C:\`, a mounted folder, a share);
// empty where the system does not tell.
std::wstring VolumeRoot() {
  const std::wstring directory = WideCurrentDirectory();
  std::vector<wchar_t> root(directory.size() + 1);
  if (SystemCall(SystemCallKind::Stat, FALSE, [&] {
        return GetVolumePathNameW(directory.c_str(), root.data(), static_cast<DWORD>(root.size()));
      }) == FALSE) {
    return {};
  }
  return root.data();
}

}  // namespace

namespace os {

int Refusal(Access access, const std::string& name) {
  if (access == Access::ReadFile) {
    // Opened for reading and closed at once, which changes nothing: the rights and another
    // program's handle that shares nothing answer as they would the run's open.
    const std::wstring path = FullPath(name);
    const HANDLE file = SystemCall(SystemCallKind::Stat, INVALID_HANDLE_VALUE, [&] {
      return CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    });
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(file);
    return 0;
  }
  // The attributes are the model's; a volume mounted read-only is the system's answer to any
  // change of the directory. It is asked of the directory's own handle: the volume's name and
  // serial are not wanted, and reading them needs rights on the device that a user may lack.
  const std::wstring path = FullPath("");
  const HANDLE directory = SystemCall(SystemCallKind::Stat, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
  });
  if (directory == INVALID_HANDLE_VALUE) return 0;
  DWORD flags = 0;
  const BOOL told = SystemCall(SystemCallKind::Stat, FALSE, [&] {
    return GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  });
  CloseHandle(directory);
  return told != FALSE ? VolumeRefusal(flags) : 0;
}

std::optional<FreeSpace> FreeSpaceForFiles() {
  const std::wstring directory = WideCurrentDirectory();
  ULARGE_INTEGER available{}, total{};
  if (SystemCall(SystemCallKind::Stat, FALSE, [&] {
        return GetDiskFreeSpaceExW(directory.c_str(), &available, &total, nullptr);
      }) == FALSE) {
    return std::nullopt;
  }
  // A volume that reports no size tells nothing of its space.
  if (total.QuadPart == 0) return std::nullopt;
  FreeSpace space{available.QuadPart, kUsualCluster};
  const std::wstring root = VolumeRoot();
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!root.empty() &&
      SystemCall(SystemCallKind::Stat, FALSE,
                 [&] {
                   return GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                            &clusters);
                 }) != FALSE &&
      sectorsPerCluster != 0 && bytesPerSector != 0) {
    space.unit = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  }
  return space;
}

// Windows has no attribute that an administrator, too, cannot pass; the read-only one is the
// entry's.
Protection ProtectionOfDirectory() { return Protection::None; }

bool NamesTakeFileEntries() { return false; }

// NTFS and exFAT make a file's record as it is needed, and FAT counts only its directory's
// entries: no volume tells a count of files left.
std::optional<std::uint64_t> FreeFileEntries() { return std::nullopt; }

// Windows limits no process's file length.
std::optional<std::uint64_t> FileSizeLimit() { return std::nullopt; }

}  // namespace os

}  // namespace quelbra
