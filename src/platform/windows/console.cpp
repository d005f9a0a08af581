#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Whether standard output is data, which the console leaves alone.
std::atomic<bool> consoleMuted{false};

// The first failure of a write to standard output (a Windows error code), or 0.
std::atomic<DWORD> lostOutputError{0};

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return SystemCall(SystemCallKind::Terminal, FALSE, [&] { return GetConsoleMode(handle, &mode); }) != FALSE;
}

// A console takes UTF-16; anything else gets the UTF-8 bytes. Gives false when a write failed.
bool Write(HANDLE handle, bool console, std::string_view text) {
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
        return false;
      }
      rest.remove_prefix(put);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), kMostAtOnce));
    if (SystemCall(SystemCallKind::Terminal, FALSE,
                   [&] { return WriteFile(handle, text.data(), size, &put, nullptr); }) == FALSE ||
        put == 0) {
      return false;
    }
    text.remove_prefix(put);
  }
  return true;
}

// The console never fails the program: a closed or broken output loses the text, and the end of
// the run reports the first loss.
void WriteOut(std::string_view text) {
  if (Write(Output(), ConsoleIsTerminal(), text)) return;
  const DWORD error = GetLastError();
  DWORD expected = 0;
  lostOutputError.compare_exchange_strong(expected, error != 0 ? error : ERROR_WRITE_FAULT);
}

}  // namespace

bool ConsoleIsTerminal() {
  static const bool isConsole = IsConsole(Output());
  return isConsole;
}

bool ConsoleUsesColour() {
  // The console has no TERM: only NO_COLOR set to a value turns its colours off (the size asked
  // for counts the terminating zero).
  static const bool colours =
      ConsoleIsTerminal() && SystemCall(SystemCallKind::Terminal, DWORD{0},
                                        [] { return GetEnvironmentVariableW(L"NO_COLOR", nullptr, 0); }) <= 1;
  return colours && !consoleMuted.load();
}

void MuteConsole() { consoleMuted = true; }

void PutDataLine(std::string_view text) { WriteOut(std::string(text) + std::string(kLineEnd)); }

void SetTextColor(Colour foreground, Colour background) {
  if (!ConsoleUsesColour()) return;
  // The console's attribute is the palette number itself: foreground low, background high.
  const auto palette = [](Colour colour) { return static_cast<int>(colour) & 15; };
  const auto attribute = static_cast<WORD>(palette(foreground) | palette(background) << 4);
  SystemCall(SystemCallKind::Terminal, FALSE, [&] { return SetConsoleTextAttribute(Output(), attribute); });
}

void PutText(std::string_view text) {
  if (!consoleMuted.load()) WriteOut(ConsoleGlyphs(text));
}

void PutLine(std::string_view text) {
  if (!consoleMuted.load()) WriteOut(ConsoleGlyphs(text) + std::string(kLineEnd));
}

void ShowCursor() {
  if (!ConsoleIsTerminal() || consoleMuted.load()) return;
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
  Write(errors, IsConsole(errors), ConsoleGlyphs(text) + std::string(kLineEnd));
}

bool OutputLost() { return lostOutputError.load() != 0; }

std::string LostOutputReason() {
  const DWORD error = lostOutputError.load();
  // ERROR_NO_DATA: "The pipe is being closed", a write after the reader has gone.
  return error == 0 || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? std::string()
                                                                            : SystemErrorText(error);
}

}  // namespace quelbra
