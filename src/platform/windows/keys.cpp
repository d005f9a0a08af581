#include "platform/keys.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <deque>

#include "platform/end_run.h"
#include "platform/system_call.h"
#include "platform/terminal.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

// Code page 437 from 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCodePage437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The console's scan codes are the DOS ones but for F11 and F12, which DOS reports as 0x85, 0x86.
constexpr unsigned kScanF11 = 0x57, kScanF12 = 0x58;
constexpr unsigned kDosF11 = 0x85, kDosF12 = 0x86;

constexpr std::array<unsigned, 6> kModifierKeys = {VK_SHIFT,   VK_CONTROL, VK_MENU,
                                                   VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

// Keys read but not yet handed out.
std::deque<std::string> pending;
bool inputEnded = false;

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }

// Takes every event waiting in the console's input, or blocks for one when `wait`.
void ReadConsoleKeys(bool wait) {
  DWORD waiting = 0;
  if (!wait && (SystemCall(SystemCallKind::Terminal, FALSE,
                           [&] { return GetNumberOfConsoleInputEvents(Input(), &waiting); }) == FALSE ||
                waiting == 0)) {
    return;
  }
  std::array<INPUT_RECORD, 64> events{};
  DWORD got = 0;
  if (SystemCall(SystemCallKind::Terminal, FALSE, [&] {
        return ReadConsoleInputW(Input(), events.data(), static_cast<DWORD>(events.size()), &got);
      }) == FALSE) {
    inputEnded = true;
    return;
  }
  for (DWORD i = 0; i < got; ++i) {
    if (events[i].EventType != KEY_EVENT || !events[i].Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
    const std::string text = KeyTextOf(key.uChar.UnicodeChar, key.wVirtualKeyCode, key.wVirtualScanCode);
    if (text.empty()) continue;
    for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) pending.push_back(text);
  }
}

// One byte of redirected input; without `wait`, only when one is there to take at once.
void ReadRedirectedByte(bool wait) {
  if (!wait && GetFileType(Input()) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (SystemCall(SystemCallKind::Terminal, FALSE, [&] {
          return PeekNamedPipe(Input(), nullptr, 0, nullptr, &available, nullptr);
        }) == FALSE) {
      if (GetLastError() == ERROR_BROKEN_PIPE) inputEnded = true;
      return;
    }
    if (available == 0) return;
  }
  char byte = 0;
  DWORD got = 0;
  if (SystemCall(SystemCallKind::Terminal, FALSE,
                 [&] { return ReadFile(Input(), &byte, 1, &got, nullptr); }) == FALSE ||
      got == 0) {
    inputEnded = true;
    return;
  }
  pending.emplace_back(1, byte);
}

void ReadInput(bool wait) {
  if (inputEnded) return;
  if (KeyboardIsTerminal()) {
    ReadConsoleKeys(wait);
  } else {
    ReadRedirectedByte(wait);
  }
}

}  // namespace

std::string KeyTextOf(wchar_t character, unsigned virtualKey, unsigned scanCode) {
  const auto code = static_cast<char16_t>(character);
  if (code != 0) {
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    const auto* place = std::find(kCodePage437High.begin(), kCodePage437High.end(), code);
    if (place == kCodePage437High.end()) return "?";
    return std::string(1, static_cast<char>(0x80 + (place - kCodePage437High.begin())));
  }
  if (std::find(kModifierKeys.begin(), kModifierKeys.end(), virtualKey) != kModifierKeys.end()) return {};
  const unsigned dosCode = scanCode == kScanF11 ? kDosF11 : scanCode == kScanF12 ? kDosF12 : scanCode & 0xFF;
  return std::string(1, '\0') + static_cast<char>(dosCode);
}

std::string PollKey() {
  if (pending.empty()) ReadInput(false);
  if (pending.empty()) {
    if (inputEnded) EndRun(0);
    return {};
  }
  std::string key = std::move(pending.front());
  pending.pop_front();
  return key;
}

void WaitForKeyboard() {
  // Blocks in the system: in the console's input, or in the read of a pipe or file.
  while (pending.empty() && !inputEnded) ReadInput(true);
}

}  // namespace quelbra
