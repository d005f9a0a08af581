#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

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
