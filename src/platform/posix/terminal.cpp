#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/console_colour.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

termios savedMode{};
termios rawMode{};
std::atomic<bool> rawModeSet{false};
// Raw mode is the run's own until its end: a stop gives the terminal back, a continue takes it
// again.
std::atomic<bool> rawModeWanted{false};
std::atomic<bool> colourUsed{false};
// The colours were given back for a stop and are to be set again when the run goes on.
std::atomic<bool> colourGivenBack{false};
bool keyboardIsTerminal = false;

// Signals whose default action ends the process: the terminal is given back first, and a line
// on standard error says what ended the run. User and timer signals too, since a caller may send
// them to stop a run.
struct RestoringSignal {
  int number;
  std::string_view stopLine;
};
constexpr RestoringSignal kRestoringSignals[] = {
    {SIGTERM, "quelbra: stopped by SIGTERM; run Quelbra again\n"},
    {SIGHUP, "quelbra: stopped by SIGHUP; run Quelbra again\n"},
    {SIGINT, "quelbra: stopped by SIGINT; run Quelbra again\n"},
    {SIGQUIT, "quelbra: stopped by SIGQUIT; run Quelbra again\n"},
    {SIGUSR1, "quelbra: stopped by SIGUSR1; run Quelbra again\n"},
    {SIGUSR2, "quelbra: stopped by SIGUSR2; run Quelbra again\n"},
    {SIGALRM, "quelbra: stopped by SIGALRM; run Quelbra again\n"},
    {SIGVTALRM, "quelbra: stopped by SIGVTALRM; run Quelbra again\n"},
    {SIGPROF, "quelbra: stopped by SIGPROF; run Quelbra again\n"},
};
// One stop is told, though another signal may come in before the first one ends the process.
std::atomic<bool> stopTold{false};
// A stop from outside (kill -TSTP) gives the terminal back too, and continuing takes it again.
// Ctrl+Z is an ordinary key in raw mode, so only a stop sent from elsewhere lands here.
constexpr int kJobControlSignals[] = {SIGTSTP, SIGCONT};

void AddHandledSignals(sigset_t& set) {
  for (const RestoringSignal& restoring : kRestoringSignals) sigaddset(&set, restoring.number);
  for (const int signalNumber : kJobControlSignals) sigaddset(&set, signalNumber);
}

// The handled signals held back while the mode and the flags that record it change, so that a
// signal can never find the terminal raw with the flag not yet set (or the other way round).
class HandledSignalsBlocked {
 public:
  HandledSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    AddHandledSignals(blocked);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~HandledSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
  HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void WriteColourReset() {
  static constexpr char kReset[] = "\x1b[0m";
  [[maybe_unused]] const auto ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
}

void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  AddHandledSignals(action.sa_mask);
  // The run's reads and writes go on after a stop and a continue.
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

void RestoreAndResignal(int signalNumber) {
  RestoreTerminal();
  if (!stopTold.exchange(true)) {
    EndOpenLine();
    for (const RestoringSignal& restoring : kRestoringSignals) {
      if (restoring.number != signalNumber) continue;
      [[maybe_unused]] const auto ignored =
          write(STDERR_FILENO, restoring.stopLine.data(), restoring.stopLine.size());
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Takes the terminal again after a stop: raw mode if the run had it, and its colour. A run
// continued in the background (bg) leaves the terminal to the shell until it is continued in the
// foreground; raw mode set from the background would stop it again at once.
void TakeTerminalBack() {
  const int terminal = keyboardIsTerminal ? STDIN_FILENO : STDOUT_FILENO;
  if (tcgetpgrp(terminal) != getpgrp()) return;
  if (rawModeWanted.load() && tcsetattr(STDIN_FILENO, TCSANOW, &rawMode) == 0) rawModeSet = true;
  if (colourGivenBack.exchange(false) && colourUsed.load()) RewriteColourInForce();
}

void ResumeAfterContinue(int) {
  const int savedErrno = errno;
  TakeTerminalBack();
  errno = savedErrno;
}

void StopAfterGivingTerminalBack(int) {
  const int savedErrno = errno;
  if (colourUsed.load() && !colourGivenBack.exchange(true)) WriteColourReset();
  if (rawModeSet.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  // The stop itself is the default action's, taken here; the process sleeps in raise until it is
  // continued. In an orphaned process group the system discards it and raise returns at once.
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  Handle(SIGTSTP, StopAfterGivingTerminalBack);
  TakeTerminalBack();
  errno = savedErrno;
}

void RestoreAndAbort() {
  RestoreTerminal();
  std::abort();
}

// Whether the caller left the signal ignored (nohup, a background job of sh): it stays so.
bool IgnoredByCaller(int signalNumber) {
  struct sigaction previous {};
  sigaction(signalNumber, nullptr, &previous);
  return previous.sa_handler == SIG_IGN;
}

}  // namespace

bool KeyboardIsTerminal() { return keyboardIsTerminal; }

void StartTerminal() {
  // A reader that went away must not kill the run halfway through a file, nor a file-size limit:
  // the write then fails, and the run ends through the error trap.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::set_terminate(RestoreAndAbort);
  for (const RestoringSignal& restoring : kRestoringSignals) {
    if (!IgnoredByCaller(restoring.number)) Handle(restoring.number, RestoreAndResignal);
  }
  if (!IgnoredByCaller(SIGTSTP)) Handle(SIGTSTP, StopAfterGivingTerminalBack);
  Handle(SIGCONT, ResumeAfterContinue);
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
  const HandledSignalsBlocked blocked;
  rawMode = raw;
  if (SystemCall(SystemCallKind::Terminal, [&] { return tcsetattr(STDIN_FILENO, TCSANOW, &raw); }) == 0) {
    rawModeSet = true;
    rawModeWanted = true;
  }
}

void RestoreTerminal() {
  if (colourUsed.exchange(false)) WriteColourReset();
  RestoreKeyboardMode();
}

void RestoreKeyboardMode() {
  const HandledSignalsBlocked blocked;
  rawModeWanted = false;
  if (rawModeSet.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    rawModeSet = false;
  }
}

}  // namespace quelbra
