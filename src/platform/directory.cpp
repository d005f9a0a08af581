#include "platform/directory.h"

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/directory_model.h"
#include "platform/entry_kinds.h"
#include "platform/error_numbers.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

// The search's order: byte order of the lower-cased names, names equal but for case in byte
// order of the stored names.
struct OrderKey {
  std::string lower;
  std::string name;
  bool operator<(const OrderKey& other) const {
    return std::tie(lower, name) < std::tie(other.lower, other.name);
  }
};

OrderKey KeyOf(std::string_view name) { return {LowerCase(name), std::string(name)}; }

bool Findable(const DirectoryEntry& entry) { return entry.kind == EntryKind::File && !entry.hidden; }

class Model {
 public:
  void Load() {
    auto listing = os::ReadDirectory();
    ignoresCase_ = os::IgnoresLetterCase(listing);
    directoryProtection_ = os::ProtectionOfDirectory();
    for (auto& entry : listing) Add(std::move(entry));
    loaded_ = true;
  }
  bool Loaded() const { return loaded_; }
  bool IgnoresCase() const { return ignoresCase_; }
  Protection DirectoryProtection() const { return directoryProtection_; }

  // The first findable entry whose lower-cased name matches the lower-cased pattern. The loop of
  // a run asks for one pattern again and again while it takes the files found away, so where the
  // last search of the pattern ended is kept: no findable entry before it matches.
  const DirectoryEntry* FirstMatch(const std::string& pattern) {
    if (pattern != searchPattern_) {
      searchPattern_ = pattern;
      searchFrom_ = OrderKey{};
    }
    if (!searchFrom_) return nullptr;
    for (auto at = entries_.lower_bound(*searchFrom_); at != entries_.end(); ++at) {
      if (Findable(at->second) && MatchesPattern(pattern, at->first.lower)) {
        searchFrom_ = at->first;
        return &at->second;
      }
    }
    searchFrom_.reset();
    return nullptr;
  }

  // The first findable entry that is the name in any letter case.
  const DirectoryEntry* File(std::string_view name) const {
    const auto folded = byFold_.find(Fold(name));
    if (folded == byFold_.end()) return nullptr;
    for (const OrderKey& key : folded->second) {
      const DirectoryEntry& entry = entries_.at(key);
      if (Findable(entry) && SameName(entry.name, name)) return &entry;
    }
    return nullptr;
  }

  // What takes the name for a new entry, the stored entry `except` left aside: anything under
  // exactly the name, a file of it in any letter case (the same name to the game), and anything
  // of it in any letter case where the directory ignores letter case.
  const DirectoryEntry* Taking(std::string_view name, std::string_view except) const {
    if (const auto exact = entries_.find(KeyOf(name));
        exact != entries_.end() && exact->first.name != except) {
      return &exact->second;
    }
    const auto folded = byFold_.find(Fold(name));
    if (folded == byFold_.end()) return nullptr;
    for (const OrderKey& key : folded->second) {
      if (key.name == except) continue;
      const DirectoryEntry& entry = entries_.at(key);
      if ((ignoresCase_ || Findable(entry)) && SameName(entry.name, name)) return &entry;
    }
    return nullptr;
  }

  // In a plan, the name under which an entry of the model is still stored: changes withheld
  // leave the disk as it was. Empty for a file that only the plan has made.
  std::optional<std::string> DiskName(const std::string& name) const {
    const auto moved = onDisk_.find(name);
    return moved == onDisk_.end() ? std::optional(name) : moved->second;
  }
  void Moved(const std::string& from, const std::string& to) {
    const auto disk = DiskName(from);
    onDisk_.erase(from);
    onDisk_[to] = disk;
  }
  void Made(const std::string& name) { onDisk_[name] = std::nullopt; }
  void Gone(const std::string& name) { onDisk_.erase(name); }

  DirectoryEntry* Exact(const std::string& name) {
    const auto at = entries_.find(KeyOf(name));
    return at == entries_.end() ? nullptr : &at->second;
  }

  void Add(DirectoryEntry entry) {
    OrderKey key = KeyOf(entry.name);
    if (Findable(entry) && !searchPattern_.empty() && (!searchFrom_ || key < *searchFrom_) &&
        MatchesPattern(searchPattern_, key.lower)) {
      searchFrom_ = key;
    }
    byFold_[Fold(entry.name)].insert(key);
    entries_.insert_or_assign(std::move(key), std::move(entry));
  }

