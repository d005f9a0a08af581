// The process around the run: its arguments, its current directory and its standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelbra {

// The command line as UTF-8 texts, the program's name first (on Windows taken from the wide
// command line, whatever the code page).
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes `path` the current directory. Gives the empty text on success, else the system's
// description of the failure ("No such file or directory").
[[nodiscard]] std::string EnterDirectory(std::string_view path);

// Opens a closed standard input, output or error on the null device before anything else is
// opened, so that no file of the game can take their places.
void SecureStandardStreams();

}  // namespace quelbra
