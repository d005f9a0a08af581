#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>

#include "platform/error_numbers.h"
#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

std::vector<std::string> ProgramArguments(int, char**) {
  // The narrow arguments are in the code page of the moment; the wide command line is exact.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::optional<EnterFailure> EnterDirectory(std::string_view path) {
  const std::wstring wide = Widen(path);
  if (SystemCall(SystemCallKind::ReadDirectory, FALSE, [&] { return SetCurrentDirectoryW(wide.c_str()); }) !=
      FALSE) {
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  return EnterFailure{SystemErrorText(error), CauseOf(static_cast<int>(error))};
}

std::optional<std::string> CurrentDirectory() {
  const DWORD size =
      SystemCall(SystemCallKind::ReadDirectory, DWORD{0}, [] { return GetCurrentDirectoryW(0, nullptr); });
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  const DWORD length = SystemCall(SystemCallKind::ReadDirectory, DWORD{0},
                                  [&] { return GetCurrentDirectoryW(size, path.data()); });
  if (length == 0 || length >= size) return std::nullopt;
  path.resize(length);
  return Narrow(path);
}

void SecureStandardStreams() {
  // A program started without one of its standard handles gets the null device there, so that
  // nothing the program opens later is taken for it.
  constexpr std::array<DWORD, 3> kStreams = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD stream : kStreams) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream, null);
  }
}

}  // namespace quelbra