  DirectoryEntry Take(const std::string& name) {
    const OrderKey key = KeyOf(name);
    const auto at = entries_.find(key);
    DirectoryEntry entry = std::move(at->second);
    entries_.erase(at);
    const auto folded = byFold_.find(Fold(name));
    folded->second.erase(key);
    if (folded->second.empty()) byFold_.erase(folded);
    return entry;
  }

  // A change of the run's own that waits for the next flush of the directory.
  bool flushPending = false;
  // How many changes the run has made on the disk.
  std::uint64_t changesMade = 0;

  std::vector<DirectoryEntry> Entries() const {
    std::vector<DirectoryEntry> listing;
    listing.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) listing.push_back(entry);
    return listing;
  }

 private:
  // Where the directory ignores letter case, names are one as the system folds them; elsewhere
  // as the game takes them, A to Z for a to z.
  std::string Fold(std::string_view name) const {
    return ignoresCase_ ? os::FoldedName(name) : LowerCase(name);
  }
  bool SameName(std::string_view a, std::string_view b) const {
    return ignoresCase_ ? os::SameNameIgnoringCase(a, b) : LowerCase(a) == LowerCase(b);
  }

  bool loaded_ = false;
  bool ignoresCase_ = false;
  Protection directoryProtection_ = Protection::None;
  std::map<OrderKey, DirectoryEntry> entries_;
  std::map<std::string, std::set<OrderKey>> byFold_;
  std::string searchPattern_;
  std::optional<OrderKey> searchFrom_;
  std::map<std::string, std::optional<std::string>> onDisk_;
};

Model current;

// The sink installed by the innermost scope; the run's own where none is.
ChangeSink* installed = nullptr;

CheckedChanges* Plan() { return installed != nullptr ? installed->Checking() : nullptr; }
bool Withheld() { return installed != nullptr && !installed->MakesChanges(); }

Model& Current() {
  if (!current.Loaded()) current.Load();
  return current;
}

std::uint64_t Occupied(const RoomLeft& room, std::uint64_t length) {
  const std::uint64_t unit = room.space ? room.space->unit : 1;
  return (length + unit - 1) / unit * unit;
}

}  // namespace

namespace model {

void CheckChangeOnSystem(os::Access access, const std::string& name, FileOperation operation,
                         std::string_view newName) {
  if (Plan() == nullptr) return;
  if (const int refusal = os::Refusal(access, name)) {
    SetPlatformError(refusal);
    RaiseForErrno(operation, name, newName);
  }
}

bool MakesChanges() { return !Withheld(); }

std::optional<std::string> DiskName(const std::string& name) { return Current().DiskName(name); }

void AddFile(const std::string& name) {
  if (Withheld()) {
    Current().Made(name);
  } else {
    ++Current().changesMade;
  }
  DirectoryEntry entry;
  entry.name = name;
  entry.kind = EntryKind::File;
  Current().Add(std::move(entry));
}

void SetLength(const std::string& name, std::uint64_t length) {
  if (DirectoryEntry* entry = Current().Exact(name)) entry->length = length;
}

std::uint64_t TakeSpace(const std::string& name, std::uint64_t oldLength, std::uint64_t newLength) {
  CheckedChanges* plan = Plan();
  if (plan == nullptr || !plan->Room().space) return newLength;
  RoomLeft& room = plan->Room();
  const std::uint64_t more = Occupied(room, newLength) - Occupied(room, oldLength);
  if (more > room.space->bytes) {
    const std::uint64_t reached =
        Occupied(room, oldLength) + room.space->bytes / room.space->unit * room.space->unit;
    WithheldChange noRoom{WithheldChange::Kind::NoRoom, name, {}, more};
    noRoom.free = room.space->bytes;
    plan->Tell(noRoom);
    room.space->bytes = 0;
    return reached;
  }
  room.space->bytes -= more;
  return newLength;
}

bool TakeFileEntry() {
  CheckedChanges* plan = Plan();
  if (plan == nullptr || !plan->Room().fileEntries) return true;
  std::uint64_t& entries = *plan->Room().fileEntries;
  if (entries == 0) return false;
  --entries;
  return true;
}

std::optional<std::uint64_t> FileSizeLimit() {
  const CheckedChanges* plan = Plan();
  return plan != nullptr ? plan->Room().fileSizeLimit : std::nullopt;
}

void Tell(const WithheldChange& change) {
  if (CheckedChanges* plan = Plan()) plan->Tell(change);
}

}  // namespace model

