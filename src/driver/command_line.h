// The command line: options for operators and scripts. Without any, the run asks as it always
// has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/releases.h"

namespace quelbra {

enum class Action { Upgrade, Help, Version, Plan };

struct CommandLine {
  Action action = Action::Upgrade;
  std::vector<std::string> directories;  // -C, each entered from the one before
  bool yes = false;
  const Release* from = nullptr;
  // A scripted run (and its plan) goes on where the data files contradict the chosen release.
  bool force = false;
  // The plan as one JSON object on one line, for programs.
  bool json = false;
};

struct ParsedCommandLine {
  CommandLine line;
  std::string problem;  // empty when the command line is good
};

// The arguments as the process got them, the program's name first.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The lines of --help.
[[nodiscard]] std::vector<std::string> UsageLines();

}  // namespace quelbra
