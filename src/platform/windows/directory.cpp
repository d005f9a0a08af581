#include "platform/directory.h"

#include <windows.h>

#include <cwctype>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/file_time.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

constexpr DWORD kHiddenAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// The unit of a file's length on the disk where the system does not tell its cluster size.
constexpr std::uint64_t kUsualCluster = 4096;

DirectoryEntry EntryOf(const WIN32_FIND_DATAW& found) {
  DirectoryEntry entry;
  entry.name = Narrow(found.cFileName);
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry.kind = EntryKind::Other;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    entry.kind = EntryKind::Directory;
  } else {
    entry.kind = EntryKind::File;
    entry.length = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }
  entry.hidden = (attributes & kHiddenAttributes) != 0;
  entry.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return entry;
}

[[noreturn]] void RaiseWith(DWORD error, FileOperation operation) {
  SetLastError(error);
  RaiseForErrno(operation, {});
}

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

std::vector<DirectoryEntry> ReadDirectory() {
  // Only the long names are listed and compared: the 8.3 short names never match, so `*.new`
  // does not find `x.newer`.
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = FullPath("*");
  // Closed however the listing ends: taking an entry in may run out of memory.
  const OwnedHandle search(SystemCall(SystemCallKind::ReadDirectory, INVALID_HANDLE_VALUE,
                                      [&] {
                                        return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                                FindExSearchNameMatch, nullptr, 0);
                                      }),
                           OwnedHandle::Kind::Search);
  std::vector<DirectoryEntry> entries;
  if (!search.Valid()) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    RaiseForErrno(FileOperation::Search, {});
  }
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back(EntryOf(found));
    if (SystemCall(SystemCallKind::ReadDirectory, FALSE,
                   [&] { return FindNextFileW(search.Get(), &found); }) == FALSE) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      RaiseWith(error, FileOperation::Search);
    }
  }
  return entries;
}

