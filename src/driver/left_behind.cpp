#include "driver/left_behind.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/data_files.h"
#include "driver/dispatch.h"
#include "driver/installation.h"
#include "driver/releases.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/names.h"
#include "records/earlier_work.h"
#include "records/whole_records.h"

namespace quelbra {

namespace {

bool HasNewFile(const DataFile& file, const std::vector<DirectoryEntry>& entries) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::File || entry.hidden) continue;
    const std::string name = LowerCase(entry.name);
    if (MatchesPattern("*.new", name) && TargetNameOf(name) == file.name) return true;
  }
  return false;
}

// Where a release would still convert the data file, and nothing else would finish it.
bool MayBeLeftBehind(Directory& directory, const DataFile& file, const std::vector<DirectoryEntry>& entries) {
  const auto data = directory.FileEntry(file.name);
  if (!data || WholeRecords(data->length, file.steps.back().newRecordLength, EmptyFile::Counts)) return false;
  if (directory.FileEntry(file.temporaryName) || HasNewFile(file, entries)) return false;
  return !ReleasesConverting(file, data->length).Empty();
}

// Every data file there in an older layout and no .new at all: the .new files that would convert
// them went without converting them (a run of a release that converts none of them deletes its
// .new files), so they are to be shipped again.
std::vector<std::string> NothingShipped(Directory& directory, const std::vector<const DataFile*>& left,
                                        const std::vector<DirectoryEntry>& entries) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind == EntryKind::File && !entry.hidden && MatchesPattern("*.new", LowerCase(entry.name)))
      return {};
  }
  ReleaseSet fitting = ReleaseSet::All();
  for (const DataFile* file : DataFiles()) {
    const auto data = directory.FileEntry(file->name);
    if (!data || data->length == 0) continue;
    if (std::find(left.begin(), left.end(), file) == left.end()) return {};
    fitting &= OldReleasesFitting(*file, data->length);
  }
  const Release* chosen = nullptr;
  std::string layouts;
  for (const Release& release : Releases()) {
    if (!fitting.Has(release)) continue;
    layouts.append(layouts.empty() ? "" : " or ").append(release.name);
    if (chosen == nullptr) chosen = &release;
  }
  if (chosen == nullptr) return {};
  return {"every data file fits only " + layouts +
          ": ship the .new files of v4.7a again and run quelbra --from=" + std::string(chosen->option)};
}

}  // namespace

bool ProvedUpgraded(Directory& directory, const DataFile& file) {
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  const ConversionStep& last = file.steps.back();
  // The lengths first: only a file of its backup's converted length is read.
  if (!data || !backup || !WholeRecords(backup->length, last.oldRecordLength, EmptyFile::Counts) ||
      data->length != backup->length / static_cast<std::uint64_t>(last.oldRecordLength) *
                          static_cast<std::uint64_t>(last.newRecordLength)) {
    return false;
  }
  return directory.CanOpenToCompare(file.backupName) && directory.CanOpenToCompare(file.name) &&
         CompareWithStep(directory, file.backupName, last, file.name) == Likeness::Equal;
}

std::vector<std::string> LeftBehindFiles(Directory& directory) {
  const std::vector<DirectoryEntry> entries = directory.List();
  std::vector<const DataFile*> left;
  for (const DataFile* file : DataFiles()) {
    if (MayBeLeftBehind(directory, *file, entries)) left.push_back(file);
  }
  if (left.empty()) return {};
  // The releases that each upgraded file's backup was converted from.
  ReleaseSet upgradedBy = ReleaseSet::All();
  bool anyUpgraded = false;
  for (const DataFile* file : DataFiles()) {
    if (!ProvedUpgraded(directory, *file)) continue;
    anyUpgraded = true;
    upgradedBy &= ReleasesConverting(*file, directory.FileEntry(file->backupName)->length);
  }
  if (!anyUpgraded) return NothingShipped(directory, left, entries);
  std::vector<std::string> lines;
  for (const DataFile* file : left) {
    const auto data = directory.FileEntry(file->name);
    // Its old layouts: "v4.4a", "v4.4a or v4.5a".
    const ReleaseSet ofItsLayout = OldReleasesFitting(*file, data->length);
    const ReleaseSet converting = ReleasesConverting(*file, data->length);
    std::string layouts;
    // Of the releases that upgraded the others and convert this file, the one of its layout.
    const Release* chosen = nullptr;
    for (const Release& release : Releases()) {
      if (ofItsLayout.Has(release)) layouts.append(layouts.empty() ? "" : " or ").append(release.name);
      if (!upgradedBy.Has(release) || !converting.Has(release)) continue;
      if (chosen == nullptr || (ofItsLayout.Has(release) && !ofItsLayout.Has(*chosen))) chosen = &release;
    }
    if (chosen == nullptr) continue;
    lines.push_back(data->name + " fits only " + layouts + " beside upgraded files: put " +
                    std::string(file->newName) +
                    " beside it and run quelbra --from=" + std::string(chosen->option));
  }
  return lines;
}

}  // namespace quelbra
