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
#include "platform/name_taken.h"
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
  std::string text;
  for (const LayoutFit& fit : FitsOf(file, length)) {
    text += (text.empty() ? "" : "; ") + Records(fit.records) + " of " + Alternatives(fit.releases);
  }
  return Bytes(length) + ": " + (text.empty() ? "no whole number of records of any release" : text);
}

void Show(Colour colour, std::string_view text) {
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

std::string NoRoomText(const WithheldChange& noRoom) {
  return noRoom.name + " needs " + Bytes(noRoom.length) + " more of the disk, where " + Bytes(noRoom.free) +
         (noRoom.free == 1 ? " is" : " are") + " free.";
}

std::string StoredAs(const DirectoryEntry& entry) {
  return entry.name == LowerCase(entry.name) ? "" : " (stored as " + entry.name + ")";
}

// What takes a name that the run needs for a file; the plan does not tell a hidden file apart.
std::string WhatTakes(const DirectoryEntry& entry) {
  const NameTaker taker = NameTakerOf(entry);
  return std::string(WordsOf(taker == NameTaker::HiddenFile ? NameTaker::OtherFile : taker).text);
}

void ShowFile(const Directory& directory, const DataFile& file, std::string_view name) {
  std::string text = "  " + std::string(name) + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
  if (const auto entry = directory.FileEntry(name)) {
    text += DescribeLength(file, entry->length) + StoredAs(*entry);
  } else if (const auto other = directory.EntryTaking(name)) {
    text += "absent: " + WhatTakes(*other) + " has this name";
  } else {
    text += "absent";
  }
  Show(kWhite, text);
}

// What the releases that fit say to the operator: the lines, and the releases that fit every data
// file that is not upgraded already.
struct Advice {
  std::vector<std::string> lines;
  ReleaseSet releases;
};

// A data file proved upgraded by its backup is left as it is by any release, and counted apart.
// Where one was upgraded and another left behind by a stop, that one is named with the next step.
Advice ReleasesThatFit(Directory& directory, DataFileList files) {
  Advice advice{{}, ReleaseSet::All()};
  ReleaseSet& fits = advice.releases;
  std::size_t present = 0;
  std::size_t upgraded = 0;
  for (const DataFile* file : files) {
    const auto entry = directory.FileEntry(file->name);
    if (!entry) continue;
    ++present;
    if (ProvedUpgraded(directory, *file)) {
      ++upgraded;
      continue;
    }
    fits &= ReleasesFitting(*file, entry->length);
  }
  if (present == 0) {
    advice.lines.emplace_back("No data file is present: a new install (--from=new) installs the new files.");
    return advice;
  }
  if (upgraded == present) {
    advice.lines.emplace_back(
        "Every data file is already upgraded: a run with any --from leaves them as they are.");
    return advice;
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
    advice.lines.push_back(releases.empty() ? "No release fits every data file."
                                            : "Every data file fits " + Alternatives(releases) + use);
  } else {
    const std::size_t others = present - upgraded;
    const std::string theOthers = others == 1 ? "the other" : "the other " + std::to_string(others);
    advice.lines.push_back(
        std::to_string(upgraded) + (upgraded == 1 ? " data file is" : " data files are") +
        " upgraded already, and " +
        (releases.empty() ? "no release fits " + theOthers + "."
                          : theOthers + (others == 1 ? " fits " : " fit ") + Alternatives(releases) + use));
  }
  for (const std::string& line : LeftBehindFiles(directory)) advice.lines.push_back(line + ".");
  return advice;
}

// Where a data file is absent, empty or no whole number of records of any release, and its
// backup holds whole records, how to put the backup back: by the names as they are stored.
std::vector<std::string> RecoveryHints(const Directory& directory, DataFileList files) {
  std::vector<std::string> hints;
  for (const DataFile* file : files) {
    const auto data = directory.FileEntry(file->name);
    const auto backup = directory.FileEntry(file->backupName);
    if (!backup || !WholeRecordsOfARelease(*file, backup->length, EmptyFile::DoesNotCount)) continue;
    const std::string state = !data               ? "absent"
                              : data->length == 0 ? "empty"
                              : !WholeRecordsOfARelease(*file, data->length, EmptyFile::Counts)
                                  ? "no whole number of records of any release"
                                  : "";
    if (state.empty()) continue;
    hints.push_back(std::string(file->name) + " is " + state + ", but " + backup->name + " holds " +
                    DescribeLength(*file, backup->length) + ".");
    hints.push_back("  To put it back: " + PutBackAdvice(directory, *file));
  }
  return hints;
}

// What a script can do about a failure: make a file writable, the volume writable, room on the
// disk, the files smaller; anything else it cannot tell apart.
PlanStop::Kind StopKindOf(ErrorCause cause) {
  using Kind = PlanStop::Kind;
  switch (cause) {
    case ErrorCause::ReadOnlyFile:
    case ErrorCause::Protected:
      return Kind::ReadOnlyFile;
    case ErrorCause::RecordLimit:
      return Kind::RecordLimit;
    case ErrorCause::ReadOnlyVolume:
      return Kind::ReadOnlyVolume;
    case ErrorCause::TooLarge:
      return Kind::FileSizeLimit;
    case ErrorCause::NoSpace:
      return Kind::DiskFull;
    default:
      return Kind::Failure;
  }
}

}  // namespace

