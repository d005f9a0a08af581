// What the Windows sources of the platform layer share: the conversions between the program's
// UTF-8 names and the system's UTF-16 ones, and the full paths in the `\\?\` form, which reach
// a file even where its name is a device's (con.dat, nul.new). Each source includes windows.h
// itself; the build sets NOMINMAX and WIN32_LEAN_AND_MEAN for it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace quelbra {

// UTF-8 to UTF-16; a byte that is no part of a valid sequence becomes U+FFFD.
[[nodiscard]] std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a unit that is no part of a valid pair becomes U+FFFD.
[[nodiscard]] std::string Narrow(std::wstring_view utf16);

// The system's description of a Windows error code, without its final full stop ("Access is
// denied"), or "Windows error N" where it has none.
[[nodiscard]] std::string SystemErrorText(unsigned long error);

// No sharing restriction of any kind, as on the other systems: another program may read,
// write, rename or delete a file while it is open here (FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, which win32.cpp checks).
inline constexpr unsigned long kShareAll = 0x7;

// The current directory as the system names it (`C:\games\`, `\\server\share\games\`), with the
// trailing backslash that the volume calls want.
[[nodiscard]] std::wstring WideCurrentDirectory();
// The `\\?\` form of a directory's path as the system gives it (`C:\games`, `\\server\share`).
[[nodiscard]] std::wstring LongPathOf(std::wstring_view directory);
// The `\\?\` path of a name in the current directory.
[[nodiscard]] std::wstring FullPath(std::string_view name);

namespace os {
// What a volume with these flags (GetVolumeInformation's) answers every change of a directory on
// it: the error that the run's own change would meet there, or 0.
[[nodiscard]] int VolumeRefusal(unsigned long volumeFlags);
}  // namespace os

// A handle that the platform opened and has not handed on: closed on every path, a raise
// included, with the last error left as it was, so that the failure names its own cause.
class OwnedHandle {
 public:
  enum class Kind { File, Search };  // closed by CloseHandle, or by FindClose
  // `handle` may be INVALID_HANDLE_VALUE, the failed open's result: then there is nothing to close.
  OwnedHandle(void* handle, Kind kind) : handle_(handle), kind_(kind) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle();

  [[nodiscard]] bool Valid() const { return handle_ != Invalid(); }
  [[nodiscard]] void* Get() const { return handle_; }
  // Hands the handle on; it is no longer closed here.
  void* Release() { return std::exchange(handle_, Invalid()); }

 private:
  // INVALID_HANDLE_VALUE.
  static void* Invalid() { return reinterpret_cast<void*>(std::intptr_t{-1}); }

  void* handle_;
  Kind kind_;
};

// Raises where the open handle is no file on a disk, as only such a file is a record file: a
// reparse point (a symbolic link, a junction), a directory, a device or a pipe (75, NotAFile).
void RefuseUnlessAFile(void* file, const std::string& name);

// The identity of the open file (file.h); false, with the system's error set, where it cannot be
// read.
[[nodiscard]] bool ReadIdentity(void* handle, FileIdentity& identity);

// A HANDLE is a pointer to void.
[[nodiscard]] inline void* HandleOf(FileHandle file) { return reinterpret_cast<void*>(file.value); }
[[nodiscard]] inline FileHandle FileHandleOf(void* handle) {
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

}  // namespace quelbra
