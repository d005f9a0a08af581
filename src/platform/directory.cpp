/*
 * Answers searches of the game's directory from one in-memory model and keeps that model in step
 * with renames, deletions and replaces. A change resolves its names in the model, raises where a
 * name is taken, gone or protected, then calls the derived class's Rename, Remove or Replace, and
 * updates the entries last, so a call that throws skips that update. Questions about identity,
 * times or use by another program go to the system, under the name that the file has on the disk,
 * which can differ from the model's while changes are withheld.
 */
#include "platform/directory.h"

#include <utility>

#include "platform/directory_model.h"
#include "platform/error_numbers.h"
#include "platform/name_taken.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

Directory::Directory(std::shared_ptr<DirectoryModel> model) : model_(std::move(model)) {}

Directory::~Directory() = default;

// Returns the shared pointer itself, so a directory built over another works on the same entries
// and keeps the model alive with it. Being a static member, it can read the private pointer of a
// directory that a derived class could not reach into.
std::shared_ptr<DirectoryModel> Directory::ModelOf(const Directory& directory) { return directory.model_; }

DirectoryModel& Directory::Model() const {
  // The directory is read here, at first use, and not in the constructor. Const searches can load
  // it too, because the pointer is const in them and the model behind it is not.
  if (!model_->Loaded()) model_->Load();
  return *model_;
}

// The pattern is lower-cased before the model sees it, and the answer is the name as stored:
// `*.DAT` is searched as `*.dat` and can still return `Data.Dat`.
std::string Directory::FindFirstMatch(std::string_view pattern) {
  const DirectoryEntry* found = Model().FirstMatch(LowerCase(pattern));
  return found != nullptr ? found->name : std::string();
}

std::string Directory::FindFile(std::string_view name) const {
  const DirectoryEntry* found = Model().File(name);
  return found != nullptr ? found->name : std::string();
}

// Hands out a copy of the entry, so the caller's one neither follows nor suffers from later
// changes to the model.
std::optional<DirectoryEntry> Directory::FileEntry(std::string_view name) const {
  const DirectoryEntry* found = Model().File(name);
  return found != nullptr ? std::optional(*found) : std::nullopt;
}

std::optional<DirectoryEntry> Directory::EntryTaking(std::string_view name) const {
  const DirectoryEntry* taking = Model().Taking(name, {});
  return taking != nullptr ? std::optional(*taking) : std::nullopt;
}

std::vector<DirectoryEntry> Directory::List() const { return Model().Entries(); }

bool Directory::IgnoresLetterCase() const { return Model().IgnoresCase(); }

std::optional<std::string> Directory::DiskName(const std::string& storedName) const {
  return Model().DiskName(storedName);
}

void Directory::WithheldMove(const std::string& from, const std::string& to) { Model().Moved(from, to); }

void Directory::WithheldCreation(const std::string& name) { Model().Made(name); }

void Directory::WithheldRemoval(const std::string& name) { Model().Gone(name); }

namespace {

// What keeps an entry from taking the name, for the line that reports it.
std::string WhatTakes(const DirectoryEntry& entry, std::string_view name) {
  // The stored name is added where it differs from the one asked for: for `data.bak` taken by
  // `DATA.BAK` the text contains ` (DATA.BAK)`, which tells the user which entry to look for.
  const std::string stored = entry.name == name ? "" : " (" + entry.name + ")";
  return std::string(WordsOf(NameTakerOf(entry)).text) + stored + " has that name";
}

// The name is taken by what `operation` on `from` (to `to`) needs.
void RaiseIfTaken(const DirectoryModel& model, std::string_view name, std::string_view except,
                  FileOperation operation, std::string_view from, std::string_view to = {}) {
  if (const DirectoryEntry* taking = model.Taking(name, except)) {
    Raise({ErrorNumber::FileAlreadyExists, CannotText(operation, from, to) + ": " + WhatTakes(*taking, name),
           ErrorCause::Exists, operation, std::string(from), std::string(to)});
  }
}

// Where an attribute refuses `operation` on the file (nullptr for a creation) and its names:
// the directory's first, as the system asks it first.
void RaiseIfProtected(const DirectoryModel& model, const DirectoryEntry* file, FileOperation operation,
                      std::string_view name, std::string_view newName = {}) {
  const Protection directory = model.DirectoryProtection();
  // An append-only directory still takes new entries, so it refuses a rename or deletion (`file`
  // given) but not a creation (`file` null). An immutable one refuses all three.
  const bool directoryRefuses =
      directory == Protection::Immutable || (directory == Protection::AppendOnly && file != nullptr);
  // The directory's attribute hides the file's own: for an immutable file in an append-only
  // directory, a rename reports the directory and `chattr -a`, not the file and `chattr -i`.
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

[[noreturn]] void RaiseGone(FileOperation operation, std::string_view name, std::string_view newName = {}) {
  Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound,
        CannotText(operation, name, newName) + ": the file is gone");
}

}  // namespace

