#include "driver/dispatch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "convert/data_files.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"
#include "records/conversion_frame.h"
#include "records/earlier_work.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr std::uint8_t FromVersions(std::initializer_list<FromVersion> versions) {
  std::uint8_t bits = 0;
  for (const auto version : versions)
    bits = static_cast<std::uint8_t>(bits | (1u << static_cast<int>(version)));
  return bits;
}

constexpr auto kFromV44a = FromVersions({FromVersion::V44a});
constexpr auto kFromV44aOrV45a = FromVersions({FromVersion::V44a, FromVersion::V45a});

// One check of the dispatch: for its data file, when the chosen release is one of
// `fromVersions`, its step runs, with its line after it.
struct ConversionCheck {
  std::uint8_t fromVersions;  // bit 1 << FromVersion
  const DataFile* file;
  std::size_t step;  // of the file's steps
};

constexpr std::array<ConversionCheck, 7> kChecks = {{
    {kFromV44a, &kSpellFile, 0},
    {kFromV44a, &kMonsterFile, 0},
    {kFromV44a, &kNonPlayerFile, 0},
    {kFromV44a, &kTreasureFile, 0},
    {kFromV44aOrV45a, &kRoomFile, 0},
    {kFromV44a, &kUserFile, 0},
    {kFromV44aOrV45a, &kUserFile, 1},
}};

constexpr std::array<std::string_view, 2> kOptionNames = {"4.4a", "4.5a"};

// Why a data file is left as it is by the release chosen, in the words of the operator's answer:
// a new install converts what v4.6a converts, but is not v4.6a.
std::string NotConvertedBy(FromVersion fromVersion) {
  constexpr std::array<std::string_view, 3> kReleaseNames = {"v4.4a", "v4.5a", "v4.6a"};
  if (fromVersion == FromVersion::NewInstall) return "not converted by a new install (--from=new)";
  return "not converted from " + std::string(kReleaseNames[static_cast<std::size_t>(fromVersion) - 1]);
}

// Whether the check is made for this data file and release.
bool CheckApplies(const ConversionCheck& check, std::string_view targetName, FromVersion fromVersion) {
  return (check.fromVersions & (1u << static_cast<int>(fromVersion))) != 0 && targetName == check.file->name;
}

bool refuseContradictions = false;

std::string StoredName(const DataFile& file) {
  const auto entry = FileEntry(file.name);
  return entry ? entry->name : std::string(file.name);
}

}  // namespace

bool HasWholeRecords(std::string_view name, int recordLength) {
  RecordFile& file = OpenRecordFile(name, 1);
  const std::uint64_t length = RecordFileLength(file);
  CloseRecordFile(file);
  if (length % static_cast<std::uint64_t>(recordLength) != 0) return false;
  // A file that is to be converted but holds more records than a conversion can count stops
  // the run here, before anything of it is changed.
  RecordCount(length, recordLength, name);
  return true;
}

std::string UpgradeLine(const DataFile& file, std::size_t step, bool already) {
  std::string line(file.name);
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  const ConversionStep& conversion = file.steps[step];
  line += already ? " file already upgraded from " : " file upgraded from ";
  line += conversion.fromRelease;
  line += " to ";
  line += conversion.toRelease;
  line += ".";
  return line;
}

namespace {

// A data file left as it is, in a layout older than v4.7a or in none, though its .new is there:
// the release chosen is the wrong one, or the file is damaged or only part of a conversion.
void RefuseIfContradicted(const DataFile& file, FromVersion fromVersion) {
  if (!refuseContradictions) return;
  const auto data = FileEntry(file.name);
  if (!data || data->length % static_cast<std::uint64_t>(file.steps.back().newRecordLength) == 0) return;
  const std::string fitting = ReleasesFitting(file, data->length);
  Raise(ErrorNumber::ReleaseContradicted,
        fitting.empty()
            ? data->name +
                  " is no whole number of records of any release. Nothing was changed: see "
                  "quelbra --plan (--force goes on all the same)."
            : data->name + " is " + NotConvertedBy(fromVersion) + ", and it is no v4.7a file: use " +
                  fitting + ". Nothing was changed (--force goes on all the same).");
}

void ShowConverted(const DataFile& file, std::size_t step, const std::optional<OwnerChange>& change) {
  ShowRunLine(13, UpgradeLine(file, step), RunLineKind::File);
  if (change) ShowRunLine(14, change->file + " is now owned by " + change->owner + ", who ran the upgrade.");
}

}  // namespace

