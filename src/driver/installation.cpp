#include "driver/installation.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/data_files.h"
#include "driver/dispatch.h"
#include "driver/left_behind.h"
#include "driver/plan_directory.h"
#include "driver/releases.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "records/earlier_work.h"
#include "records/record_file.h"
#include "records/whole_records.h"

namespace quelbra {

namespace {

bool AnyTemporaryFile(Directory& directory) {
  for (const DataFile* file : DataFiles()) {
    if (!directory.FindFile(file->temporaryName).empty()) return true;
  }
  return false;
}

// A data file whose .new the loop takes, in the loop's order, each data file once.
struct Shipped {
  const DataFile* file;
  std::string newName;
};

[[nodiscard]] std::vector<Shipped> DataFilesShipped(Directory& directory) {
  std::vector<Shipped> shipped;
  for (const DirectoryEntry& entry : directory.List()) {
    if (entry.kind != EntryKind::File || entry.hidden) continue;
    const std::string lower = LowerCase(entry.name);
    if (!MatchesPattern("*.new", lower)) continue;
    const DataFile* file = DataFileNamed(TargetNameOf(lower));
    if (file == nullptr ||
        std::ranges::any_of(shipped, [&](const Shipped& other) { return other.file == file; }))
      continue;
    shipped.push_back({file, lower});
  }
  return shipped;
}

// The .new of a data file that the loop would take first, as it names it; empty where none is.
std::string NewFileOf(Directory& directory, const DataFile& file) {
  for (const Shipped& one : DataFilesShipped(directory)) {
    if (one.file == &file) return one.newName;
  }
  return {};
}

// The .new's read-only bit is checked before any change to its data file, as its deletion is the
// file's last change.
void CheckNewFileCanGo(const Directory& directory, const std::string& newName) {
  if (newName.empty()) return;
  Rehearsal rehearsal(directory);
  rehearsal.RemoveFile(newName);
}

// A temporary file left by an interrupted run, as the rules judge it before anything changes.
struct Interrupted {
  const DataFile* file;
  UpgradeVerdict verdict;
  std::string newName;
};

// Every temporary file is judged, and every .new of those files checked, before anything changes.
[[nodiscard]] std::vector<Interrupted> CheckInterruptedConversions(Directory& directory, RunReport& report) {
  std::vector<Interrupted> interrupted;
  for (const DataFile* file : DataFiles()) {
    if (!directory.FileEntry(file->temporaryName)) continue;
    const UpgradeVerdict verdict = JudgeStep(directory, report, *file, 0);
    if (verdict.action == UpgradeAction::RefuseTemporaryFile) {
      const std::string temporary = directory.FileEntry(file->temporaryName)->name;
      Raise({ErrorNumber::FileAlreadyExists,
             temporary + " is no part of an upgrade of " + std::string(file->name) +
                 ": move it away and run Quelbra again",
             ErrorCause::Exists, std::nullopt, temporary});
    }
    std::string newName = NewFileOf(directory, *file);
    CheckNewFileCanGo(directory, newName);
    interrupted.push_back({file, verdict, std::move(newName)});
  }
  return interrupted;
}

// Whether the verdict puts a step's result in place: the file is then its backup's conversion.
[[nodiscard]] bool FinishesAConversion(const UpgradeVerdict& verdict) {
  return verdict.action == UpgradeAction::PutInPlace || verdict.action == UpgradeAction::RenameToData ||
         verdict.action == UpgradeAction::RenameToBackup;
}

// A run that was interrupted while it put a conversion in place is finished first, whatever
// release is answered and whether or not the data file's .new is there again; a file's .new goes
// once the file is finished.
void FinishInterruptedConversions(Directory& directory, RunReport& report, FromVersion fromVersion,
                                  const std::vector<Interrupted>& interrupted,
                                  std::set<std::string>& handled) {
  for (const auto& [file, verdict, newName] : interrupted) {
    report.NextFile();
    report.Converting(file, newName);
    FinishTemporaryFile(directory, *file, verdict);
    handled.insert(std::string(file->name));
    FileLines lines(directory, report, newName);
    if (verdict.action == UpgradeAction::RemoveTemporary || verdict.action == UpgradeAction::RemoveLink) {
      DispatchConversion(directory, report, file->name, fromVersion, lines);
    } else {
      lines.Hold(Colour::LightMagenta, UpgradeLine(*file, verdict.step), RunLineKind::Convert);
      RunFollowingSteps(directory, *file, verdict.step, lines);
      lines.Finish();
    }
    report.Converting(nullptr, {});
  }
}

}  // namespace

std::string TargetNameOf(std::string_view newName) {
  const auto dot = newName.find('.');
  return std::string(newName.substr(0, dot == std::string_view::npos ? newName.size() : dot + 1)) + "dat";
}

std::optional<ExitStatus> EndIfNothingToInstall(Directory& directory, RunReport& report) {
  if (!directory.FindFirstMatch("*.new").empty() || AnyTemporaryFile(directory)) return std::nullopt;
  report.Line(Colour::Yellow, "No new data files found.", RunLineKind::End);
  report.Line(Colour::Grey, "Exiting to system.", RunLineKind::End);
  for (const std::string& line : LeftBehindFiles(directory)) report.ErrorLine("quelbra: " + line);
  return ExitStatus::Done();
}

namespace {

// Whether a data file is absent, but its backup holds whole records: the operator's data may be in
// that backup alone.
[[nodiscard]] bool OnlyTheBackupHoldsData(Directory& directory, const DataFile* file) {
  if (file == nullptr || directory.FileEntry(file->name)) return false;
  const auto backup = directory.FileEntry(file->backupName);
  return backup && WholeRecordsOfARelease(*file, backup->length, EmptyFile::DoesNotCount);
}

[[noreturn]] void RaiseOnlyTheBackupHoldsData(Directory& directory, const DataFile& file) {
  const std::string backup = directory.FileEntry(file.backupName)->name;
  RaiseRefusal(std::string(file.name) + " is absent, but " + backup +
                   " holds whole records: to put it back, " + MoveBackCommand(directory, file) +
                   " and run Quelbra again. Nothing was changed (--force installs the new file).",
               std::string(file.name), backup);
}

// Once the .new is installed, the backup is no longer the only file under the names: the line
// says so, and how to put the backup back over the new file if it holds the operator's data.
void ShowInstalledBesideTheBackup(Directory& directory, RunReport& report, const DataFile& file,
                                  std::string_view newName) {
  report.ErrorLine("quelbra: " + std::string(file.name) + " is installed from " + std::string(newName) +
                   ", and " + directory.FileEntry(file.backupName)->name +
                   " beside it holds whole records: if it holds your data, put it back with " +
                   MoveBackCommand(directory, file));
}

// A .new file about to be installed where only the backup of its data file may hold data.
void RefuseIfOnlyTheBackupHoldsData(Directory& directory, RunReport& report, const std::string& targetName) {
  if (!report.RefusesContradictions()) return;
  const DataFile* file = DataFileNamed(targetName);
  if (OnlyTheBackupHoldsData(directory, file)) RaiseOnlyTheBackupHoldsData(directory, *file);
}

// Whether the backup shows an earlier upgrade of its data file: not empty, neither a second name
// nor a copy of the data file, and whole records of a layout that an upgrade of the file reads,
// whatever release is chosen now.
[[nodiscard]] bool BackupShowsAnUpgrade(Directory& directory, const DataFile& file) {
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  if (!data || !backup) return false;
  const bool ofAnOldLayout =
      WholeRecordsOfAStep(backup->length, file.steps, StepLayouts::Old, EmptyFile::DoesNotCount);
  return ofAnOldLayout && !directory.SameFile(file.name, file.backupName) &&
         !SameContent(directory, file.name, file.backupName);
}

// Whether the dispatch refuses this data file on its own: left as it is in a layout older than
// v4.7a or in none, as no step of the release converts it.
[[nodiscard]] bool ContradictedAlone(Directory& directory, const DataFile& file, const Release& release) {
  const auto data = directory.FileEntry(file.name);
  return data && !WholeRecords(data->length, file.steps.back().newRecordLength, EmptyFile::Counts) &&
         !ReleasesConverting(file, data->length).Has(release);
}

// "a", "a and b", "a, b and c"
[[nodiscard]] std::string ListOf(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text.append(i + 1 == items.size() ? last : ", ");
    text += items[i];
  }
  return text;
}

// What contradicts the release chosen in the directory as a whole: the data files named, and the
// releases that every data file that the run takes fits.
struct DirectoryContradiction {
  std::vector<std::string> files;
  ReleaseSet fitting = ReleaseSet::All();
  // The dispatch refuses one of the files on its own, with that file's line.
  bool refusedAlone = false;
};

// The release chosen, judged against the whole directory once the temporary files are settled and
// before any data file is dispatched: some data file that the run takes is no whole number of
// records of the layout in which that release stored it, and no data file that the run takes has
// a backup that shows an earlier upgrade. The length of one file alone cannot tell a v4.5a
// users.dat of 552 users from one of 553 in v4.4a; the other files and the backups can. No files
// where the release stands.
[[nodiscard]] DirectoryContradiction ContradictionOf(Directory& directory, const Release& release,
                                                     const std::vector<Interrupted>& interrupted) {
  DirectoryContradiction contradiction;
  const std::vector<Shipped> shipped = DataFilesShipped(directory);
  // A conversion that an interrupted run is finished with leaves its source as the backup.
  for (const Interrupted& settled : interrupted) {
    if (FinishesAConversion(settled.verdict) || BackupShowsAnUpgrade(directory, *settled.file)) return {};
  }
  for (const Shipped& one : shipped) {
    if (BackupShowsAnUpgrade(directory, *one.file)) return {};
  }
  // With no backup of an upgrade, no rule finds a file already upgraded, added to since or part of
  // its upgrade (rows 12, 14, 17): each of those compares the file with its backup's conversion.
  for (const auto& [file, newName] : shipped) {
    const auto data = directory.FileEntry(file->name);
    if (!data) continue;
    const bool contradicts = !WholeRecords(data->length, RecordLengthIn(*file, release), EmptyFile::Counts);
    // The new release's own file, as a deploy put it there or a stopped run installed it.
    if (contradicts && SameContent(directory, file->name, newName)) continue;
    contradiction.fitting &= ReleasesFitting(*file, data->length);
    if (contradicts) contradiction.files.push_back(data->name);
  }
  if (contradiction.files.empty()) return {};
  for (const Interrupted& removed : interrupted)
    contradiction.refusedAlone |= ContradictedAlone(directory, *removed.file, release);
  for (const Shipped& one : shipped) {
    contradiction.refusedAlone |=
        OnlyTheBackupHoldsData(directory, one.file) || ContradictedAlone(directory, *one.file, release);
  }
  return contradiction;
}

void RefuseIfTheDirectoryContradicts(const DirectoryContradiction& contradiction, const Release& release) {
  if (contradiction.files.empty()) return;
  const std::vector<std::string>& files = contradiction.files;
  std::vector<std::string> names;
  std::vector<std::string> options;
  for (const Release& other : Releases()) {
    if (!contradiction.fitting.Has(other) || other.option.empty()) continue;
    names.emplace_back(other.name);
    options.push_back("--from=" + std::string(other.option));
  }
  const std::string advice =
      names.empty() ? "no release fits every data file: see quelbra --plan"
                    : "every data file fits " + ListOf(names, " or ") + ": use " + ListOf(options, " or ");
  RaiseRefusal(ListOf(files, " and ") + (files.size() == 1 ? " is" : " are") +
                   " no whole number of records of " + std::string(release.name) +
                   ", and no data file has a backup of an earlier upgrade; " + advice +
                   ". Nothing was changed (--force goes on all the same).",
               files[0], files.size() > 1 ? files[1] : std::string());
}

// Plays every .new file: installs it, or deletes it and converts its data file.
void HandleNewFiles(Directory& directory, RunReport& report, FromVersion fromVersion) {
  // A data file is handled once in a run: a second .new file of the same target
  // (spells.old.new, SPELLS.NEW) would otherwise convert the converted file again, or the new
  // release's file just installed, and replace the only copy of the original in the backup.
  std::set<std::string> handled;
  const std::vector<Interrupted> interrupted = CheckInterruptedConversions(directory, report);
  const Release& release = ReleaseAnswering(fromVersion);
  const DirectoryContradiction contradiction = report.RefusesContradictions()
                                                   ? ContradictionOf(directory, release, interrupted)
                                                   : DirectoryContradiction{};
  // Where the dispatch refuses a file on its own, that file's line is the refusal's.
  if (!contradiction.refusedAlone) RefuseIfTheDirectoryContradicts(contradiction, release);
  FinishInterruptedConversions(directory, report, fromVersion, interrupted, handled);
  for (;;) {
    const std::string found = directory.FindFirstMatch("*.new");
    if (found.empty()) break;
    const std::string newName = LowerCase(found);
    const std::string targetName = TargetNameOf(newName);
    report.NextFile();
    if (!directory.FindFile(targetName).empty()) {
      if (!handled.insert(targetName).second) {
        directory.RemoveFile(newName, Flush::WithTheNext);
        continue;
      }
      CheckNewFileCanGo(directory, newName);
      FileLines lines(directory, report, newName);
      report.Converting(DataFileNamed(targetName), newName);
      DispatchConversion(directory, report, targetName, fromVersion, lines);
      report.Converting(nullptr, {});
    } else {
      RefuseIfOnlyTheBackupHoldsData(directory, report, targetName);
      const DataFile* file = DataFileNamed(targetName);
      const bool besideAWholeBackup = OnlyTheBackupHoldsData(directory, file);
      directory.RenameFile(newName, targetName);
      handled.insert(targetName);
      report.Line(Colour::LightMagenta, "File " + newName + " renamed to " + targetName,
                  RunLineKind::Install);
      if (besideAWholeBackup) ShowInstalledBesideTheBackup(directory, report, *file, newName);
    }
  }
  RefuseIfTheDirectoryContradicts(contradiction, release);
  // The deletions left for the next flush reach the disk before the run says it is done.
  directory.FlushDirectoryChanges();
}

// A scripted run's play: its lines shown nowhere.
class Play final : public RunReport {
 public:
  explicit Play(bool refuses) : refuses_(refuses) {}
  void Line(Colour, std::string_view, RunLineKind) override {}
  void ErrorLine(std::string_view) override {}
  void Kept(std::string_view, std::string_view, std::string_view, std::string_view) override {}
  [[nodiscard]] bool RefusesContradictions() const override { return refuses_; }

