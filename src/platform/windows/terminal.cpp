#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "platform/console.h"
#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

DWORD savedInputMode = 0;
WORD savedAttributes = 0;
std::atomic<bool> rawModeSet{false};
std::atomic<bool> colourUsed{false};
bool keyboardIsTerminal = false;

// Runs on a thread of its own when the console is closed, on Ctrl+Break (and Ctrl+C while
// the input is no console), at log-off and at shut-down; the system's own handler then ends
// the process.
BOOL WINAPI RestoreOnConsoleEvent(DWORD) {
  RestoreTerminal();
  return FALSE;
}

void RestoreAndAbort() {
  RestoreTerminal();
  std::abort();
}

}  // namespace

bool KeyboardIsTerminal() { return keyboardIsTerminal; }

void StartTerminal() {
  std::set_terminate(RestoreAndAbort);
  SetConsoleCtrlHandler(RestoreOnConsoleEvent, TRUE);
  if (ConsoleUsesColour()) {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (SystemCall(SystemCallKind::Terminal, FALSE, [&] {
          return GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen);
        }) != FALSE) {
      savedAttributes = screen.wAttributes;
      colourUsed = true;
    }
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  keyboardIsTerminal = SystemCall(SystemCallKind::Terminal, FALSE,
                                  [&] { return GetConsoleMode(input, &savedInputMode); }) != FALSE;
  if (!keyboardIsTerminal) return;
  // Raw keys: no line editing, no echo, and Ctrl+C an ordinary key. Keys typed ahead stay.
  const DWORD raw =
      savedInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  if (SystemCall(SystemCallKind::Terminal, FALSE, [&] { return SetConsoleMode(input, raw); }) != FALSE) {
    rawModeSet = true;
  }
}

void RestoreTerminal() {
  if (colourUsed.exchange(false)) {
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), savedAttributes);
  }
  RestoreKeyboardMode();
}

void RestoreKeyboardMode() {
  if (rawModeSet.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
}

}  // namespace quelbra