void RunConversionStep(const DataFile& file, std::size_t step) {
  ShowConverted(file, step, ConversionFrame(file, step));
}

void RefuseContradictedReleases(bool refuse) { refuseContradictions = refuse; }
bool RefusingContradictedReleases() { return refuseContradictions; }

int RecordLengthIn(const DataFile& file, FromVersion release) {
  const auto first = std::find_if(kChecks.begin(), kChecks.end(), [&](const ConversionCheck& check) {
    return CheckApplies(check, file.name, release);
  });
  return first != kChecks.end() ? file.steps[first->step].oldRecordLength : file.steps.back().newRecordLength;
}

bool ReleaseConverts(const DataFile& file, FromVersion release, std::uint64_t length) {
  return std::any_of(kChecks.begin(), kChecks.end(), [&](const ConversionCheck& check) {
    return CheckApplies(check, file.name, release) &&
           length % static_cast<std::uint64_t>(file.steps[check.step].oldRecordLength) == 0;
  });
}

std::string ReleasesFitting(const DataFile& file, std::uint64_t length) {
  std::string fitting;
  for (const FromVersion release : {FromVersion::V44a, FromVersion::V45a}) {
    const int recordLength = RecordLengthIn(file, release);
    // A release that nothing converts from has the v4.7a layout.
    if (recordLength == file.steps.back().newRecordLength) continue;
    if (length % static_cast<std::uint64_t>(recordLength) != 0) continue;
    fitting += (fitting.empty() ? "--from=" : " or --from=") +
               std::string(kOptionNames[static_cast<std::size_t>(release) - 1]);
  }
  return fitting;
}

void DispatchConversion(std::string_view targetName, FromVersion fromVersion) {
  const DataFile* file = DataFileNamed(targetName);
  if (file == nullptr) return;
  // What the plan says of a data file that stays as it is, where no check changes it.
  std::string kept;
  bool handled = false;
  // The two-step user upgrade is not judged between its steps.
  bool converted = false;
  for (const auto& check : kChecks) {
    if (!CheckApplies(check, targetName, fromVersion)) continue;
    const ConversionStep& step = file->steps[check.step];
    if (!converted) {
      const CheckVerdict verdict = JudgeCheck(*file, check.step);
      switch (verdict.kind) {
        case CheckVerdict::Kind::Already:
          TellKept(StoredName(*file), {}, "already upgraded");
          ShowRunLine(14, UpgradeLine(*file, check.step, true), RunLineKind::File);
          handled = true;
          continue;
        case CheckVerdict::Kind::Keep:
          TellKept(StoredName(*file), FileEntry(file->backupName)->name, verdict.reason);
          ShowRunErrorLine(verdict.advice);
          RefuseIfContradicted(*file, fromVersion);
          return;
        case CheckVerdict::Kind::Redo: {
          ShowConverted(*file, check.step, RedoFromBackup(*file, check.step));
          converted = handled = true;
          continue;
        }
        case CheckVerdict::Kind::Convert:
          break;
      }
    }
    if (!HasWholeRecords(targetName, step.oldRecordLength)) {
      if (kept.empty()) kept = "no whole number of " + std::string(step.fromRelease) + " records";
      continue;
    }
    RunConversionStep(*file, check.step);
    converted = handled = true;
  }
  if (kept.empty()) kept = NotConvertedBy(fromVersion);
  if (handled) return;
  TellKept(StoredName(*file), {}, kept);
  RefuseIfContradicted(*file, fromVersion);
}

}  // namespace quelbra
