#include "platform/console.h"

#include <windows.h>

#include <algorithm>

#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return SystemCall(SystemCallKind::Terminal, FALSE, [&] { return GetConsoleMode(handle, &mode); }) != FALSE;
}

// The console never fails the program: a closed or broken output loses the text only. A
// console takes UTF-16; anything else gets the UTF-8 bytes.
void WriteAll(HANDLE handle, bool console, std::string_view text) {
  constexpr DWORD kMostAtOnce = 16 * 1024;
  if (console) {
    const std::wstring wide = Widen(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD put = 0;
      const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), kMostAtOnce));
      if (SystemCall(SystemCallKind::Terminal, FALSE,
                     [&] { return WriteConsoleW(handle, rest.data(), size, &put, nullptr); }) == FALSE ||
          put == 0) {
        return;
      }
      rest.remove_prefix(put);
    }
    return;
  }
  while (!text.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), kMostAtOnce));
    if (SystemCall(SystemCallKind::Terminal, FALSE,
                   [&] { return WriteFile(handle, text.data(), size, &put, nullptr); }) == FALSE ||
        put == 0) {
      return;
    }
    text.remove_prefix(put);
  }
}

void WriteOut(std::string_view text) { WriteAll(Output(), ConsoleIsTerminal(), text); }

}  // namespace

bool ConsoleIsTerminal() {
  static const bool isConsole = IsConsole(Output());
  return isConsole;
}

void SetTextColor(int foreground, int background) {
  if (!ConsoleIsTerminal()) return;
  // The console's attribute is the palette number itself: foreground low, background high.
  const auto attribute = static_cast<WORD>((foreground & 15) | (background & 15) << 4);
  SystemCall(SystemCallKind::Terminal, FALSE, [&] { return SetConsoleTextAttribute(Output(), attribute); });
}

void PutText(std::string_view text) { WriteOut(ConsoleGlyphs(text)); }

void PutLine(std::string_view text) { WriteOut(ConsoleGlyphs(text) + std::string(kLineEnd)); }

void ShowCursor() {
  if (!ConsoleIsTerminal()) return;
  CONSOLE_CURSOR_INFO cursor{};
  if (SystemCall(SystemCallKind::Terminal, FALSE, [&] { return GetConsoleCursorInfo(Output(), &cursor); }) ==
      FALSE) {
    return;
  }
  cursor.bVisible = TRUE;
  SystemCall(SystemCallKind::Terminal, FALSE, [&] { return SetConsoleCursorInfo(Output(), &cursor); });
}

void PutErrorLine(std::string_view text) {
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  WriteAll(errors, IsConsole(errors), ConsoleGlyphs(text) + std::string(kLineEnd));
}

}  // namespace quelbra
