// The process around the run: its arguments, its current directory and its standard streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_time_error.h"

namespace quelbra {

// The command line as UTF-8 texts, the program's name first (on Windows taken from the wide
// command line, whatever the code page).
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

// Why a directory could not be entered: the system's description ("No such file or directory")
// and its cause.
struct EnterFailure {
  std::string reason;
  ErrorCause cause = ErrorCause::Other;
};
// Makes `path` the current directory; nothing on success.
[[nodiscard]] std::optional<EnterFailure> EnterDirectory(std::string_view path);

// The full name of the current directory; empty where the system does not give it.
[[nodiscard]] std::optional<std::string> CurrentDirectory();

// Opens a closed standard input, output or error on the null device before anything else is
// opened, so that no file of the game can take their places.
void SecureStandardStreams();

}  // namespace quelbra