std::string OperationText(const PlanOperation& operation) {
  using Kind = PlanOperation::Kind;
  const std::string bytes = operation.bytes ? ", " + Bytes(*operation.bytes) : "";
  switch (operation.kind) {
    case Kind::Delete:
      return "delete " + operation.name;
    case Kind::Rename:
      return "rename " + operation.name + " to " + operation.newName;
    case Kind::Create:
      return "create " + operation.name + bytes;
    case Kind::Write:
      return "write " + operation.name + bytes;
    case Kind::Replace:
      return "replace " + operation.name + " with " + operation.newName + ", keeping the previous file as " +
             operation.backupName;
    case Kind::Keep:
      return "keep " + operation.name +
             (operation.backupName.empty() ? " as it is: "
                                           : " and " + operation.backupName + " as they are: ") +
             operation.reason;
  }
  return {};
}

void Plan::ShowOperations(bool beneathTheLastLine) {
  if (operations_.empty()) return;
  const std::string indent = beneathTheLastLine ? "    " : "  ";
  for (const PlanOperation& operation : operations_) Show(kGrey, indent + OperationText(operation));
  if (!beneathTheLastLine) run_.push_back({std::nullopt, {}, {}});
  auto& owner = run_.back().operations;
  owner.insert(owner.end(), operations_.begin(), operations_.end());
  operations_.clear();
}

// The run played with its changes withheld: its lines as it would print them, each line about a
// file with the operations that lead to it beneath it.
void Plan::Tell(const WithheldChange& change) {
  using Kind = WithheldChange::Kind;
  using Operation = PlanOperation::Kind;
  switch (change.kind) {
    case Kind::Remove:
      operations_.push_back({.kind = Operation::Delete, .name = change.name});
      break;
    case Kind::Rename:
      operations_.push_back({.kind = Operation::Rename, .name = change.name, .newName = change.newName});
      break;
    case Kind::Create:
      operations_.push_back({.kind = Operation::Create, .name = change.name});
      break;
    case Kind::Written: {
      const auto created =
          std::find_if(operations_.begin(), operations_.end(), [&](const PlanOperation& operation) {
            return operation.kind == Operation::Create && operation.name == change.name;
          });
      if (created != operations_.end()) {
        created->bytes = change.length;
      } else {
        operations_.push_back({.kind = Operation::Write, .name = change.name, .bytes = change.length});
      }
      break;
    }
    case Kind::Replace:
      operations_.push_back({.kind = Operation::Replace,
                             .name = change.name,
                             .newName = change.newName,
                             .backupName = change.backupName});
      break;
    case Kind::NoRoom:
      noRoom_ = change;
      break;
  }
}

void Plan::Kept(std::string_view name, std::string_view backupName, std::string_view keyword,
                std::string_view reason) {
  operations_.push_back({.kind = PlanOperation::Kind::Keep,
                         .name = std::string(name),
                         .backupName = std::string(backupName),
                         .keyword = std::string(keyword),
                         .reason = std::string(reason)});
}

void Plan::Judged(const DataFile& file, std::size_t step, const UpgradeVerdict& verdict) {
  // A rule about the temporary file decides its own step.
  const bool ofTheTemporaryFile =
      verdict.action != UpgradeAction::Convert && verdict.action != UpgradeAction::Already &&
      verdict.action != UpgradeAction::Remake && verdict.action != UpgradeAction::Keep;
  verdicts_.push_back({std::string(file.name), ofTheTemporaryFile ? verdict.step : step, verdict.reason});
}

