#pragma once

#include <string>
#include <string_view>

#include "driver/dialogue.h"

namespace quelbra {

// Installs or deletes every *.new file in turn, converting existing data files, then ends the run.
[[noreturn]] void InstallNewFiles(FromVersion fromVersion);

// The data file name of a .new file: the name up to and including its first full stop, then "dat".
std::string TargetNameOf(std::string_view newName);

}  // namespace quelbra
