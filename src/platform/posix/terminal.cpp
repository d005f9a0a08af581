#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "platform/console.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

termios savedMode{};
std::atomic<bool> rawModeSet{false};
std::atomic<bool> colourUsed{false};
bool keyboardIsTerminal = false;

constexpr int kRestoringSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The restoring signals held back while the mode and the flag that records it change, so that a
// signal can never find the terminal raw with the flag not yet set (or the other way round).
class RestoringSignalsBlocked {
 public:
  RestoringSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signalNumber : kRestoringSignals) sigaddset(&blocked, signalNumber);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~RestoringSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  RestoringSignalsBlocked(const RestoringSignalsBlocked&) = delete;
  RestoringSignalsBlocked& operator=(const RestoringSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void RestoreAndResignal(int signalNumber) {
  RestoreTerminal();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void RestoreAndAbort() {
  RestoreTerminal();
  std::abort();
}

}  // namespace

bool KeyboardIsTerminal() { return keyboardIsTerminal; }

void StartTerminal() {
  // A reader that went away must not kill the run halfway through a file, nor a file-size limit:
  // the write then fails, and the run ends through the error trap.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::set_terminate(RestoreAndAbort);
  for (const int signalNumber : kRestoringSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    // What the caller ignored stays ignored (nohup, a background job of sh).
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RestoreAndResignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kRestoringSignals) sigaddset(&action.sa_mask, other);
    sigaction(signalNumber, &action, nullptr);
  }
  colourUsed = ConsoleUsesColour();
  keyboardIsTerminal = isatty(STDIN_FILENO) == 1;
  if (!keyboardIsTerminal) return;
  if (SystemCall(SystemCallKind::Terminal, [] { return tcgetattr(STDIN_FILENO, &savedMode); }) != 0) {
    keyboardIsTerminal = false;
    return;
  }
  termios raw = savedMode;
  // Raw input only: output processing stays on so that a line end still returns the carriage.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead stay to answer the questions.
  const RestoringSignalsBlocked blocked;
  if (SystemCall(SystemCallKind::Terminal, [&] { return tcsetattr(STDIN_FILENO, TCSANOW, &raw); }) == 0) {
    rawModeSet = true;
  }
}

void RestoreTerminal() {
  if (colourUsed.exchange(false)) {
    static constexpr char kReset[] = "\x1b[0m";
    [[maybe_unused]] const auto ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  }
  RestoreKeyboardMode();
}

void RestoreKeyboardMode() {
  const RestoringSignalsBlocked blocked;
  if (rawModeSet.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    rawModeSet = false;
  }
}

}  // namespace quelbra