// A run that took the lock after the plan looked may have changed what the plan read: the plan
// tests the lock again at its end, before its run's closing lines.
void Plan::CheckLockAtEnd() {
  if (testedAtEnd_) return;
  testedAtEnd_ = true;
  if (AnotherRunHoldsTheLock()) RaiseLockTaken(*this);
}

// Each file's operations are its own: what came before and led to no line of its own is shown by
// itself.
void Plan::NextFile() { ShowOperations(false); }

void Plan::Line(Colour colour, std::string_view text, RunLineKind kind) {
  // Before the play starts, a line is the plan's own.
  if (!played_) return Show(colour, text);
  if (kind == RunLineKind::End) CheckLockAtEnd();
  if (!AboutAFile(kind)) ShowOperations(false);
  Show(colour, "  " + std::string(text));
  run_.push_back({kind, std::string(text), {}});
  ShowOperations(true);
}

// A run's line for standard error goes there in its plan too.
void Plan::ErrorLine(std::string_view text) { PutErrorLine(text); }

void Plan::Finish(ExitStatus status) {
  CloseAllRecordFiles();
  // The directory as the plan found it, its changes dropped.
  played_.reset();
  // A directory that could not be entered ends with its usage error alone, but for programs.
  if (read_ == nullptr) {
    if (json_) PutDataLine(Object(status));
    return;
  }
  ShowOperations(false);
  if (noRoom_) Show(kYellow, NoRoomText(*noRoom_));
  for (const std::string& hint : hints_) Show(kYellow, hint);
  Show(kGrey, "Nothing was changed: this was only a plan.");
  if (json_) PutDataLine(Object(status));
}

RunTimeError Plan::StopOf(const RunTimeError& error) {
  if (testedAtEnd_ || IsLockTaken(error)) return error;
  testedAtEnd_ = true;
  return AnotherRunHoldsTheLock() ? ShowLockTaken(*this) : error;
}

void Plan::Stopped(const RunTimeError& error, ExitStatus status, std::string line) {
  using Kind = PlanStop::Kind;
  const Kind kind = IsLockTaken(error)                               ? Kind::Lock
                    : error.cause == ErrorCause::HeldByAnother       ? Kind::HeldFile
                    : !error.number                                  ? Kind::Refusal
                    : error.number == ErrorNumber::FileAlreadyExists ? Kind::Names
                                                                     : StopKindOf(error.cause);
  std::vector<std::string> files;
  for (const std::string& name : {error.name, error.newName}) {
    if (!name.empty()) files.push_back(name);
  }
  stop_ = PlanStop{kind, status, error.operation, std::move(files), error.cause, std::move(line)};
}

void Plan::DirectoryNotEntered(ErrorCause cause, std::string line) {
  stop_ = PlanStop{PlanStop::Kind::Directory,
                   ExitStatus::BadCommandLine(),
                   std::nullopt,
                   {givenDirectory_},
                   cause,
                   std::move(line)};
}

ExitStatus Plan::Present(Directory& directory) {
  const Release* from = from_;
  read_ = &directory;
  // Before the directory is read: a run that holds the lock may take away what the plan reads.
  const bool lockTaken = AnotherRunHoldsTheLock();
  const DataFileList files = DataFiles();
  Show(kYellow, "Data files:");
  for (const DataFile* file : files) ShowFile(directory, *file, file->name);
  Show(kYellow, "Backups:");
  for (const DataFile* file : files) ShowFile(directory, *file, file->backupName);
  Advice advice = ReleasesThatFit(directory, files);
  for (const std::string& line : advice.lines) Show(kYellow, line);
  advice_ = std::move(advice.lines);
  fitEveryFile_ = advice.releases;
  hints_ = RecoveryHints(directory, files);
  if (from == nullptr) {
    if (lockTaken) RaiseLockTaken(*this);
    CheckLockAtEnd();
    Show(kYellow, "With --from=R (" + ReleaseOptionsText() + ") the plan shows what a run would do.");
    return ExitStatus::Done();
  }
  Show(kYellow, "What quelbra --from=" + std::string(from->option) + " would do:");
  PlanDirectory& played = played_.emplace(directory, this);
  roomAtStart_ = played.Room();
  if (lockTaken) RaiseLockTaken(*this);
  if (const auto end = EndIfNothingToInstall(played, *this)) return *end;
  return InstallNewFiles(played, *this, *from->fromVersion);
}

}  // namespace quelbra
