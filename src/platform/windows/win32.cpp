/*
 * Gives the other Windows code its name conversions, absolute paths, system error texts and checks
 * on open handles. FullPath asks for the current directory on each call, so a name follows the
 * process when it changes directory. ReadIdentity leaves its failure in the thread's last-error
 * value, which the destructor of OwnedHandle preserves, while RefuseUnlessAFile raises the error
 * itself.
 */
#include "platform/windows/win32.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/utf8.h"

// Callers pass kShareAll straight to CreateFileW, so the build stops if it differs from the
// system's flags.
static_assert(quelbra::kShareAll == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));

namespace quelbra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::wstring& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<wchar_t>(code);
  } else {
    // The highest code, U+10FFFF, leaves 0xFFFFF here and becomes DBFF DFFF, so both halves stay
    // within their surrogate ranges.
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | (code >> 10));
    out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
  }
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [code, length] = DecodeUtf8(utf8, at);
    // A length of 0 is taken as an undecodable byte: it becomes U+FFFD and is stepped over singly,
    // as adding 0 would keep the loop in place for ever.
    AppendUtf16(wide, length == 0 ? kReplacement : code);
    at += length == 0 ? 1 : length;
  }
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  std::string narrow;
  narrow.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    const char32_t unit = static_cast<char16_t>(utf16[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < utf16.size()) {
      const char32_t low = static_cast<char16_t>(utf16[at + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(narrow, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++at;
        continue;
      }
    }
    // A surrogate that reaches this line has no partner, and UTF-8 has no form for it.
    AppendUtf8(narrow, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return narrow;
}

std::wstring LongPathOf(std::wstring_view directory) {
  std::wstring path;
  if (directory.starts_with(L"\\\\?\\")) {
    // Already in the long form; a second prefix would spoil it.
    path = directory;
  } else if (directory.starts_with(L"\\\\")) {
    path = L"\\\\?\\UNC\\" + std::wstring(directory.substr(2));
  } else {
    path = L"\\\\?\\" + std::wstring(directory);
  }
  if (!path.ends_with(L'\\')) path += L'\\';
  return path;
}

std::wstring WideCurrentDirectory() {
  std::vector<wchar_t> directory(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length < directory.size()) {
      std::wstring path(directory.data(), length);
      // A drive's root, `C:\`, comes with its backslash, other directories without.
      if (!path.ends_with(L'\\')) path += L'\\';
      return path;
    }
    directory.resize(length + 1);
  }
}

// The system takes a path with the `\\?\` prefix literally, so `..` or a forward slash in the name
// is not resolved. An empty name gives the directory itself, ending in a backslash.
std::wstring FullPath(std::string_view name) { return LongPathOf(WideCurrentDirectory()) + Widen(name); }

std::string SystemErrorText(unsigned long error) {
  std::array<wchar_t, 512> text{};
  // Inserts are ignored because some messages hold placeholders such as `%1`, for which there are
  // no arguments here.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text.data(), static_cast<DWORD>(text.size()), nullptr);
  // Trims the end so that the text can stand inside a longer sentence: "Access is denied." and its
  // line break become "Access is denied".
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    --length;
  }
  if (length == 0) return "Windows error " + std::to_string(error);
  return Narrow(std::wstring_view(text.data(), length));
}

OwnedHandle::~OwnedHandle() {
  if (!Valid()) return;
  // Closing may change the last error, which a caller may still want to read after the handle goes
  // out of scope.
  const DWORD error = GetLastError();
  // A search handle comes from FindFirstFileExW and must go to FindClose, not CloseHandle.
  if (kind_ == Kind::Search) {
    FindClose(handle_);
  } else {
    CloseHandle(handle_);
  }
  SetLastError(error);
}

// Only a file on a disk is a record file: not a reparse point (a symbolic link, a junction), a
// directory, a device or a pipe.
void RefuseUnlessAFile(void* file, const std::string& name) {
  const DWORD type = SystemCall(SystemCallKind::Stat, DWORD{FILE_TYPE_UNKNOWN}, [&] {
    // FILE_TYPE_UNKNOWN is also a valid answer, so only the last error tells a failure, and one
    // left from an earlier call must be cleared first.
    SetLastError(NO_ERROR);
    return GetFileType(file);
  });
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) RaiseForErrno(FileOperation::Inspect, name);
  // A pipe or a device has no file information to give.
  BY_HANDLE_FILE_INFORMATION information{};
  if (type == FILE_TYPE_DISK && SystemCall(SystemCallKind::Stat, FALSE, [&] {
                                  return GetFileInformationByHandle(file, &information);
                                }) == FALSE) {
    RaiseForErrno(FileOperation::Inspect, name);
  }
  // For anything but a disk file the attributes are still zero, so the type alone must refuse it.
  if (type != FILE_TYPE_DISK ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    Raise({ErrorNumber::PathFileAccessError, CannotText(FileOperation::Open, name) + ": not a regular file",
           ErrorCause::NotAFile, FileOperation::Open, name});
  }
}

// On failure `identity` is left as it was.
bool ReadIdentity(void* handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (SystemCall(SystemCallKind::Stat, FALSE,
                 [&] { return GetFileInformationByHandle(handle, &information); }) == FALSE) {
    return false;
  }
  // Widened before the shift, as a DWORD cannot be shifted by 32: high 1 and low 5 give
  // 4294967301.
  const auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = wide(information.nFileIndexHigh, information.nFileIndexLow);
  identity.length = wide(information.nFileSizeHigh, information.nFileSizeLow);
  // Kept in the system's own unit, 100 nanoseconds counted from 1601, not converted to 1970.
  identity.written = static_cast<std::int64_t>(
      wide(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
  return true;
}

namespace os {

// Returns 0 when the flags give no reason to refuse a change.
int VolumeRefusal(unsigned long volumeFlags) {
  return (volumeFlags & FILE_READ_ONLY_VOLUME) != 0 ? static_cast<int>(ERROR_WRITE_PROTECT) : 0;
}

}  // namespace os

}  // namespace quelbra