void Directory::CheckAttributesAllowRename(std::string_view name, std::string_view newName) const {
  const DirectoryEntry* file = Model().File(name);
  // A name without a file passes silently here; RenameFile is what raises for a missing one.
  if (file != nullptr) RaiseIfProtected(Model(), file, FileOperation::Rename, file->name, newName);
}

void Directory::CheckNameIsFree(std::string_view name) const {
  // The name is tested before the attributes, so a taken name in an immutable directory is
  // reported as taken.
  RaiseIfTaken(Model(), name, {}, FileOperation::Create, name);
  RaiseIfProtected(Model(), nullptr, FileOperation::Create, name);
}

void Directory::CheckReplaceNames(std::string_view dataName, std::string_view temporaryName,
                                  std::string_view backupName) const {
  const DirectoryEntry* data = Model().File(dataName);
  // Without a data file the name is checked as the caller wrote it, so this check does not itself
  // raise for a missing file.
  const std::string stored = data != nullptr ? data->name : std::string(dataName);
  RaiseIfTaken(Model(), backupName, {}, FileOperation::Rename, stored, backupName);
  // Where the replace is two renames, the data name must be free once the data file has left it:
  // in a directory that ignores letter case, an entry of it in another case takes it.
  RaiseIfTaken(Model(), stored, stored, FileOperation::Rename, temporaryName, stored);
}

void Directory::RenameFile(std::string_view oldName, std::string_view newName) {
  DirectoryModel& model = Model();
  const DirectoryEntry* from = model.File(oldName);
  if (from == nullptr) RaiseGone(FileOperation::Rename, oldName, newName);
  // The stored name is copied out because `from` points into the model, and Take below removes
  // that entry while the name is still needed.
  const std::string stored = from->name;
  const std::string target(newName);
  // No entry is excepted, not even the file itself, so a rename that changes only the letter case
  // of its name is refused as taken.
  RaiseIfTaken(model, newName, {}, FileOperation::Rename, stored, newName);
  RaiseIfProtected(model, from, FileOperation::Rename, stored, target);
  Rename(stored, target);
  // The entry is taken out, renamed and added again, so its length, read-only bit and protection
  // go with it to the new name.
  DirectoryEntry entry = model.Take(stored);
  entry.name = target;
  model.Add(std::move(entry));
}

void Directory::RemoveName(std::string_view name, NameKind kind, Flush flush) {
  DirectoryModel& model = Model();
  const DirectoryEntry* found = model.File(name);
  if (found == nullptr) RaiseGone(FileOperation::Remove, name);
  // Read-only is the owner write bit or the attribute, whoever runs the program (root included).
  if (found->readOnly && kind == NameKind::OnlyName) {
    Raise({ErrorNumber::PathFileAccessError,
           CannotText(FileOperation::Remove, found->name) + ": the file is read-only",
           ErrorCause::ReadOnlyFile, FileOperation::Remove, found->name});
  }
  // A copy, so that the entry given to Remove and the name used after it do not hang on a pointer
  // into the model.
  const DirectoryEntry entry = *found;
  RaiseIfProtected(model, found, FileOperation::Remove, entry.name);
  Remove(entry, kind, flush);
  model.Take(entry.name);
}

void Directory::RemoveFile(std::string_view name, Flush flush) {
  RemoveName(name, NameKind::OnlyName, flush);
}

void Directory::RemoveSecondName(std::string_view name) {
  RemoveName(name, NameKind::SecondName, Flush::Now);
}

void Directory::RemoveCopy(std::string_view name) { RemoveName(name, NameKind::Copy, Flush::Now); }

// The conversion read a file that another program has replaced or written to since: what it
// made of it is no one's, and the newer file stays under the data name.
void Directory::RaiseChangedSinceRead(const std::string& data, std::string_view temporary) {
  // The temporary file goes first, since Raise ends the function; an empty name means that there
  // is none to delete.
  if (!temporary.empty()) RemoveName(temporary, NameKind::OnlyName, Flush::Now);
  Raise({ErrorNumber::FileAlreadyExists,
         "another program saved " + data +
             " while it was converted, and it is kept as it is; stop the game and run Quelbra again.",
         ErrorCause::Exists, FileOperation::Rename, data, std::string(temporary)});
}

