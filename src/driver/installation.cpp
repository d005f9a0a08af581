#include "driver/installation.h"

#include <set>

#include "driver/dispatch.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"

namespace quelbra {

std::string TargetNameOf(std::string_view newName) {
  const auto dot = newName.find('.');
  return std::string(newName.substr(0, dot == std::string_view::npos ? newName.size() : dot + 1)) + "dat";
}

void EndRunIfNothingToInstall() {
  if (!FindFirstMatch("*.new").empty()) return;
  ShowRunLine(14, "No new data files found.");
  ShowRunLine(7, "Exiting to system.");
  EndRun(0);
}

void InstallNewFiles(FromVersion fromVersion) {
  // A data file is handled once in a run: a second .new file of the same target
  // (spells.old.new, SPELLS.NEW) would otherwise convert the converted file again, or the new
  // release's file just installed, and replace the only copy of the original in the backup.
  std::set<std::string> handled;
  for (;;) {
    const std::string found = FindFirstMatch("*.new");
    if (found.empty()) break;
    const std::string newName = LowerCase(found);
    const std::string targetName = TargetNameOf(newName);
    if (!FindFile(targetName).empty()) {
      // The shipped file goes before anything happens to the existing data file.
      RemoveFile(newName);
      if (handled.insert(targetName).second) DispatchConversion(targetName, fromVersion);
    } else {
      RenameFile(newName, targetName);
      handled.insert(targetName);
      ShowRunLine(13, "File " + newName + " renamed to " + targetName);
    }
  }
  ShowRunLine(14, "Data files converted/created to v4.7a.");
  ShowRunLine(7, "Exiting to system.");
  EndRun(0);
}

}  // namespace quelbra
