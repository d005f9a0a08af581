// The command line: options for operators and scripts. Without any, the run asks as it always
// has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/dialogue.h"

namespace quelbra {

// A release that --from names, with the key of the version menu that it stands for.
struct Release {
  std::string_view name;  // as --from takes it: "4.4a", "4.5a", "4.6a" or "new"
  std::string_view key;   // "1" to "4"
  FromVersion fromVersion;
};

enum class Action { Upgrade, Help, Version, Plan };

struct CommandLine {
  Action action = Action::Upgrade;
  std::vector<std::string> directories;  // -C, each entered from the one before
  bool yes = false;
  const Release* from = nullptr;
  // A scripted run (and its plan) goes on where the data files contradict the chosen release.
  bool force = false;
};

struct ParsedCommandLine {
  CommandLine line;
  std::string problem;  // empty when the command line is good
};

// The arguments as the process got them, the program's name first.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The lines of --help.
[[nodiscard]] const std::vector<std::string_view>& UsageLines();

}  // namespace quelbra