void Directory::CheckUnchangedSinceRead(std::string_view dataName, const FileIdentity& read,
                                        std::string_view temporaryName) {
  const DirectoryEntry* data = Model().File(dataName);
  if (data == nullptr) RaiseGone(FileOperation::Inspect, dataName);
  // The derived class decides: a Rehearsal answers true, so the stop below cannot come from one.
  if (HoldsAsRead(data->name, read)) return;
  const DirectoryEntry* temporary = Model().File(temporaryName);
  // A temporary file that is already gone is passed as an empty name, so the stop is still about
  // the changed data file and not about the missing temporary one.
  RaiseChangedSinceRead(data->name, temporary != nullptr ? temporary->name : std::string());
}

void Directory::ReplaceFile(std::string_view dataName, std::string_view temporaryName,
                            std::string_view backupName, const FileIdentity& converted) {
  DirectoryModel& model = Model();
  const DirectoryEntry* data = model.File(dataName);
  const DirectoryEntry* temporary = model.File(temporaryName);
  if (data == nullptr || temporary == nullptr) RaiseGone(FileOperation::Rename, temporaryName, dataName);
  const std::string stored = data->name;
  const std::string temporaryStored = temporary->name;
  const std::string backup(backupName);
  // Only the link that an interrupted replace left may stand under the backup name.
  const DirectoryEntry* linked = model.File(backupName);
  // The name must match exactly, letter case included, and both names must lead to one file on the
  // disk. An unrelated file, or a link stored in another case, leaves this false and goes through
  // the name check.
  const bool backupLinked = linked != nullptr && linked->name == backup && SameFile(stored, backup);
  // The check is skipped for a leftover link, which would itself count as taking the backup name
  // and stop the rerun that is meant to finish the replace.
  if (!backupLinked) CheckReplaceNames(stored, temporaryName, backupName);
  RaiseIfProtected(model, data, FileOperation::Rename, stored, backup);
  // False means that nothing was renamed, so the model still holds for the disk and the temporary
  // file can be deleted under its own name.
  if (!Replace(stored, temporaryStored, backup, backupLinked, converted))
    RaiseChangedSinceRead(stored, temporaryStored);
  // The link's old entry leaves the model first; otherwise the data file's entry, renamed below,
  // would be a second one under the backup name.
  if (backupLinked) model.Take(backup);
  // Both entries are taken out before either gets its new name, so the two never stand under one
  // name. With a data file `A` of 100 bytes, a temporary `T` of 120 and the backup name `B`, the
  // model ends with `B` of 100 and `A` of 120, and no `T`.
  DirectoryEntry previous = model.Take(stored);
  DirectoryEntry replacement = model.Take(temporaryStored);
  previous.name = backup;
  replacement.name = stored;
  model.Add(std::move(previous));
  model.Add(std::move(replacement));
}

namespace {

// Where the file found for the name stands on the disk: under its name before the changes
// withheld; empty for none, or for one that only a withheld creation has made.
std::optional<std::string> OnDisk(const DirectoryModel& model, std::string_view name) {
  const DirectoryEntry* found = model.File(name);
  return found != nullptr ? model.DiskName(found->name) : std::nullopt;
}

}  // namespace

bool Directory::SameFile(std::string_view a, std::string_view b) const {
  const auto diskA = OnDisk(Model(), a);
  const auto diskB = OnDisk(Model(), b);
  // A file that only a withheld creation has made has no disk name, so it counts as the same file
  // as no other.
  return diskA && diskB && os::SameFile(*diskA, *diskB);
}

std::optional<FileTimes> Directory::TimesOf(std::string_view name) const {
  const auto disk = OnDisk(Model(), name);
  auto times = disk ? os::TimesOf(*disk) : std::nullopt;
  // The hook is called only where the system gave times, and with the disk name, not the name
  // asked for.
  if (const TimesHook hook = CurrentTimesHook(); times && hook) hook(*disk, *times);
  return times;
}

FileIdentity Directory::IdentityOfFile(std::string_view name) const {
  const auto disk = OnDisk(Model(), name);
  // Without a file on the disk the identity is all zero and the system is not asked, so this case
  // does not raise.
  if (!disk) return {};
  return os::IdentityOfName(*disk);
}

void Directory::RefuseIfHeldByAnother(std::string_view name) const {
  const DirectoryEntry* entry = Model().File(name);
  if (entry == nullptr) return;
  // The system is asked about the disk name, while the message shows the model's: after a planned
  // rename of `A.DAT` to `B.DAT`, the look is at `A.DAT` and the text says `b.dat`. A file not on
  // the disk yet cannot be held, so it passes.
  const auto disk = Model().DiskName(entry->name);
  if (!disk || !os::HeldByAnother(*disk)) return;
  const std::string shown = LowerCase(entry->name);
  Raise({ErrorNumber::PermissionDenied, shown + " is open in another program", ErrorCause::HeldByAnother,
         std::nullopt, shown});
}

}  // namespace quelbra
