#include "driver/installation.h"

#include <set>

#include "driver/dispatch.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"

namespace quelbra {

std::string TargetNameOf(std::string_view newName) {
  const auto dot = newName.find('.');
  return std::string(newName.substr(0, dot == std::string_view::npos ? newName.size() : dot + 1)) + "dat";
}

void InstallNewFiles(FromVersion fromVersion) {
  // A data file is converted once in a run: a second .new file of the same target
  // (spells.old.new, SPELLS.NEW) would otherwise convert the converted file again and replace
  // the only copy of the original in the backup.
  std::set<std::string> dispatched;
  for (;;) {
    const std::string found = FindFirstMatch("*.new");
    if (found.empty()) break;
    const std::string newName = LowerCase(found);
    const std::string targetName = TargetNameOf(newName);
    if (!FindFile(targetName).empty()) {
      // The shipped file goes before anything happens to the existing data file.
      RemoveFile(newName);
      if (dispatched.insert(targetName).second) DispatchConversion(targetName, fromVersion);
    } else {
      RenameFile(newName, targetName);
      SetTextColor(13, 0);
      PutLine("File " + newName + " renamed to " + targetName);
    }
  }
  SetTextColor(14, 0);
  PutLine("Data files converted/created to v4.7a.");
  SetTextColor(7, 0);
  PutLine("Exiting to system.");
  EndRun(0);
}

}  // namespace quelbra
