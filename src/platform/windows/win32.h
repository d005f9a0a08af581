// What the Windows sources of the platform layer share: the system's header, the conversions
// between the program's UTF-8 names and the system's UTF-16 ones, and the full paths in the
// `\\?\` form, which reach a file even where its name is a device's (con.dat, nul.new).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <string_view>

#include "platform/file.h"

namespace quelbra {

// UTF-8 to UTF-16; a byte that is no part of a valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a unit that is no part of a valid pair becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The `\\?\` form of a directory's path as the system gives it (`C:\games`, `\\server\share`).
std::wstring LongPathOf(std::wstring_view directory);
// The `\\?\` path of a name in the current directory.
std::wstring FullPath(std::string_view name);

inline HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }
inline FileHandle FileHandleOf(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

}  // namespace quelbra
