#include "platform/keys.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <deque>

#include "platform/code_page.h"
#include "platform/system_call.h"
#include "platform/terminal.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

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
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      if (CodePage437(static_cast<unsigned char>(byte)) == code)
        return std::string(1, static_cast<char>(byte));
    }
    return "?";
  }
  if (std::find(kModifierKeys.begin(), kModifierKeys.end(), virtualKey) != kModifierKeys.end()) return {};
  const unsigned dosCode = scanCode == kScanF11 ? kDosF11 : scanCode == kScanF12 ? kDosF12 : scanCode & 0xFF;
  return std::string(1, '\0') + static_cast<char>(dosCode);
}

std::string PollKey() {
  if (pending.empty()) ReadInput(false);
  if (pending.empty()) return {};
  std::string key = std::move(pending.front());
  pending.pop_front();
  return key;
}

bool InputEnded() { return inputEnded && pending.empty(); }

void WaitForKeyboard() {
  // Blocks in the system: in the console's input, or in the read of a pipe or file.
  while (pending.empty() && !inputEnded) ReadInput(true);
}

}  // namespace quelbra
