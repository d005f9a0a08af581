#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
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

[[noreturn]] void RaiseWith(DWORD error, FileOperation operation) {
  SetLastError(error);
  RaiseForErrno(operation, {});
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

}  // namespace os

}  // namespace quelbra
