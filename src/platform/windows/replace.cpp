#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/error_numbers.h"
#include "platform/file_time.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/windows/win32.h"

namespace quelbra::os {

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

}  // namespace quelbra::os
