#include "driver/installation.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "convert/data_files.h"
#include "driver/dispatch.h"
#include "driver/left_behind.h"
#include "driver/releases.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "records/earlier_work.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

bool AnyTemporaryFile() {
  for (const DataFile* file : DataFiles()) {
    if (!FindFile(file->temporaryName).empty()) return true;
  }
  return false;
}

// The .new of a data file that the loop would take first, as it names it; empty where none is.
std::string NewFileOf(std::string_view targetName) {
  for (const DirectoryEntry& entry : ListDirectory()) {
    if (entry.kind != EntryKind::File || entry.hidden) continue;
    const std::string lower = LowerCase(entry.name);
    if (MatchesPattern("*.new", lower) && TargetNameOf(lower) == targetName) return lower;
  }
  return {};
}

// The .new's read-only bit is checked before any change to its data file, as its deletion is the
// file's last change.
void CheckNewFileCanGo(const std::string& newName) {
  if (newName.empty()) return;
  const Rehearsal rehearsal;
  RemoveFile(newName);
}

// The operations told from now on are those of the next file.
void NextFile() {
  if (RunReport* report = Report()) report->NextFile();
}

// The report learns which file the run takes now: the data file that it may convert (nullptr
// where none) and its .new, for what a stop then says of the next step.
void Converting(const DataFile* file, std::string_view newName) {
  if (RunReport* report = Report()) report->Converting(file, newName);
}

// A run that was interrupted while it put a conversion in place is finished first, whatever
// release is answered and whether or not the data file's .new is there again. Every temporary
// file is judged, and every .new of those files checked, before anything changes; a file's .new
// goes once the file is finished.
void FinishInterruptedConversions(FromVersion fromVersion, std::set<std::string>& handled) {
  struct Interrupted {
    const DataFile* file;
    UpgradeVerdict verdict;
    std::string newName;
  };
  std::vector<Interrupted> interrupted;
  for (const DataFile* file : DataFiles()) {
    if (!FileEntry(file->temporaryName)) continue;
    const UpgradeVerdict verdict = JudgeStep(*file, 0);
    if (verdict.action == UpgradeAction::RefuseTemporaryFile) {
      const std::string temporary = FileEntry(file->temporaryName)->name;
      Raise({ErrorNumber::FileAlreadyExists,
             temporary + " is no part of an upgrade of " + std::string(file->name) +
                 ": move it away and run Quelbra again",
             ErrorCause::Exists, std::nullopt, temporary});
    }
    std::string newName = NewFileOf(file->name);
    CheckNewFileCanGo(newName);
    interrupted.push_back({file, verdict, std::move(newName)});
  }
  for (const auto& [file, verdict, newName] : interrupted) {
    NextFile();
    Converting(file, newName);
    FinishTemporaryFile(*file, verdict);
    handled.insert(std::string(file->name));
    FileLines lines(newName);
    if (verdict.action == UpgradeAction::RemoveTemporary || verdict.action == UpgradeAction::RemoveLink) {
      DispatchConversion(file->name, fromVersion, lines);
    } else {
      lines.Hold(Colour::LightMagenta, UpgradeLine(*file, verdict.step), RunLineKind::Convert);
      RunFollowingSteps(*file, verdict.step, lines);
      lines.Finish();
    }
    Converting(nullptr, {});
  }
}

}  // namespace

std::string TargetNameOf(std::string_view newName) {
  const auto dot = newName.find('.');
  return std::string(newName.substr(0, dot == std::string_view::npos ? newName.size() : dot + 1)) + "dat";
}

std::optional<ExitStatus> EndIfNothingToInstall() {
  if (!FindFirstMatch("*.new").empty() || AnyTemporaryFile()) return std::nullopt;
  ShowRunLine(Colour::Yellow, "No new data files found.", RunLineKind::End);
  ShowRunLine(Colour::Grey, "Exiting to system.", RunLineKind::End);
  for (const std::string& line : LeftBehindFiles()) ShowRunErrorLine("quelbra: " + line);
  return ExitStatus::Done();
}

namespace {

// A .new file about to be installed where its data file is absent, but whose backup holds whole
// records: the operator's data may be in that backup alone.
void RefuseIfOnlyTheBackupHoldsData(const std::string& targetName) {
  if (!RefusingContradictedReleases()) return;
  const DataFile* file = DataFileNamed(targetName);
  const auto backup = file != nullptr ? FileEntry(file->backupName) : std::nullopt;
  if (!backup || backup->length == 0 || ReleasesFitting(*file, backup->length).Empty()) return;
  RaiseRefusal(targetName + " is absent, but " + backup->name + " holds whole records: to put it back, " +
                   MoveBackCommand(*file) +
                   " and run Quelbra again. Nothing was changed (--force installs the new file).",
               targetName, backup->name);
}

// Plays every .new file: installs it, or deletes it and converts its data file.
void HandleNewFiles(FromVersion fromVersion) {
  // A data file is handled once in a run: a second .new file of the same target
  // (spells.old.new, SPELLS.NEW) would otherwise convert the converted file again, or the new
  // release's file just installed, and replace the only copy of the original in the backup.
  std::set<std::string> handled;
  FinishInterruptedConversions(fromVersion, handled);
  for (;;) {
    const std::string found = FindFirstMatch("*.new");
    if (found.empty()) break;
    const std::string newName = LowerCase(found);
    const std::string targetName = TargetNameOf(newName);
    NextFile();
    if (!FindFile(targetName).empty()) {
      if (!handled.insert(targetName).second) {
        RemoveFile(newName, Flush::WithTheNext);
        continue;
      }
      CheckNewFileCanGo(newName);
      FileLines lines(newName);
      Converting(DataFileNamed(targetName), newName);
      DispatchConversion(targetName, fromVersion, lines);
      Converting(nullptr, {});
    } else {
      RefuseIfOnlyTheBackupHoldsData(targetName);
      RenameFile(newName, targetName);
      handled.insert(targetName);
      ShowRunLine(Colour::LightMagenta, "File " + newName + " renamed to " + targetName,
                  RunLineKind::Install);
    }
  }
  // The deletions left for the next flush reach the disk before the run says it is done.
  FlushDirectoryChanges();
}

// A scripted run's play: its changes withheld and checked, its lines shown nowhere.
class Play final : public CheckedChanges, public RunReport {
 public:
  void Tell(const WithheldChange&) override {}
  void Line(Colour, std::string_view, RunLineKind) override {}
  void ErrorLine(std::string_view) override {}
  void Kept(std::string_view, std::string_view, std::string_view, std::string_view) override {}
  [[nodiscard]] bool RefusesContradictions() const override { return refuses; }
  bool refuses = false;
};

}  // namespace

void PlayBeforeRunning(FromVersion fromVersion, bool refuseContradictions) {
  // The play found no contradiction where it ends. What another program changes before the run
  // gets there is kept as --force keeps it: a refusal then would come after changes were made.
  Play play;
  play.refuses = refuseContradictions;
  const ChangeScope scope(play);
  play.CountRoom();
  HandleNewFiles(fromVersion);
  CloseAllRecordFiles();
}

ExitStatus InstallNewFiles(FromVersion fromVersion) {
  HandleNewFiles(fromVersion);
  ShowRunLine(Colour::Yellow, "Data files converted/created to v4.7a.", RunLineKind::End);
  ShowRunLine(Colour::Grey, "Exiting to system.", RunLineKind::End);
  return ExitStatus::Done();
}

}  // namespace quelbra