std::string FindFirstMatch(std::string_view pattern) {
  const DirectoryEntry* found = Current().FirstMatch(LowerCase(pattern));
  return found != nullptr ? found->name : std::string();
}

std::string FindFile(std::string_view name) {
  const DirectoryEntry* found = Current().File(name);
  return found != nullptr ? found->name : std::string();
}

std::optional<DirectoryEntry> FileEntry(std::string_view name) {
  const DirectoryEntry* found = Current().File(name);
  return found != nullptr ? std::optional(*found) : std::nullopt;
}

std::optional<DirectoryEntry> EntryTaking(std::string_view name) {
  const DirectoryEntry* taking = Current().Taking(name, {});
  return taking != nullptr ? std::optional(*taking) : std::nullopt;
}

std::vector<DirectoryEntry> ListDirectory() { return Current().Entries(); }

bool DirectoryIgnoresLetterCase() { return Current().IgnoresCase(); }

void ForgetDirectory() { current = Model(); }

namespace {

// What keeps an entry from taking the name, for the line that reports it.
std::string WhatTakes(const DirectoryEntry& entry, std::string_view name) {
  const std::string what(entry.kind == EntryKind::File && entry.hidden ? "a hidden file"
                                                                       : WordsOf(entry.kind).text);
  const std::string stored = entry.name == name ? "" : " (" + entry.name + ")";
  return what + stored + " has that name";
}

// The name is taken by what `operation` on `from` (to `to`) needs.
void RaiseIfTaken(std::string_view name, std::string_view except, FileOperation operation,
                  std::string_view from, std::string_view to = {}) {
  if (const DirectoryEntry* taking = Current().Taking(name, except)) {
    Raise({ErrorNumber::FileAlreadyExists, CannotText(operation, from, to) + ": " + WhatTakes(*taking, name),
           ErrorCause::Exists, operation, std::string(from), std::string(to)});
  }
}

// Where an attribute refuses `operation` on the file (nullptr for a creation) and its names:
// the directory's first, as the system asks it first.
void RaiseIfProtected(const DirectoryEntry* file, FileOperation operation, std::string_view name,
                      std::string_view newName = {}) {
  const Protection directory = Current().DirectoryProtection();
  const bool directoryRefuses =
      directory == Protection::Immutable || (directory == Protection::AppendOnly && file != nullptr);
  const Protection protection = directoryRefuses  ? directory
                                : file != nullptr ? file->protection
                                                  : Protection::None;
  if (protection == Protection::None) return;
  const bool immutable = protection == Protection::Immutable;
  const std::string what = directoryRefuses ? "the directory" : "the file";
  const std::string fix = std::string(immutable ? "chattr -i " : "chattr -a ") +
                          (directoryRefuses ? "on the directory" : file->name);
  Raise({ErrorNumber::PathFileAccessError,
         CannotText(operation, name, newName) + ": " + what + " is " +
             (immutable ? "immutable" : "append-only") + " (" + fix + ")",
         ErrorCause::Protected, operation, std::string(name), std::string(newName)});
}

}  // namespace

void CheckAttributesAllowRename(std::string_view name, std::string_view newName) {
  const DirectoryEntry* file = Current().File(name);
  if (file != nullptr) RaiseIfProtected(file, FileOperation::Rename, file->name, newName);
}

void CheckNameIsFree(std::string_view name) {
  RaiseIfTaken(name, {}, FileOperation::Create, name);
  RaiseIfProtected(nullptr, FileOperation::Create, name);
}

void CheckReplaceNames(std::string_view dataName, std::string_view temporaryName,
                       std::string_view backupName) {
  const DirectoryEntry* data = Current().File(dataName);
  const std::string stored = data != nullptr ? data->name : std::string(dataName);
  RaiseIfTaken(backupName, {}, FileOperation::Rename, stored, backupName);
  // Where the replace is two renames, the data name must be free once the data file has left it:
  // in a directory that ignores letter case, an entry of it in another case takes it.
  RaiseIfTaken(stored, stored, FileOperation::Rename, temporaryName, stored);
}

