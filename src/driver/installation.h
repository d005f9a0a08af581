#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/dialogue.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"

namespace quelbra {

// The search that starts a run: where no *.new file is found, two lines say so, and the run ends
// as this returns.
[[nodiscard]] std::optional<ExitStatus> EndIfNothingToInstall(Directory& directory, RunReport& report);

// Installs or deletes every *.new file in turn, converting existing data files, and shows the
// run's closing lines.
[[nodiscard]] ExitStatus InstallNewFiles(Directory& directory, RunReport& report, FromVersion fromVersion);

// For a scripted run: plays InstallNewFiles with every change withheld and no line shown, and
// returns with the directory as it was. What would stop the run stops it here, having changed
// nothing; a release that the data files contradict stops it where `refuseContradictions`. Once
// it has passed, the run refuses no release.
void PlayBeforeRunning(const Directory& directory, FromVersion fromVersion, bool refuseContradictions);

// The data file name of a .new file: the name up to and including its first full stop, then "dat".
[[nodiscard]] std::string TargetNameOf(std::string_view newName);

}  // namespace quelbra
