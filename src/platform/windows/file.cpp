#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/error_numbers.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/windows/win32.h"

namespace quelbra::os {

namespace {

// The attributes that a new data file takes over from the file it replaces.
constexpr DWORD kInheritedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// At most this much in one read or write call.
constexpr std::size_t kMostAtOnce = 1 << 30;

// A link or other reparse point is opened itself, never followed; the backup semantics let a
// directory be opened too, only so that it is refused as one.
HANDLE OpenPath(const std::wstring& path, DWORD access) {
  return SystemCall(SystemCallKind::Open, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

OpenedFile OpenExisting(const std::string& name, bool readOnly) {
  const std::wstring path = FullPath(name);
  HANDLE handle = OpenPath(path, readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE && !readOnly && GetLastError() == ERROR_ACCESS_DENIED) {
    readOnly = true;
    handle = OpenPath(path, GENERIC_READ);
  }
  if (handle == INVALID_HANDLE_VALUE) RaiseForErrno(FileOperation::Open, name);
  OwnedHandle file(handle, OwnedHandle::Kind::File);
  RefuseUnlessAFile(file.Get(), name);
  return OpenedFile{FileHandleOf(file.Release()), readOnly};
}

bool HeldByAnother(const std::string& name) {
  // A handle that shares nothing is refused while any other handle is open. Antivirus scanners
  // and indexers hold a file for a moment, so only a refusal that lasts is another program's.
  constexpr int kTries = 5;
  constexpr DWORD kPauseMilliseconds = 120;
  const std::wstring path = FullPath(name);
  for (int attempt = 1;; ++attempt) {
    const HANDLE file = SystemCall(SystemCallKind::Probe, INVALID_HANDLE_VALUE, [&] {
      return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
    });
    if (file != INVALID_HANDLE_VALUE) {
      const BOOL closed = CloseHandle(file);
      SystemCall(SystemCallKind::Probe, FALSE, [&] { return closed; });
      return false;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (attempt == kTries) return true;
    Sleep(kPauseMilliseconds);
  }
}

Created Create(const std::string& name, std::optional<FileHandle> like) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (like) {
    BY_HANDLE_FILE_INFORMATION model{};
    if (SystemCall(SystemCallKind::Stat, FALSE,
                   [&] { return GetFileInformationByHandle(HandleOf(*like), &model); }) == FALSE) {
      RaiseForErrno(FileOperation::Inspect, NameOfOpenFile(*like));
    }
    if ((model.dwFileAttributes & kInheritedAttributes) != 0)
      attributes = model.dwFileAttributes & kInheritedAttributes;
  }
  const std::wstring path = FullPath(name);
  // CREATE_NEW: never an existing file, whatever its name's letter case.
  const HANDLE handle = SystemCall(SystemCallKind::Create, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, attributes,
                       nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) RaiseForErrno(FileOperation::Create, name);
  // A file's owner is whoever creates it, and its rights come from the folder: nothing to hand on.
  return Created{FileHandleOf(handle)};
}

bool OwnerWouldBeRefused(const std::string&) { return false; }

std::string RunnerName() {
  wchar_t name[257]{};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (SystemCall(SystemCallKind::Stat, FALSE, [&] { return GetUserNameW(name, &size); }) == FALSE) {
    return "the current user";
  }
  return Narrow(name);
}

std::uint64_t Length(FileHandle file) {
  LARGE_INTEGER length{};
  if (SystemCall(SystemCallKind::Stat, FALSE, [&] { return GetFileSizeEx(HandleOf(file), &length); }) ==
      FALSE) {
    RaiseForErrno(FileOperation::Inspect, NameOfOpenFile(file));
  }
  return static_cast<std::uint64_t>(length.QuadPart);
}

FileIdentity Identity(FileHandle file) {
  FileIdentity identity;
  if (!ReadIdentity(HandleOf(file), identity)) RaiseForErrno(FileOperation::Inspect, NameOfOpenFile(file));
  return identity;
}

std::size_t ReadAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED position = At(offset + done);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min(buffer.size() - done, kMostAtOnce));
    if (SystemCall(SystemCallKind::Read, FALSE, [&] {
          return ReadFile(HandleOf(file), buffer.data() + done, size, &got, &position);
        }) == FALSE) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      RaiseForErrno(FileOperation::Read, NameOfOpenFile(file));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void WriteAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED position = At(offset + done);
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size() - done, kMostAtOnce));
    if (SystemCall(SystemCallKind::Write, FALSE, [&] {
          return WriteFile(HandleOf(file), bytes.data() + done, size, &put, &position);
        }) == FALSE) {
      RaiseForErrno(FileOperation::Write, NameOfOpenFile(file));
    }
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      RaiseForErrno(FileOperation::Write, NameOfOpenFile(file));
    }
    done += put;
  }
}

// Windows has no hint to start writing a range back; the closing flush does it all.
void StartWriteBack(FileHandle, std::uint64_t, std::uint64_t) {}

void Sync(FileHandle file) {
  if (SystemCall(SystemCallKind::Sync, FALSE, [&] { return FlushFileBuffers(HandleOf(file)); }) == FALSE) {
    RaiseForErrnoDoing(FileOperation::Write, "flush " + NameOfOpenFile(file) + " to the disk");
  }
}

void Close(FileHandle file) {
  // The handle is released whatever the close reports, so the call is made before the seam can
  // turn its result into a failure.
  const BOOL closed = CloseHandle(HandleOf(file));
  if (SystemCall(SystemCallKind::Close, FALSE, [&] { return closed; }) == FALSE) {
    RaiseForErrnoDoing(FileOperation::Write, "close " + NameOfOpenFile(file));
  }
}

void Abandon(FileHandle file) { CloseHandle(HandleOf(file)); }

}  // namespace quelbra::os
