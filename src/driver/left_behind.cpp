#include "driver/left_behind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/data_files.h"
#include "driver/dispatch.h"
#include "driver/installation.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/names.h"
#include "records/earlier_work.h"

namespace quelbra {

namespace {

// The releases that convert anything, with their names as a layout and as --from takes them.
struct ConvertingRelease {
  FromVersion version;
  std::string_view layout;
  std::string_view option;
};
constexpr std::array<ConvertingRelease, 2> kConvertingReleases = {{
    {FromVersion::V44a, "v4.4a", "4.4a"},
    {FromVersion::V45a, "v4.5a", "4.5a"},
}};

bool HasNewFile(const DataFile& file, const std::vector<DirectoryEntry>& entries) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::File || entry.hidden) continue;
    const std::string name = LowerCase(entry.name);
    if (MatchesPattern("*.new", name) && TargetNameOf(name) == file.name) return true;
  }
  return false;
}

// Where a release would still convert the data file, and nothing else would finish it.
bool MayBeLeftBehind(const DataFile& file, const std::vector<DirectoryEntry>& entries) {
  const auto data = FileEntry(file.name);
  if (!data || data->length == 0 ||
      data->length % static_cast<std::uint64_t>(file.steps.back().newRecordLength) == 0) {
    return false;
  }
  if (FileEntry(file.temporaryName) || HasNewFile(file, entries)) return false;
  for (const ConvertingRelease& release : kConvertingReleases) {
    if (ReleaseConverts(file, release.version, data->length)) return true;
  }
  return false;
}

// "v4.4a", "v4.4a or v4.5a": the old layouts that the length is whole records of.
std::string LayoutsFitted(const DataFile& file, std::uint64_t length) {
  std::string layouts;
  for (const ConvertingRelease& release : kConvertingReleases) {
    const auto recordLength = static_cast<std::uint64_t>(RecordLengthIn(file, release.version));
    if (recordLength == static_cast<std::uint64_t>(file.steps.back().newRecordLength)) continue;
    if (length % recordLength != 0) continue;
    layouts += (layouts.empty() ? "" : " or ") + std::string(release.layout);
  }
  return layouts;
}

}  // namespace

bool ProvedUpgraded(const DataFile& file) {
  const auto data = FileEntry(file.name);
  const auto backup = FileEntry(file.backupName);
  const ConversionStep& last = file.steps.back();
  // The lengths first: only a file of its backup's converted length is read.
  if (!data || !backup || backup->length % static_cast<std::uint64_t>(last.oldRecordLength) != 0 ||
      data->length != backup->length / static_cast<std::uint64_t>(last.oldRecordLength) *
                          static_cast<std::uint64_t>(last.newRecordLength)) {
    return false;
  }
  return CanOpenToCompare(file.backupName) && CanOpenToCompare(file.name) &&
         CompareWithStep(file.backupName, last, file.name) == Likeness::Equal;
}

std::vector<std::string> LeftBehindFiles() {
  const std::vector<DirectoryEntry> entries = ListDirectory();
  std::vector<const DataFile*> left;
  for (const DataFile* file : DataFiles()) {
    if (MayBeLeftBehind(*file, entries)) left.push_back(file);
  }
  if (left.empty()) return {};
  // The releases that each upgraded file's backup was converted from.
  std::array<bool, kConvertingReleases.size()> upgradedBy{};
  upgradedBy.fill(true);
  bool anyUpgraded = false;
  for (const DataFile* file : DataFiles()) {
    if (!ProvedUpgraded(*file)) continue;
    anyUpgraded = true;
    const std::uint64_t backupLength = FileEntry(file->backupName)->length;
    for (std::size_t i = 0; i < kConvertingReleases.size(); ++i) {
      upgradedBy[i] = upgradedBy[i] && ReleaseConverts(*file, kConvertingReleases[i].version, backupLength);
    }
  }
  if (!anyUpgraded) return {};
  std::vector<std::string> lines;
  for (const DataFile* file : left) {
    const auto data = FileEntry(file->name);
    const std::string layouts = LayoutsFitted(*file, data->length);
    // Of the releases that upgraded the others and convert this file, the one of its layout.
    const ConvertingRelease* chosen = nullptr;
    for (std::size_t i = 0; i < kConvertingReleases.size(); ++i) {
      const ConvertingRelease& release = kConvertingReleases[i];
      if (!upgradedBy[i] || !ReleaseConverts(*file, release.version, data->length)) continue;
      const bool ofItsLayout = layouts.find(release.layout) != std::string::npos;
      if (chosen == nullptr || (ofItsLayout && layouts.find(chosen->layout) == std::string::npos)) {
        chosen = &release;
      }
    }
    if (chosen == nullptr) continue;
    lines.push_back(data->name + " fits only " + layouts + " beside upgraded files: put " +
                    std::string(file->newName) +
                    " beside it and run quelbra --from=" + std::string(chosen->option));
  }
  return lines;
}

}  // namespace quelbra
