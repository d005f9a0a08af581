#include "driver/plan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/data_files.h"
#include "driver/directory_lock.h"
#include "driver/dispatch.h"
#include "driver/installation.h"
#include "driver/left_behind.h"
#include "driver/releases.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr Colour kWhite = Colour::White;
constexpr Colour kYellow = Colour::Yellow;
constexpr Colour kGrey = Colour::Grey;

using DataFileList = std::span<const DataFile* const>;

std::string WithCommas(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Bytes(std::uint64_t length) { return WithCommas(length) + (length == 1 ? " byte" : " bytes"); }

std::string Records(std::uint64_t count) { return WithCommas(count) + (count == 1 ? " record" : " records"); }

// "a", "a or b", "a, b or c"
std::string Alternatives(const std::vector<std::string_view>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

// What a data file's or backup's length is in the releases' layouts: the releases that fit it,
// those of one layout in a row together.
std::string DescribeLength(const DataFile& file, std::uint64_t length) {
  if (length == 0) return "empty: whole for every release";
  const ReleaseSet fitting = ReleasesFitting(file, length);
  std::vector<std::pair<int, std::vector<std::string_view>>> groups;  // a record length, its releases
  int previousLength = 0;
  for (const Release& release : Releases()) {
    if (!release.hasDataFiles) continue;
    const int recordLength = RecordLengthIn(file, release);
    if (fitting.Has(release)) {
      if (recordLength != previousLength) groups.emplace_back(recordLength, std::vector<std::string_view>{});
      groups.back().second.push_back(release.name);
    }
    previousLength = recordLength;
  }
  std::string text;
  for (const auto& [recordLength, releases] : groups) {
    text += (text.empty() ? "" : "; ") + Records(length / static_cast<std::uint64_t>(recordLength)) + " of " +
            Alternatives(releases);
  }
  return Bytes(length) + ": " + (text.empty() ? "no whole number of records of any release" : text);
}

void Show(Colour colour, std::string_view text) {
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

std::string StoredAs(const DirectoryEntry& entry) {
  return entry.name == LowerCase(entry.name) ? "" : " (stored as " + entry.name + ")";
}

// What takes a name that the run needs for a file.
std::string WhatTakes(const DirectoryEntry& entry) {
  if (entry.kind == EntryKind::Directory) return "a directory";
  if (entry.kind == EntryKind::Other) return "a link or special file";
  return "another file";
}

void ShowFile(const DataFile& file, std::string_view name) {
  std::string text = "  " + std::string(name) + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
  if (const auto entry = FileEntry(name)) {
    text += DescribeLength(file, entry->length) + StoredAs(*entry);
  } else if (const auto other = EntryTaking(name)) {
    text += "absent: " + WhatTakes(*other) + " has this name";
  } else {
    text += "absent";
  }
  Show(kWhite, text);
}

// A data file proved upgraded by its backup is left as it is by any release, and counted apart.
// Where one was upgraded and another left behind by a stop, that one is named with the next step.
void ShowReleasesThatFit(DataFileList files) {
  ReleaseSet fits = ReleaseSet::All();
  std::size_t present = 0;
  std::size_t upgraded = 0;
  for (const DataFile* file : files) {
    const auto entry = FileEntry(file->name);
    if (!entry) continue;
    ++present;
    if (ProvedUpgraded(*file)) {
      ++upgraded;
      continue;
    }
    fits &= ReleasesFitting(*file, entry->length);
  }
  if (present == 0) {
    Show(kYellow, "No data file is present: a new install (--from=new) installs the new files.");
    return;
  }
  if (upgraded == present) {
    Show(kYellow, "Every data file is already upgraded: a run with any --from leaves them as they are.");
    return;
  }
  std::vector<std::string_view> releases;
  std::string_view option;
  // Of the releases that --from names: v4.7a fits wherever v4.6a does.
  for (const Release& release : Releases()) {
    if (!fits.Has(release) || release.option.empty()) continue;
    releases.push_back(release.name);
    option = release.option;
  }
  const std::string use = releases.size() == 1 ? ": use --from=" + std::string(option) + "." : ".";
  if (upgraded == 0) {
    Show(kYellow, releases.empty() ? "No release fits every data file."
                                   : "Every data file fits " + Alternatives(releases) + use);
  } else {
    const std::size_t others = present - upgraded;
    const std::string theOthers = others == 1 ? "the other" : "the other " + std::to_string(others);
    Show(kYellow, std::to_string(upgraded) + (upgraded == 1 ? " data file is" : " data files are") +
                      " upgraded already, and " +
                      (releases.empty()
                           ? "no release fits " + theOthers + "."
                           : theOthers + (others == 1 ? " fits " : " fit ") + Alternatives(releases) + use));
  }
  for (const std::string& line : LeftBehindFiles()) Show(kYellow, line + ".");
}

// Where a data file is absent, empty or no whole number of records of any release, and its
// backup holds whole records, how to put the backup back: by the names as they are stored.
std::vector<std::string> RecoveryHints(DataFileList files) {
  std::vector<std::string> hints;
  for (const DataFile* file : files) {
    const auto data = FileEntry(file->name);
    const auto backup = FileEntry(file->backupName);
    if (!backup || backup->length == 0 || ReleasesFitting(*file, backup->length).Empty()) continue;
    const std::string state = !data               ? "absent"
                              : data->length == 0 ? "empty"
                              : ReleasesFitting(*file, data->length).Empty()
                                  ? "no whole number of records of any release"
                                  : "";
    if (state.empty()) continue;
    hints.push_back(std::string(file->name) + " is " + state + ", but " + backup->name + " holds " +
                    DescribeLength(*file, backup->length) + ".");
    hints.push_back("  To put it back: " + PutBackAdvice(*file));
  }
  return hints;
}

}  // namespace

void Plan::ShowOperations(std::string_view indent) {
  for (const std::string& operation : operations_) Show(kGrey, std::string(indent) + operation);
  operations_.clear();
  creations_.clear();
}

// The run played with its changes withheld: its lines as it would print them, each line about a
// file with the operations that lead to it beneath it.
void Plan::Tell(const WithheldChange& change) {
  using Kind = WithheldChange::Kind;
  // The loop's own step on a .new file starts the operations of the next line; what came
  // before it and led to no line of its own is shown by itself.
  if ((change.kind == Kind::Remove || change.kind == Kind::Rename) &&
      MatchesPattern("*.new", LowerCase(change.name))) {
    ShowOperations("  ");
  }
  switch (change.kind) {
    case Kind::Remove:
      operations_.push_back("delete " + change.name);
      break;
    case Kind::Rename:
      operations_.push_back("rename " + change.name + " to " + change.newName);
      break;
    case Kind::Create:
      creations_.emplace_back(change.name, operations_.size());
      operations_.push_back("create " + change.name);
      break;
    case Kind::Written: {
      const auto created = std::find_if(creations_.begin(), creations_.end(),
                                        [&](const auto& creation) { return creation.first == change.name; });
      const std::string written = ", " + Bytes(change.length);
      if (created != creations_.end()) {
        operations_[created->second] += written;
      } else {
        operations_.push_back("write " + change.name + written);
      }
      break;
    }
    case Kind::Replace:
      operations_.push_back("replace " + change.name + " with " + change.newName +
                            ", keeping the previous file as " + change.backupName);
      break;
    case Kind::NoRoom:
      noRoom_ = change.name + " needs " + Bytes(change.length) + " more of the disk, where " +
                Bytes(change.free) + (change.free == 1 ? " is" : " are") + " free.";
      break;
  }
}

void Plan::Kept(std::string_view name, std::string_view backupName, std::string_view reason) {
  operations_.push_back(
      "keep " + std::string(name) +
      (backupName.empty() ? " as it is: " : " and " + std::string(backupName) + " as they are: ") +
      std::string(reason));
}

// A run that took the lock after the plan looked may have changed what the plan read: the plan
// tests the lock again at its end, before its run's closing lines.
void Plan::CheckLockAtEnd() {
  if (testedAtEnd_) return;
  testedAtEnd_ = true;
  if (AnotherRunHoldsTheLock()) RaiseLockTaken();
}

void Plan::Line(Colour colour, std::string_view text, RunLineKind kind) {
  if (kind == RunLineKind::End) CheckLockAtEnd();
  if (kind != RunLineKind::File) ShowOperations("  ");
  Show(colour, "  " + std::string(text));
  ShowOperations("    ");
}

// A run's line for standard error goes there in its plan too.
void Plan::ErrorLine(std::string_view text) { PutErrorLine(text); }

void Plan::Finish() {
  CloseAllRecordFiles();
  ShowOperations("  ");
  if (!noRoom_.empty()) Show(kYellow, noRoom_);
  for (const std::string& hint : hints_) Show(kYellow, hint);
  Show(kGrey, "Nothing was changed: this was only a plan.");
}

RunTimeError Plan::StopOf(const RunTimeError& error) {
  if (testedAtEnd_ || IsLockTaken(error)) return error;
  testedAtEnd_ = true;
  return AnotherRunHoldsTheLock() ? ShowLockTaken() : error;
}

ExitStatus Plan::Present(const Release* from) {
  // Before the directory is read: a run that holds the lock may take away what the plan reads.
  const bool lockTaken = AnotherRunHoldsTheLock();
  const DataFileList files = DataFiles();
  Show(kYellow, "Data files:");
  for (const DataFile* file : files) ShowFile(*file, file->name);
  Show(kYellow, "Backups:");
  for (const DataFile* file : files) ShowFile(*file, file->backupName);
  ShowReleasesThatFit(files);
  hints_ = RecoveryHints(files);
  if (from == nullptr) {
    if (lockTaken) RaiseLockTaken();
    CheckLockAtEnd();
    Show(kYellow, "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.");
    return ExitStatus::Done();
  }
  Show(kYellow, "What quelbra --from=" + std::string(from->option) + " would do:");
  scope_.emplace(*this);
  CountRoom();
  if (lockTaken) RaiseLockTaken();
  if (const auto end = EndIfNothingToInstall()) return *end;
  return InstallNewFiles(*from->fromVersion);
}

}  // namespace quelbra
