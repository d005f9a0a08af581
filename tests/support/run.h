// Runs a program in a directory with given keys and captures what it shows.
//
// Through pipes, the keys are the whole standard input (closed after them unless told
// otherwise) and standard output is captured. Under a pseudo-terminal, the program has the
// terminal as its controlling terminal for input, output and errors; the keys are typed as soon
// as the program has put the terminal in raw mode (or, with typeAhead, before it starts), and
// everything the terminal receives until the program ends is captured. A hard time-out kills
// the program (its whole process group), so no test hangs.
#pragma once

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/screen.h"

namespace quelbra::test {

enum class Console { Pipe, Terminal };

struct RunOptions {
  std::string binary;                  // absolute path of the program
  std::vector<std::string> arguments;  // after the program's name (quelbra itself takes none)
  Console console = Console::Pipe;
  std::string keys;
  // Pipe: close standard input after the keys, so that a wait meets the end of input.
  bool closeInput = true;
  // Terminal: type the keys before the program starts, while the terminal is still in its
  // line mode (with echo turned off, so the keys do not show).
  bool typeAhead = false;
  // Kill the program as soon as its output contains this text (for a run that would wait).
  std::string killWhenOutputContains;
  // Command to run the program under; the binary's path and the arguments follow it (with
  // `sh -c '...'` the binary's path becomes $0).
  std::vector<std::string> wrapper;
  // "NAME=value", added to or replacing the inherited ones; "NAME" alone removes it. Under a
  // terminal, TERM is xterm and NO_COLOR unset unless these say otherwise.
  std::vector<std::string> environment;
  // Line ends are CR LF (the Windows build): the output and the errors are given with LF line
  // ends, and a bare LF is noted.
  bool crLineEnds = false;
  std::chrono::milliseconds timeout{10'000};
};

struct RunResult {
  int exitStatus = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;       // the signal that ended it, or 0
  bool timedOut = false;
  bool killed = false;        // killed because the output contained killWhenOutputContains
  std::string output;         // raw bytes of standard output (terminal: all that reached the terminal)
  std::string errors;         // standard error (pipe only; under a terminal it is part of output)
  bool bareLineEnds = false;  // crLineEnds: some line ended in LF alone
  std::string unreadInput;    // pipe: the keys that the program left unread
  Screen screen;              // output parsed into coloured lines
  std::optional<termios> modeBefore;  // terminal: the mode before the program started
  std::optional<termios> modeAfter;   // terminal: the mode when it had ended

  // Status, signal and the raw output, for failure messages.
  std::string Describe() const;
};

RunResult RunProgram(const std::filesystem::path& directory, const RunOptions& options);

// Whether two terminal modes agree in their input, output, control and local flags and their
// control characters.
bool SameTerminalMode(const termios& a, const termios& b);

}  // namespace quelbra::test