void RenameFile(std::string_view oldName, std::string_view newName) {
  Model& directory = Current();
  const DirectoryEntry* from = directory.File(oldName);
  if (from == nullptr) {
    Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound,
          CannotText(FileOperation::Rename, oldName, newName) + ": the file is gone");
  }
  const std::string stored = from->name;
  RaiseIfTaken(newName, {}, FileOperation::Rename, stored, newName);
  const std::string target(newName);
  RaiseIfProtected(from, FileOperation::Rename, stored, target);
  model::CheckChangeOnSystem(os::Access::ChangeDirectory, stored, FileOperation::Rename, target);
  if (model::MakesChanges()) {
    os::Rename(stored, target);
    ++directory.changesMade;
    SyncDirectory();
  } else {
    model::Tell({WithheldChange::Kind::Rename, stored, target});
  }
  if (Withheld()) directory.Moved(stored, target);
  DirectoryEntry entry = directory.Take(stored);
  entry.name = target;
  directory.Add(std::move(entry));
}

namespace {

// The read-only bit protects a file's only copy of its data: not a second name of a file, which
// frees no room either (but its inode where the volume counts names), nor a copy of another file.
enum class NameKind { OnlyName, SecondName, Copy };

void Remove(std::string_view name, NameKind kind, Flush flush) {
  Model& directory = Current();
  const DirectoryEntry* found = directory.File(name);
  if (found == nullptr)
    Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound,
          CannotText(FileOperation::Remove, name) + ": the file is gone");
  // Read-only is the owner write bit or the attribute, whoever runs the program (root included).
  if (found->readOnly && kind == NameKind::OnlyName) {
    Raise({ErrorNumber::PathFileAccessError,
           CannotText(FileOperation::Remove, found->name) + ": the file is read-only",
           ErrorCause::ReadOnlyFile, FileOperation::Remove, found->name});
  }
  const std::string stored = found->name;
  RaiseIfProtected(found, FileOperation::Remove, stored);
  model::CheckChangeOnSystem(os::Access::ChangeDirectory, stored, FileOperation::Remove);
  if (model::MakesChanges()) {
    os::Remove(stored, kind == NameKind::Copy ? os::Removing::Copy : os::Removing::File);
    ++directory.changesMade;
    if (flush == Flush::Now) {
      SyncDirectory();
    } else {
      directory.flushPending = true;
    }
  } else {
    model::Tell({WithheldChange::Kind::Remove, stored, {}});
    if (CheckedChanges* plan = Plan()) {
      // On a volume that counts names, a second name gives back its inode too.
      RoomLeft& room = plan->Room();
      const bool ownData = kind != NameKind::SecondName;
      if (room.space && ownData) room.space->bytes += Occupied(room, found->length);
      if (room.fileEntries && (ownData || room.namesTakeFileEntries)) ++*room.fileEntries;
    }
    directory.Gone(stored);
  }
  directory.Take(stored);
}

// The conversion read a file that another program has replaced or written to since: what it
// made of it is no one's, and the newer file stays under the data name.
[[noreturn]] void RaiseChangedSinceRead(const std::string& data, std::string_view temporary) {
  if (!temporary.empty()) Remove(temporary, NameKind::OnlyName, Flush::Now);
  Raise({ErrorNumber::FileAlreadyExists,
         "another program saved " + data +
             " while it was converted, and it is kept as it is; stop the game and run Quelbra again.",
         ErrorCause::Exists, FileOperation::Rename, data, std::string(temporary)});
}

}  // namespace

void RemoveFile(std::string_view name, Flush flush) { Remove(name, NameKind::OnlyName, flush); }

void RemoveSecondName(std::string_view name) { Remove(name, NameKind::SecondName, Flush::Now); }

void RemoveCopy(std::string_view name) { Remove(name, NameKind::Copy, Flush::Now); }

void CheckUnchangedSinceRead(std::string_view dataName, const FileIdentity& read,
                             std::string_view temporaryName) {
  if (!model::MakesChanges()) return;
  const DirectoryEntry* data = Current().File(dataName);
  if (data == nullptr) {
    Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound,
          CannotText(FileOperation::Inspect, dataName) + ": the file is gone");
  }
  if (os::Holds(data->name, read)) return;
  const DirectoryEntry* temporary = Current().File(temporaryName);
  RaiseChangedSinceRead(data->name, temporary != nullptr ? temporary->name : std::string());
}

namespace {

// In a plan, on a volume that counts names (tmpfs): the backup's link takes an inode for as long
// as the temporary name still holds the previous file, whose deletion gives it back; where the
// backup was linked already, that deletion frees one.
void TakeEntriesOfReplace(const std::string& data, const std::string& backup, bool backupLinked) {
  CheckedChanges* plan = Plan();
  if (plan == nullptr || !plan->Room().namesTakeFileEntries || !plan->Room().fileEntries) return;
  std::uint64_t& entries = *plan->Room().fileEntries;
  if (backupLinked) {
    ++entries;
  } else if (entries == 0) {
    // As the link of the replace fails.
    SetPlatformError(DiskFullError());
    RaiseForErrnoDoing(FileOperation::Rename, "link " + data + " to " + backup);
  }
}

}  // namespace

