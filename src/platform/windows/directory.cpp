#include "platform/directory.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/names.h"
#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

constexpr DWORD kHiddenAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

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

// The first file a search may find under this name in any letter case.
std::optional<DirectoryEntry> StoredFile(std::string_view name) {
  const auto lowerName = LowerCase(name);
  for (auto& entry : ListDirectory()) {
    if (entry.kind == EntryKind::File && !entry.hidden && LowerCase(entry.name) == lowerName) return entry;
  }
  return std::nullopt;
}

std::string FirstMatch(std::string_view lowerPattern, bool wildcards) {
  for (const auto& entry : ListDirectory()) {
    if (entry.kind != EntryKind::File || entry.hidden) continue;
    const auto lowerName = LowerCase(entry.name);
    if (wildcards ? MatchesPattern(lowerPattern, lowerName) : lowerName == lowerPattern) return entry.name;
  }
  return {};
}

[[noreturn]] void RaiseWith(DWORD error, FileOperation operation) {
  SetLastError(error);
  RaiseForErrno(operation);
}

}  // namespace

std::vector<DirectoryEntry> ListDirectory() {
  // Only the long names are listed and compared: the 8.3 short names never match, so `*.new`
  // does not find `x.newer`.
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = FullPath("*");
  const HANDLE search = SystemCall(SystemCallKind::ReadDirectory, INVALID_HANDLE_VALUE, [&] {
    return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  });
  std::vector<DirectoryEntry> entries;
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    RaiseForErrno(FileOperation::Search);
  }
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back(EntryOf(found));
    if (SystemCall(SystemCallKind::ReadDirectory, FALSE, [&] { return FindNextFileW(search, &found); }) ==
        FALSE) {
      const DWORD error = GetLastError();
      FindClose(search);
      if (error == ERROR_NO_MORE_FILES) break;
      RaiseWith(error, FileOperation::Search);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return LowerCaseLess(a.name, b.name); });
  return entries;
}

std::string FindFirstMatch(std::string_view pattern) { return FirstMatch(LowerCase(pattern), true); }

std::string FindFile(std::string_view name) { return FirstMatch(LowerCase(name), false); }

bool FileSystemIgnoresLetterCase() { return true; }

void RenameFile(std::string_view oldName, std::string_view newName) {
  const auto from = StoredFile(oldName);
  if (!from) RaiseWith(ERROR_FILE_NOT_FOUND, FileOperation::Rename);
  // Anything under the new name in any letter case, hidden files and directories included,
  // keeps the rename from happening.
  const auto lowerNew = LowerCase(newName);
  for (const auto& entry : ListDirectory()) {
    if (LowerCase(entry.name) == lowerNew) RaiseWith(ERROR_ALREADY_EXISTS, FileOperation::Rename);
  }
  const std::wstring source = FullPath(from->name), target = FullPath(newName);
  // Never MOVEFILE_REPLACE_EXISTING; the write-through stands in for the directory flush.
  if (SystemCall(SystemCallKind::Rename, FALSE, [&] {
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      }) == FALSE) {
    RaiseForErrno(FileOperation::Rename);
  }
}

void RemoveFile(std::string_view name) {
  const auto stored = StoredFile(name);
  if (!stored) RaiseWith(ERROR_FILE_NOT_FOUND, FileOperation::Remove);
  if (stored->readOnly) RaiseWith(ERROR_ACCESS_DENIED, FileOperation::Remove);
  const std::wstring path = FullPath(stored->name);
  if (SystemCall(SystemCallKind::Remove, FALSE, [&] { return DeleteFileW(path.c_str()); }) == FALSE) {
    RaiseForErrno(FileOperation::Remove);
  }
}

// The system has no flush of a directory's entries; renames are written through instead.
void SyncDirectory() {}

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

}  // namespace quelbra
