#include "driver/installation.h"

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
  for (;;) {
    const std::string found = FindFirstMatch("*.new");
    if (found.empty()) break;
    const std::string newName = LowerCase(found);
    const std::string targetName = TargetNameOf(newName);
    if (!FindFile(targetName).empty()) {
      // The shipped file goes before anything happens to the existing data file.
      RemoveFile(newName);
      DispatchConversion(targetName, fromVersion);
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