void ReplaceFile(std::string_view dataName, std::string_view temporaryName, std::string_view backupName,
                 const FileIdentity& converted) {
  Model& directory = Current();
  const DirectoryEntry* data = directory.File(dataName);
  const DirectoryEntry* temporary = directory.File(temporaryName);
  if (data == nullptr || temporary == nullptr) {
    Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound,
          CannotText(FileOperation::Rename, temporaryName, dataName) + ": the file is gone");
  }
  const std::string stored = data->name;
  const std::string temporaryStored = temporary->name;
  const std::string backup(backupName);
  // Only the link that an interrupted replace left may stand under the backup name.
  const DirectoryEntry* linked = directory.File(backupName);
  const bool backupLinked = linked != nullptr && linked->name == backup && SameFile(stored, backup);
  if (!backupLinked) CheckReplaceNames(stored, temporaryName, backupName);
  RaiseIfProtected(data, FileOperation::Rename, stored, backup);
  model::CheckChangeOnSystem(os::Access::ChangeDirectory, stored, FileOperation::Rename);
  if (model::MakesChanges()) {
    if (!os::Replace(stored, temporaryStored, backup, backupLinked, converted))
      RaiseChangedSinceRead(stored, temporaryStored);
    ++directory.changesMade;
    directory.flushPending = false;
  } else {
    TakeEntriesOfReplace(stored, backup, backupLinked);
    WithheldChange change{WithheldChange::Kind::Replace, stored, temporaryStored};
    change.backupName = backup;
    model::Tell(change);
  }
  if (backupLinked) {
    if (Withheld()) directory.Gone(backup);
    directory.Take(backup);
  }
  if (Withheld()) {
    directory.Moved(stored, backup);
    directory.Moved(temporaryStored, stored);
  }
  DirectoryEntry previous = directory.Take(stored);
  DirectoryEntry replacement = directory.Take(temporaryStored);
  previous.name = backup;
  replacement.name = stored;
  directory.Add(std::move(previous));
  directory.Add(std::move(replacement));
}

namespace {

// Where the file found for the name stands on the disk: in a plan, under its name before the
// changes withheld; empty for none, or for one that only the plan has made.
std::optional<std::string> OnDisk(std::string_view name) {
  const DirectoryEntry* found = Current().File(name);
  return found != nullptr ? Current().DiskName(found->name) : std::nullopt;
}

}  // namespace

bool SameFile(std::string_view a, std::string_view b) {
  const auto diskA = OnDisk(a);
  const auto diskB = OnDisk(b);
  return diskA && diskB && os::SameFile(*diskA, *diskB);
}

std::optional<FileTimes> TimesOf(std::string_view name) {
  const auto disk = OnDisk(name);
  auto times = disk ? os::TimesOf(*disk) : std::nullopt;
  if (const TimesHook hook = CurrentTimesHook(); times && hook) hook(*disk, *times);
  return times;
}

void SyncDirectory() {
  if (Withheld()) return;
  os::SyncDirectory();
  Current().flushPending = false;
}

void FlushDirectoryChanges() {
  if (Current().flushPending) SyncDirectory();
}

std::uint64_t ChangesMade() { return Current().changesMade; }

std::optional<bool> StoredOnDisk(std::string_view storedName) {
  return os::RegularFileExists(std::string(storedName));
}

void CheckedChanges::CountRoom() {
  if (const auto space = os::FreeSpaceForFiles()) {
    room_.space = RoomLeft::Space{space->bytes, space->unit};
  } else {
    room_.space.reset();
  }
  room_.fileEntries = os::FreeFileEntries();
  room_.fileSizeLimit = os::FileSizeLimit();
  room_.namesTakeFileEntries = room_.fileEntries && os::NamesTakeFileEntries();
}

ChangeSink* InstalledChanges() { return installed; }

struct ChangeScope::SavedModel {
  Model model;
};

ChangeScope::ChangeScope(ChangeSink& sink) : previous_(installed) {
  if (!sink.MakesChanges()) saved_ = std::make_unique<SavedModel>(SavedModel{Current()});
  installed = &sink;
}

ChangeScope::~ChangeScope() {
  installed = previous_;
  if (saved_) current = std::move(saved_->model);
}

}  // namespace quelbra
