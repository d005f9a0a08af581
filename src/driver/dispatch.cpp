#include "driver/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/data_files.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"
#include "records/conversion_frame.h"
#include "records/earlier_work.h"
#include "records/whole_records.h"

namespace quelbra {

namespace {

// One check of the dispatch: for its data file, when the chosen release is one of `releases`, its
// step runs, with its line after it.
struct ConversionCheck {
  ReleaseSet releases;
  const DataFile* file;
  std::size_t step;  // of the file's steps
};

// Each step of each data file, in order, made for the releases that convert the file from that
// step or an earlier one.
std::vector<ConversionCheck> Checks() {
  std::vector<ConversionCheck> checks;
  for (const DataFile* file : DataFiles()) {
    for (std::size_t step = 0; step < file->steps.size(); ++step) {
      ConversionCheck check{{}, file, step};
      for (const Release& release : Releases()) {
        const auto first = FirstStepFrom(release, *file);
        if (first && *first <= step) check.releases.Add(release);
      }
      if (!check.releases.Empty()) checks.push_back(check);
    }
  }
  return checks;
}

// Why a data file is left as it is by the release chosen, in the words of the operator's answer:
// a new install converts what v4.6a converts, but is not v4.6a.
std::string NotConvertedBy(FromVersion fromVersion) {
  if (fromVersion == FromVersion::NewInstall) return "not converted by a new install (--from=new)";
  return "not converted from " + std::string(ReleaseAnswering(fromVersion).name);
}

// Whether the check is made for this data file and release.
bool CheckApplies(const ConversionCheck& check, std::string_view targetName, FromVersion fromVersion) {
  return check.releases.Has(ReleaseAnswering(fromVersion)) && targetName == check.file->name;
}

// The releases that convert a data file of this length from its own layout: "--from=4.4a",
// "--from=4.4a or --from=4.5a"; empty where none.
std::string OptionsFitting(const DataFile& file, std::uint64_t length) {
  std::string fitting;
  const ReleaseSet releases = OldReleasesFitting(file, length);
  for (const Release& release : Releases()) {
    if (releases.Has(release))
      fitting.append(fitting.empty() ? "--from=" : " or --from=").append(release.option);
  }
  return fitting;
}

std::string StoredName(const Directory& directory, const DataFile& file) {
  const auto entry = directory.FileEntry(file.name);
  return entry ? entry->name : std::string(file.name);
}

}  // namespace

bool HasWholeRecords(const Directory& directory, std::string_view name, int recordLength) {
  const auto entry = directory.FileEntry(name);
  return entry && WholeRecords(entry->length, recordLength, EmptyFile::Counts);
}

void RaiseContradiction(Directory& directory, const DataFile& file, FromVersion fromVersion) {
  const auto data = directory.FileEntry(file.name);
  const std::string name = data ? data->name : std::string(file.name);
  const std::string fitting = data ? OptionsFitting(file, data->length) : std::string();
  RaiseRefusal(fitting.empty()
                   ? name +
                         " is no whole number of records of any release. Nothing was changed: see "
                         "quelbra --plan (--force goes on all the same)."
                   : name + " is " + NotConvertedBy(fromVersion) + ", and it is no v4.7a file: use " +
                         fitting + ". Nothing was changed (--force goes on all the same).",
               name);
}

std::string UpgradeLine(const DataFile& file, std::size_t step, bool already) {
  std::string line(file.name);
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  const ConversionStep& conversion = file.steps[step];
  line += already ? " file already upgraded from " : " file upgraded from ";
  line += conversion.fromLayout;
  line += " to ";
  line += conversion.toLayout;
  line += ".";
  return line;
}

namespace {

// A data file left as it is, in a layout older than v4.7a or in none, though its .new is there:
// the release chosen is the wrong one, or the file is damaged or only part of a conversion.
void RefuseIfContradicted(Directory& directory, RunReport& report, const DataFile& file,
                          FromVersion fromVersion) {
  if (!report.RefusesContradictions()) return;
  const auto data = directory.FileEntry(file.name);
  if (!data || WholeRecords(data->length, file.steps.back().newRecordLength, EmptyFile::Counts)) return;
  // Part of its backup's conversion, or that conversion added to: an upgrade ran here.
  if (JudgeUpgrade(ReadUpgradeFacts(directory, file), 0).provesUpgrade) return;
  RaiseContradiction(directory, file, fromVersion);
}

// Holds the line of a step made (or made again from the backup), with the line of an owner
// refused.
void HoldConverted(const DataFile& file, std::size_t step, const std::optional<OwnerChange>& change,
                   FileLines& lines) {
  lines.Hold(Colour::LightMagenta, UpgradeLine(file, step), RunLineKind::Convert);
  if (change) {
    lines.HoldMore(Colour::Yellow,
                   change->file + " is now owned by " + change->owner + ", who ran the upgrade.",
                   RunLineKind::Owner);
  }
}

void RunConversionStep(Directory& directory, const DataFile& file, std::size_t step, FileLines& lines) {
  lines.Show();
  HoldConverted(file, step, ConversionFrame(directory, file, step), lines);
}

}  // namespace

void FileLines::Hold(Colour colour, std::string text, RunLineKind kind) {
  Show();
  HoldMore(colour, std::move(text), kind);
}

void FileLines::HoldMore(Colour colour, std::string text, RunLineKind kind) {
  held_.push_back({colour, std::move(text), kind});
}

void FileLines::Show() {
  for (const Line& line : held_) report_.Line(line.colour, line.text, line.kind);
  held_.clear();
}

void FileLines::Finish() {
  // A deletion that a crash loses is made again by the rerun, which finds the file done.
  if (!newName_.empty() && !directory_.FindFile(newName_).empty())
    directory_.RemoveFile(newName_, Flush::WithTheNext);
  newName_.clear();
  Show();
}

std::string MoveBackCommand(const Directory& directory, const DataFile& file) {
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  return "mv " + (backup ? backup->name : std::string(file.backupName)) + " " +
         (data ? data->name : std::string(file.name));
}

std::string PutBackAdvice(const Directory& directory, const DataFile& file) {
  return MoveBackCommand(directory, file) + ", put the shipped " + std::string(file.newName) +
         " beside it, and run Quelbra again.";
}

namespace {

// What the plan says of a data file that a rule keeps, and the line on standard error.
struct KeptWords {
  std::string reason;
  std::string advice;
};

KeptWords WordsFor(const Directory& directory, const DataFile& file, const UpgradeVerdict& verdict) {
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  const std::string d = data ? data->name : std::string(file.name);
  const std::string b = backup ? backup->name : std::string(file.backupName);
  const std::string putBack = PutBackAdvice(directory, file);
  switch (verdict.reason) {
    case UpgradeReason::OnlyTheBackupHoldsData:
      return {d + " is absent",
              "quelbra: kept " + b + " as it is: " + d + " is absent. To put it back: " + putBack};
    case UpgradeReason::DataAbsent:
      return {d + " is absent", {}};
    case UpgradeReason::OnlyTheBackupIsWhole: {
      const std::string why =
          d + " is no whole number of records of any release, but " + b + " holds whole records";
      return {why,
              "quelbra: kept " + d + " and " + b + " as they are: " + why + ". To put it back: " + putBack};
    }
    case UpgradeReason::AddedToSince: {
      const std::string why = "it begins with the upgrade of " + b + " and was added to since";
      return {why, "quelbra: kept " + d + " as it is: " + why};
    }
    case UpgradeReason::EmptyBesideBackup:
    case UpgradeReason::PartOfTheUpgrade: {
      const std::string why = verdict.reason == UpgradeReason::EmptyBesideBackup
                                  ? d + " is empty beside " + b
                                  : d + " holds part of an upgrade of " + b + ", or was changed since";
      return {why,
              "quelbra: kept " + d + " and " + b + " as they are: " + why +
                  ". If the game did not change it since the upgrade, upgrade from the backup: " + putBack};
    }
    default:
      break;
  }
  // Whole records of the step's old layout and of a later one, beside a backup.
  const ConversionStep& step = file.steps[verdict.step];
  std::string_view later = step.toLayout;
  for (std::size_t k = verdict.step; k < file.steps.size(); ++k) {
    if (data && WholeRecords(data->length, file.steps[k].newRecordLength, EmptyFile::Counts)) {
      later = file.steps[k].toLayout;
      break;
    }
  }
  const std::string fits = "fits " + std::string(step.fromLayout) + " and " + std::string(later);
  return {d + " " + fits + " beside " + b + ", so it may be upgraded already",
          "quelbra: kept " + d + " as it is: it " + fits + ", and " + b +
              " beside it means that it may be upgraded already. To convert it all the same, move " + b +
              " away and run Quelbra again."};
}

// Tells the plan of a kept file and writes its line; a file that proves an upgrade contradicts no
// release.
void KeepFile(Directory& directory, RunReport& report, const DataFile& file, const UpgradeVerdict& verdict,
              FromVersion fromVersion) {
  const KeptWords words = WordsFor(directory, file, verdict);
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  if (data) {
    report.Kept(data->name, backup ? backup->name : std::string(), ReasonKeywordOf(verdict.reason),
                words.reason);
  } else if (backup) {
    report.Kept(backup->name, {}, ReasonKeywordOf(verdict.reason), words.reason);
  }
  if (!words.advice.empty()) report.ErrorLine(words.advice);
  if (!verdict.provesUpgrade) RefuseIfContradicted(directory, report, file, fromVersion);
}

[[nodiscard]] bool ConvertsAnyOf(std::string_view targetName, FromVersion fromVersion) {
  return std::ranges::any_of(Checks(),
                             [&](const auto& check) { return CheckApplies(check, targetName, fromVersion); });
}

}  // namespace

void RunFollowingSteps(Directory& directory, const DataFile& file, std::size_t step, FileLines& lines) {
  for (std::size_t later = step + 1; later < file.steps.size(); ++later) {
    if (HasWholeRecords(directory, file.name, file.steps[later].oldRecordLength))
      RunConversionStep(directory, file, later, lines);
  }
}

void DispatchConversion(Directory& directory, RunReport& report, std::string_view targetName,
                        FromVersion fromVersion, FileLines& lines) {
  const DataFile* file = DataFileNamed(targetName);
  if (!directory.FileEntry(targetName)) {
    // Only where an interrupted run's temporary file was removed: nothing here is converted, and
    // the .new is the loop's to install.
    lines.Show();
    if (file == nullptr) return;
    const UpgradeVerdict verdict = JudgeUpgrade(ReadUpgradeFacts(directory, *file), 0);
    // A backup kept with its line decides whatever the release; else only a release that
    // converts the file judges it.
    if (ConvertsAnyOf(targetName, fromVersion) || verdict.reason == UpgradeReason::OnlyTheBackupHoldsData)
      report.Judged(*file, 0, verdict);
    if (verdict.action == UpgradeAction::Keep) KeepFile(directory, report, *file, verdict, fromVersion);
    return;
  }
  if (file == nullptr) {
    lines.Finish();
    return;
  }
  // What the plan says of a data file that stays as it is, where no check changes it.
  std::string kept;
  std::string_view keptKeyword;
  bool handled = false;
  // The two-step user upgrade is not judged between its steps.
  bool converted = false;
  bool judged = false;
  for (const auto& check : Checks()) {
    if (!CheckApplies(check, targetName, fromVersion)) continue;
    judged = true;
    const ConversionStep& step = file->steps[check.step];
    if (!converted) {
      const UpgradeVerdict verdict = JudgeStep(directory, report, *file, check.step);
      switch (verdict.action) {
        case UpgradeAction::Already:
          report.Kept(StoredName(directory, *file), {}, ReasonKeywordOf(verdict.reason), "already upgraded");
          lines.Hold(Colour::Yellow, UpgradeLine(*file, check.step, true), RunLineKind::Already);
          handled = true;
          continue;
        case UpgradeAction::Keep:
          lines.Finish();
          KeepFile(directory, report, *file, verdict, fromVersion);
          return;
        case UpgradeAction::Remake:
          lines.Show();
          HoldConverted(*file, check.step, RedoFromBackup(directory, *file, check.step, verdict.dataJudged),
                        lines);
          converted = handled = true;
          continue;
        default:
          break;
      }
    }
    if (!HasWholeRecords(directory, targetName, step.oldRecordLength)) {
      if (kept.empty()) {
        kept = "no whole number of " + std::string(step.fromLayout) + " records";
        keptKeyword = "no-whole-records";
      }
      continue;
    }
    RunConversionStep(directory, *file, check.step, lines);
    converted = handled = true;
  }
  lines.Finish();
  if (handled) return;
  if (kept.empty()) {
    kept = NotConvertedBy(fromVersion);
    keptKeyword = "not-converted";
  }
  if (!judged) {
    // The release converts nothing of it; what is left of an upgrade beside its backup, or a
    // damaged file beside a whole backup, is told all the same, and only that verdict decides.
    const UpgradeVerdict verdict = JudgeUpgrade(ReadUpgradeFacts(directory, *file), 0);
    const UpgradeReason reason = verdict.reason;
    if (reason == UpgradeReason::EmptyBesideBackup || reason == UpgradeReason::PartOfTheUpgrade ||
        reason == UpgradeReason::AddedToSince || reason == UpgradeReason::OnlyTheBackupIsWhole) {
      report.Judged(*file, 0, verdict);
      KeepFile(directory, report, *file, verdict, fromVersion);
      return;
    }
  }
  report.Kept(StoredName(directory, *file), {}, keptKeyword, kept);
  RefuseIfContradicted(directory, report, *file, fromVersion);
}

}  // namespace quelbra