 private:
  bool refuses_;
};

// The play's record files are withheld ones of its directory, which they must not outlive: a
// stop gives them up on the way to the error trap.
class PlayedFiles {
 public:
  PlayedFiles() = default;
  ~PlayedFiles() {
    if (!closed_) AbandonAllRecordFiles();
  }
  PlayedFiles(const PlayedFiles&) = delete;
  PlayedFiles& operator=(const PlayedFiles&) = delete;
  void Close() {
    CloseAllRecordFiles();
    closed_ = true;
  }

 private:
  bool closed_ = false;
};

}  // namespace

void PlayBeforeRunning(const Directory& directory, FromVersion fromVersion, bool refuseContradictions) {
  // The play found no contradiction where it ends. What another program changes before the run
  // gets there is kept as --force keeps it: a refusal then would come after changes were made.
  Play play(refuseContradictions);
  PlanDirectory played(directory, nullptr);
  PlayedFiles files;
  HandleNewFiles(played, play, fromVersion);
  files.Close();
}

ExitStatus InstallNewFiles(Directory& directory, RunReport& report, FromVersion fromVersion) {
  HandleNewFiles(directory, report, fromVersion);
  report.Line(Colour::Yellow, "Data files converted/created to v4.7a.", RunLineKind::End);
  report.Line(Colour::Grey, "Exiting to system.", RunLineKind::End);
  return ExitStatus::Done();
}

}  // namespace quelbra