// Windows takes a name in any letter case for one, but for a folder made case-sensitive (for
// Linux programs, with `fsutil file setCaseSensitiveInfo`). A system that cannot tell (before
// Windows 10 1803, wine) has no such folders.
bool IgnoresLetterCase(const std::vector<DirectoryEntry>&) {
  // Not in the headers of every toolchain: FileCaseSensitiveInfo and its flag.
  constexpr auto kFileCaseSensitiveInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
  constexpr ULONG kCaseSensitiveDirectory = 0x1;
  struct {
    ULONG flags;
  } info{};
  const std::wstring path = FullPath("");
  const HANDLE directory = SystemCall(SystemCallKind::Stat, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
  if (directory == INVALID_HANDLE_VALUE) return true;
  const BOOL told = SystemCall(SystemCallKind::Stat, FALSE, [&] {
    return GetFileInformationByHandleEx(directory, kFileCaseSensitiveInfo, &info, sizeof info);
  });
  CloseHandle(directory);
  return told == FALSE || (info.flags & kCaseSensitiveDirectory) == 0;
}

std::string FoldedName(std::string_view name) {
  // Upper case by the system's own table for names (not the linguistic one), which is the one
  // that compares names below: each UTF-16 unit maps to one unit.
  std::wstring wide = Widen(name);
  if (wide.empty()) return {};
  std::wstring upper(wide.size(), L'\0');
  const int length =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                    upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length == static_cast<int>(upper.size())) return Narrow(upper);
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const std::wstring wideA = Widen(a), wideB = Widen(b);
  return CompareStringOrdinal(wideA.c_str(), -1, wideB.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void Rename(const std::string& from, const std::string& to) {
  const std::wstring source = FullPath(from), target = FullPath(to);
  // Never MOVEFILE_REPLACE_EXISTING; the write-through stands in for the directory flush.
  if (SystemCall(SystemCallKind::Rename, FALSE, [&] {
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      }) == FALSE) {
    RaiseForErrno(FileOperation::Rename, from, to);
  }
}

namespace {

HANDLE OpenToInspect(const std::string& name) {
  const std::wstring path = FullPath(name);
  return SystemCall(SystemCallKind::Stat, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
}

// The identity of the file under exactly this name; empty, with the system's error set, where it
// cannot be read.
std::optional<FileIdentity> IdentityUnder(const std::string& name) {
  const HANDLE file = OpenToInspect(name);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FileIdentity identity;
  const bool read = ReadIdentity(file, identity);
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return read ? std::optional(identity) : std::nullopt;
}

bool SameFileAs(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.file == b.file;
}

[[noreturn]] void RaiseReplacedMeanwhile(const std::string& data, const std::string& temporary) {
  SetLastError(ERROR_FILE_EXISTS);
  RaiseForErrnoDoing(FileOperation::Rename, "put " + temporary + " in place of " + data +
                                                ", which another program replaced meanwhile");
}

// After a rename, `to` must hold the file of `moved`: whatever else the rename moved goes back
// under `from`, so that each name holds what it held before, and the replace stops.
void CheckMoved(const std::string& from, const std::string& to, const FileIdentity& moved,
                const std::string& data, const std::string& temporary) {
  const auto held = IdentityUnder(to);
  if (held && SameFileAs(*held, moved)) return;
  const DWORD error = held ? ERROR_FILE_EXISTS : GetLastError();
  const std::wstring source = FullPath(to), target = FullPath(from);
  if (SystemCall(SystemCallKind::Rename, FALSE, [&] {
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      }) == FALSE) {
    RaiseForErrnoDoing(FileOperation::Rename, "rename " + to + " back to " + from + " (" + to +
                                                  " holds the file moved out of " + from + ")");
  }
  if (held) RaiseReplacedMeanwhile(data, temporary);
  SetLastError(error);
  RaiseForErrno(FileOperation::Inspect, to);
}

}  // namespace

// Windows has hard links only on NTFS, and ReplaceFileW needs write access to the file that it
// replaces (and under wine replaces the backup name), so two renames that never replace: the
// next run finds the data name absent beside the complete temporary file and puts it in place.
// Each rename is checked to have moved the file expected, as neither can say what it moved.
FileIdentity IdentityOfName(const std::string& name) {
  const OwnedHandle file(OpenToInspect(name), OwnedHandle::Kind::File);
  if (!file.Valid()) RaiseForErrno(FileOperation::Inspect, name);
  FileIdentity identity;
  if (ReadIdentity(file.Get(), identity)) return identity;
  // A device or a pipe under a file's name (wine lists a FIFO of its host as a file) has no file
  // information: it is refused as the opening of a record file refuses it.
  const DWORD error = GetLastError();
  RefuseUnlessAFile(file.Get(), name);
  SetLastError(error);
  RaiseForErrno(FileOperation::Inspect, name);
}

bool Replace(const std::string& data, const std::string& temporary, const std::string& backup, bool,
             const FileIdentity& expected) {
  if (IdentityOfName(data) != expected) return false;
  const FileIdentity ours = IdentityOfName(temporary);
  Rename(data, backup);
  CheckMoved(data, backup, expected, data, temporary);
  Rename(temporary, data);
  CheckMoved(temporary, data, ours, data, temporary);
  return true;
}

bool Holds(const std::string& name, const FileIdentity& expected) { return IdentityOfName(name) == expected; }

namespace {

std::int64_t Nanoseconds(LARGE_INTEGER time) { return NanosecondsSince1970FromWindows(time.QuadPart); }

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  for (auto [name, information] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    const HANDLE file = OpenToInspect(*name);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL told = SystemCall(SystemCallKind::Stat, FALSE,
                                 [&] { return GetFileInformationByHandle(file, information); });
    CloseHandle(file);
    if (told == FALSE) return false;
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::optional<bool> RegularFileExists(const std::string& name) {
  const std::wstring path = FullPath(name);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (SystemCall(SystemCallKind::Stat, FALSE,
                 [&] { return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data); }) == FALSE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    return std::nullopt;
  }
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::optional<FileTimes> TimesOf(const std::string& name) {
  const HANDLE file = OpenToInspect(name);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILE_BASIC_INFO basic{};
  const BOOL told = SystemCall(SystemCallKind::Stat, FALSE, [&] {
    return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  });
  CloseHandle(file);
  if (told == FALSE) return std::nullopt;
  FileTimes times;
  // No birth time: name tunnelling gives a file made under a name just freed the creation time of
  // the file that had it, and FAT keeps no change time, so neither tells a copy from a rename.
  times.modified = Nanoseconds(basic.LastWriteTime);
  times.statusChanged = Nanoseconds(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime : basic.LastWriteTime);
  return times;
}

void Remove(const std::string& name, Removing removing) {
  const std::wstring path = FullPath(name);
  if (removing == Removing::Copy) {
    const DWORD attributes = SystemCall(SystemCallKind::Stat, INVALID_FILE_ATTRIBUTES,
                                        [&] { return GetFileAttributesW(path.c_str()); });
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SystemCall(SystemCallKind::Chmod, FALSE, [&] {
          return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }) == FALSE) {
      RaiseForErrno(FileOperation::Remove, name);
    }
  }
  if (SystemCall(SystemCallKind::Remove, FALSE, [&] { return DeleteFileW(path.c_str()); }) == FALSE) {
    RaiseForErrno(FileOperation::Remove, name);
  }
}

// The system has no flush of a directory's entries; renames are written through instead.
void SyncDirectory() {}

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

namespace {

// A name for the lock's mutex: the directory's full path, lower-cased, as one object name
// (which may hold no backslash). The final path is taken where the system gives it, so that a
// short name or a second drive letter for the same folder meets the same lock.
std::wstring LockName() {
  std::wstring path = FullPath("");
  const HANDLE directory = SystemCall(SystemCallKind::Lock, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
  if (directory != INVALID_HANDLE_VALUE) {
    std::vector<wchar_t> final(32768);
    const DWORD length = SystemCall(SystemCallKind::Lock, DWORD{0}, [&] {
      return GetFinalPathNameByHandleW(directory, final.data(), static_cast<DWORD>(final.size()),
                                       FILE_NAME_NORMALIZED);
    });
    if (length > 0 && length < final.size()) path.assign(final.data(), length);
    CloseHandle(directory);
  }
  for (auto& c : path) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  // Object names are kept well below the system's limit; a longer path is hashed.
  constexpr std::size_t kLongestName = 200;
  if (path.size() > kLongestName) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : path) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    path = L"hash-" + std::to_wstring(hash);
  }
  return L"Local\\quelbra-directory-" + path;
}

}  // namespace

DirectoryLock LockDirectory() {
  const std::wstring name = LockName();
  // The mutex lives as long as a handle to it does: this run's handle is kept until the process
  // ends, so a second run finds the name taken.
  const HANDLE mutex = SystemCall(SystemCallKind::Lock, HANDLE{nullptr},
                                  [&] { return CreateMutexW(nullptr, TRUE, name.c_str()); });
  if (mutex == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return DirectoryLock::HeldByAnother;
  }
  return DirectoryLock::Held;
}

DirectoryLock TestDirectoryLock() {
  // The mutex exists exactly while a run holds it: opening it, never creating it, tells.
  const std::wstring name = LockName();
  const HANDLE mutex = SystemCall(SystemCallKind::Lock, HANDLE{nullptr},
                                  [&] { return OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()); });
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return DirectoryLock::HeldByAnother;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return DirectoryLock::Held;
  return error == ERROR_ACCESS_DENIED ? DirectoryLock::HeldByAnother : DirectoryLock::Unsupported;
}

void PauseBeforeLockingAgain(int milliseconds) {
  SystemCall(SystemCallKind::Lock, 0, [&] {
    Sleep(static_cast<DWORD>(milliseconds));
    return 0;
  });
}

}  // namespace quelbra
