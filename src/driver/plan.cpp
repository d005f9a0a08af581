#include "driver/plan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/data_files.h"
#include "driver/directory_lock.h"
#include "driver/dispatch.h"
#include "driver/installation.h"
#include "driver/left_behind.h"
#include "driver/run_lines.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/names.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr Colour kWhite = Colour::White;
constexpr Colour kYellow = Colour::Yellow;
constexpr Colour kGrey = Colour::Grey;

constexpr std::array<std::string_view, 4> kReleaseNames = {"v4.4a", "v4.5a", "v4.6a", "v4.7a"};
// The releases that --from can name but the new install: all but the current one.
constexpr std::size_t kOlderReleases = 3;
constexpr std::array<FromVersion, kOlderReleases> kOlderVersions = {FromVersion::V44a, FromVersion::V45a,
                                                                    FromVersion::V46a};
constexpr std::array<std::string_view, kOlderReleases> kFromOptions = {"4.4a", "4.5a", "4.6a"};

// A data file and its record length in each release, as the dispatch table has them: a release
// that a check converts from has that check's old layout, any other the layout of the last
// conversion.
struct FileReleases {
  const DataFile* file;
  std::string name;
  std::array<int, 4> recordLengths{};
};

std::vector<FileReleases> FilesAndReleases() {
  std::vector<FileReleases> files;
  for (const DataFile* data : DataFiles()) {
    FileReleases file{data, std::string(data->name)};
    file.recordLengths[3] = data->steps.back().newRecordLength;
    for (std::size_t release = 0; release < kOlderReleases; ++release) {
      file.recordLengths[release] = RecordLengthIn(*data, kOlderVersions[release]);
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::string BackupNameOf(const FileReleases& file) { return std::string(file.file->backupName); }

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

bool FitsRelease(const FileReleases& file, std::uint64_t length, std::size_t release) {
  return length % static_cast<std::uint64_t>(file.recordLengths[release]) == 0;
}

bool FitsAnyRelease(const FileReleases& file, std::uint64_t length) {
  for (std::size_t release = 0; release < kReleaseNames.size(); ++release) {
    if (FitsRelease(file, length, release)) return true;
  }
  return false;
}

// What a data file's or backup's length is in the releases' layouts.
std::string DescribeLength(const FileReleases& file, std::uint64_t length) {
  if (length == 0) return "empty: whole for every release";
  std::string groups;
  for (std::size_t release = 0; release < kReleaseNames.size(); ++release) {
    const int recordLength = file.recordLengths[release];
    if (release > 0 && recordLength == file.recordLengths[release - 1]) continue;
    if (!FitsRelease(file, length, release)) continue;
    std::vector<std::string_view> releases;
    for (std::size_t same = release; same < kReleaseNames.size() && file.recordLengths[same] == recordLength;
         ++same) {
      releases.push_back(kReleaseNames[same]);
    }
    groups += (groups.empty() ? "" : "; ") + Records(length / static_cast<std::uint64_t>(recordLength)) +
              " of " + Alternatives(releases);
  }
  return Bytes(length) + ": " + (groups.empty() ? "no whole number of records of any release" : groups);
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

void ShowFile(const FileReleases& file, const std::string& name) {
  std::string text = "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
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
void ShowReleasesThatFit(const std::vector<FileReleases>& files) {
  std::array<bool, kOlderReleases> fits{true, true, true};
  std::size_t present = 0;
  std::size_t upgraded = 0;
  for (const FileReleases& file : files) {
    const auto entry = FileEntry(file.name);
    if (!entry) continue;
    ++present;
    if (ProvedUpgraded(*file.file)) {
      ++upgraded;
      continue;
    }
    for (std::size_t release = 0; release < kOlderReleases; ++release) {
      fits[release] = fits[release] && FitsRelease(file, entry->length, release);
    }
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
  for (std::size_t release = 0; release < kOlderReleases; ++release) {
    if (!fits[release]) continue;
    releases.push_back(kReleaseNames[release]);
    option = kFromOptions[release];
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
std::vector<std::string> RecoveryHints(const std::vector<FileReleases>& files) {
  std::vector<std::string> hints;
  for (const FileReleases& file : files) {
    const auto data = FileEntry(file.name);
    const auto backup = FileEntry(BackupNameOf(file));
    if (!backup || backup->length == 0 || !FitsAnyRelease(file, backup->length)) continue;
    const std::string state = !data               ? "absent"
                              : data->length == 0 ? "empty"
                              : !FitsAnyRelease(file, data->length)
                                  ? "no whole number of records of any release"
                                  : "";
    if (state.empty()) continue;
    hints.push_back(file.name + " is " + state + ", but " + backup->name + " holds " +
                    DescribeLength(file, backup->length) + ".");
    hints.push_back("  To put it back: mv " + backup->name + " " + (data ? data->name : file.name) +
                    ", put the shipped " + NewNameOf(*file.file) + " beside it, and run Quelbra again.");
  }
  return hints;
}

// The run played with its changes withheld: its lines as it would print them, each line about a
// file with the operations that lead to it beneath it.
std::vector<std::string> hints;
std::vector<std::string> operations;
// Where in `operations` the creation of a file stands, to add its length when it is written.
std::vector<std::pair<std::string, std::size_t>> creations;
// Where the run would fill the disk: how much the file needed, and how much was free.
std::string noRoom;

void ShowOperations(std::string_view indent) {
  for (const std::string& operation : operations) Show(kGrey, std::string(indent) + operation);
  operations.clear();
  creations.clear();
}

void TellChange(const WithheldChange& change) {
  using Kind = WithheldChange::Kind;
  // The loop's own step on a .new file starts the operations of the next line; what came
  // before it and led to no line of its own is shown by itself.
  if ((change.kind == Kind::Remove || change.kind == Kind::Rename) &&
      MatchesPattern("*.new", LowerCase(change.name))) {
    ShowOperations("  ");
  }
  switch (change.kind) {
    case Kind::Remove:
      operations.push_back("delete " + change.name);
      break;
    case Kind::Rename:
      operations.push_back("rename " + change.name + " to " + change.newName);
      break;
    case Kind::Create:
      creations.emplace_back(change.name, operations.size());
      operations.push_back("create " + change.name);
      break;
    case Kind::Written: {
      const auto created = std::find_if(creations.begin(), creations.end(),
                                        [&](const auto& creation) { return creation.first == change.name; });
      const std::string written = ", " + Bytes(change.length);
      if (created != creations.end()) {
        operations[created->second] += written;
      } else {
        operations.push_back("write " + change.name + written);
      }
      break;
    }
    case Kind::Kept:
      operations.push_back(
          "keep " + change.name +
          (change.newName.empty() ? " as it is: " : " and " + change.newName + " as they are: ") +
          change.reason);
      break;
    case Kind::Replace:
      operations.push_back("replace " + change.name + " with " + change.newName +
                           ", keeping the previous file as " + change.backupName);
      break;
    case Kind::NoRoom:
      noRoom = change.name + " needs " + Bytes(change.length) + " more of the disk, where " +
               Bytes(change.free) + (change.free == 1 ? " is" : " are") + " free.";
      break;
  }
}

// Whether this run is a plan, and whether it has tested the lock at its end.
bool showingPlan = false;
bool testedAtEnd = false;

// A run that took the lock after the plan looked may have changed what the plan read: the plan
// tests the lock again at its end, before its run's closing lines.
void CheckLockAtEnd() {
  if (testedAtEnd) return;
  testedAtEnd = true;
  if (AnotherRunHoldsTheLock()) RaiseLockTaken();
}

void ShowLineOfRun(Colour colour, std::string_view text, RunLineKind kind) {
  if (kind == RunLineKind::End) CheckLockAtEnd();
  if (kind != RunLineKind::File) ShowOperations("  ");
  Show(colour, "  " + std::string(text));
  ShowOperations("    ");
}

void ShowHints() {
  if (!noRoom.empty()) Show(kYellow, noRoom);
  for (const std::string& hint : hints) Show(kYellow, hint);
}

void FinishPlan() {
  CloseAllRecordFiles();
  ShowOperations("  ");
  ShowHints();
  Show(kGrey, "Nothing was changed: this was only a plan.");
}

}  // namespace

RunTimeError StopOfPlan(const RunTimeError& error) {
  if (!showingPlan || testedAtEnd || IsLockTaken(error)) return error;
  testedAtEnd = true;
  return AnotherRunHoldsTheLock() ? ShowLockTaken() : error;
}

void ShowPlan(const Release* from) {
  showingPlan = true;
  // Before the directory is read: a run that holds the lock may take away what the plan reads.
  const bool lockTaken = AnotherRunHoldsTheLock();
  const std::vector<FileReleases> files = FilesAndReleases();
  Show(kYellow, "Data files:");
  for (const FileReleases& file : files) ShowFile(file, file.name);
  Show(kYellow, "Backups:");
  for (const FileReleases& file : files) ShowFile(file, BackupNameOf(file));
  ShowReleasesThatFit(files);
  hints = RecoveryHints(files);
  SetEndRunCleanup(&FinishPlan);
  if (from == nullptr) {
    if (lockTaken) RaiseLockTaken();
    CheckLockAtEnd();
    Show(kYellow, "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.");
    EndRun(0);
  }
  Show(kYellow, "What quelbra --from=" + std::string(from->name) + " would do:");
  WithholdChanges(&TellChange);
  DivertRunLines(&ShowLineOfRun);
  if (lockTaken) RaiseLockTaken();
  EndRunIfNothingToInstall();
  InstallNewFiles(from->fromVersion);
}

}  // namespace quelbra
