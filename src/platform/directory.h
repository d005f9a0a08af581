// The game's directory, as the upgrade sees it and changes it. Names are matched without regard
// to letter case, as the game's files were made on a system that ignores it.
//
// The directory is read once, at the first operation, into one model: every search answers from
// it, every name is resolved in it, and every change updates it. A Directory is that model with
// one way of making its changes:
// - SystemDirectory makes them on the disk, with renames that never replace and creations that
//   never open an existing entry, so a change made by another program during the run ends in the
//   error it causes and never in a loss; a file that another program adds is not seen;
// - Rehearsal, over another Directory, applies them to that directory's model alone and takes
//   them back at its end (nested rehearsals too), so that a sequence of changes is tried before
//   any of it is made; it asks nothing of the system and tells no one;
// - the plan's (the driver's), a Rehearsal that also checks each change against the system and
//   tells it to the plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace quelbra {

// When a change reaches the disk: flushed with the directory at once, or with the next change
// that flushes it (at the latest FlushDirectoryChanges), for a deletion that a rerun makes again
// where a crash loses it.
enum class Flush { Now, WithTheNext };

// When a file was made, last written and last changed in its status (renamed, linked, its mode
// changed), in nanoseconds since 1970 within the bounds of platform/file_time.h; `born` is empty
// where the volume keeps no birth time, and on Windows, whose creation times name tunnelling
// carries over from a file to the next of its name.
struct FileTimes {
  std::optional<std::int64_t> born;
  std::int64_t modified = 0;
  std::int64_t statusChanged = 0;
};

// One entry of the current directory.
enum class EntryKind {
  File,       // a regular file
  Directory,  // a directory
  Other,      // a symbolic link or other reparse point, a FIFO, a device, a socket
};
// An attribute that the system holds against everyone, root included: an immutable entry is
// neither renamed, deleted nor written, and an append-only one only appended to; an append-only
// directory takes new entries but loses none.
enum class Protection { None, Immutable, AppendOnly };
struct DirectoryEntry {
  std::string name;  // as stored, in UTF-8
  EntryKind kind = EntryKind::Other;
  bool hidden = false;       // never found by a search: a name starting with '.', or hidden or system
  bool readOnly = false;     // the owner write bit clear, or the read-only attribute
  std::uint64_t length = 0;  // files only
  Protection protection = Protection::None;
};

class DirectoryModel;

class Directory {
 public:
  virtual ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The first ordinary file that matches the name or pattern (`*` and `?`), as stored; the empty
  // text when there is none. Hidden files (names starting with '.', or with the hidden or system
  // attribute), directories and anything else that is not a regular file never match. Several
  // matches come in byte order of their lower-cased names.
  [[nodiscard]] std::string FindFirstMatch(std::string_view pattern);

  // The same search for one name taken literally: `*` and `?` in it are ordinary characters, so a
  // file name can never widen an existence test. Every operation on a name below, and the opening
  // of an existing file, acts on the file that this finds, and on nothing else.
  [[nodiscard]] std::string FindFile(std::string_view name) const;
  // The entry that FindFile finds for the name.
  [[nodiscard]] std::optional<DirectoryEntry> FileEntry(std::string_view name) const;
  // What takes the name for a new file, as CheckNameIsFree judges it.
  [[nodiscard]] std::optional<DirectoryEntry> EntryTaking(std::string_view name) const;
  // Every entry but `.` and `..`, as the run sees it now, in byte order of the lower-cased names
  // (stored names that are equal but for case in byte order).
  [[nodiscard]] std::vector<DirectoryEntry> List() const;
  // Whether the directory takes names that differ only in letter case for one name, so that a
  // directory, link or hidden file in another letter case takes a name too.
  [[nodiscard]] bool IgnoresLetterCase() const;

  // Renames the file found for `oldName` to exactly `newName`. Never replaces anything: the new
  // name is taken when a file of it exists in any letter case, or anything under exactly it (in
  // any letter case where the directory ignores it).
  void RenameFile(std::string_view oldName, std::string_view newName);
  // Deletes the file found for the name; a read-only file (owner write bit clear, or the
  // read-only attribute) is refused.
  void RemoveFile(std::string_view name, Flush flush = Flush::Now);
  // Deletes a name of a file that another name of the directory keeps (SameFile): whatever its
  // read-only bit, which protects the file and not this name, and freeing no room.
  void RemoveSecondName(std::string_view name);
  // Deletes a file that holds nothing of its own, only the bytes of another file of the
  // directory: whatever its read-only bit, which protects data that the other file keeps.
  void RemoveCopy(std::string_view name);

  // Puts the temporary file in the place of the data file found for `dataName`, under the data
  // file's stored name, and keeps the data file's content under exactly `backupName`: afterwards
  // the backup holds the previous data file and the data file the temporary one. The backup name
  // must be free, or name the same file as the data file (the link of an interrupted replace).
  // `converted` is the file that the temporary one was made from, as it was read: where the data
  // name holds another file when the replace begins (a game that saves by writing a file and
  // renaming it over the data file, or that wrote into it), nothing is renamed, the temporary
  // file is deleted, and the run stops with 58. The file from which the temporary one was made
  // must stay open until the replace, so that no other file can be given its identity.
  void ReplaceFile(std::string_view dataName, std::string_view temporaryName, std::string_view backupName,
                   const FileIdentity& converted);
  // The same stop before a change that comes ahead of the replace (the deletion of an old backup,
  // or of the data file that a remake from the backup replaces): where the data file found for
  // `dataName` is no longer the file of `read`, the temporary file found for `temporaryName` is
  // deleted, and the run stops with 58. Only the system's directory can tell.
  void CheckUnchangedSinceRead(std::string_view dataName, const FileIdentity& read,
                               std::string_view temporaryName);

  // Raises 75 where an attribute that the system holds against everyone, root included (Linux's
  // immutable and append-only, chattr +i and +a), refuses the rename of the file found for the
  // name to `newName`, or a replace that keeps it under that name: the file's own, or the
  // directory's. The reason names the attribute and the chattr that takes it away.
  void CheckAttributesAllowRename(std::string_view name, std::string_view newName) const;
  // Raises what creating a file of exactly this name would raise for its name: 58 when it is
  // taken, as for the new name of a rename; 75 in an immutable directory.
  void CheckNameIsFree(std::string_view name) const;
  // The same for the names that ReplaceFile gives the data file and the temporary one.
  void CheckReplaceNames(std::string_view dataName, std::string_view temporaryName,
                         std::string_view backupName) const;

  // Flushes the directory where a change left for the next flush has not reached the disk yet.
  virtual void FlushDirectoryChanges() {}

  // Whether the files found for the two names are one file, links of each other.
  [[nodiscard]] bool SameFile(std::string_view a, std::string_view b) const;
  // Of the file found for the name, as it is on the disk (in a plan too); empty where the system
  // does not tell, or the file is only the plan's.
  [[nodiscard]] std::optional<FileTimes> TimesOf(std::string_view name) const;
  // Of the file found for the name, as it is on the disk: in a plan too, where it may still stand
  // under an earlier name; none (all zero) for a file that only a plan has made. Raises where the
  // system cannot tell.
  [[nodiscard]] FileIdentity IdentityOfFile(std::string_view name) const;

  // Stops the run with 70 (permission denied), the cause HeldByAnother and the file's name, where
  // another program holds open the file found for the name: the run is about to rewrite it, and
  // that program's writes would go to the backup. Changes nothing, so a plan makes the same
  // look. Where the system cannot tell (on Linux a file of another owner without CAP_LEASE, or a
  // file system without leases), the run goes on.
  void RefuseIfHeldByAnother(std::string_view name) const;

  // Opens the file found for the name without truncating it: for reading and writing, or for
  // reading only when it is read-only (owner write bit clear, or the read-only attribute) or
  // immutable or append-only. Empty when no such file exists. A plan's reads nothing.
  [[nodiscard]] std::optional<OpenedFile> OpenExistingFile(std::string_view name);
  // Opens the file found for the name for reading only, as it is on the disk: in a plan too,
  // where it may still stand under an earlier name. Empty where no such file is on the disk (one
  // that only a plan has made). Read it with ReadFileAt; let it go with AbandonFile.
  [[nodiscard]] std::optional<FileHandle> OpenToCompare(std::string_view name);
  // Whether OpenToCompare would open it, asked without opening it.
  [[nodiscard]] bool CanOpenToCompare(std::string_view name) const;
  // Creates a new empty file under exactly this name (58 where the name is taken, as for a
  // rename); never opens one that exists or a symbolic link. It gets the owner and group of
  // `like` and its permission bits with the owner write bit added, each set only where it
  // differs, and neither an error on a file system without owners or modes; on Windows the
  // attributes of `like` without the read-only one.
  [[nodiscard]] FileHandle CreateNewFile(std::string_view name, std::optional<FileHandle> like);
  // A file created whose owner could not be that of the file it replaces, told once.
  [[nodiscard]] std::optional<OwnerChange> TakeOwnerChange();

  // Whether the file is withheld (a plan's or a rehearsal's): it reads as zeros and writes nothing.
  [[nodiscard]] bool IsWithheld(FileHandle file) const;
  [[nodiscard]] std::uint64_t FileLength(FileHandle file) const;
  // Of the open file, as it is now; none for a withheld one.
  [[nodiscard]] FileIdentity IdentityOf(FileHandle file) const;
  // Reads up to buffer.size() bytes at the offset; fewer only at the end of the file.
  [[nodiscard]] std::size_t ReadFileAt(FileHandle file, std::uint64_t offset,
                                       std::span<unsigned char> buffer);
  void WriteFileAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes);
  // Starts writing the byte range to the disk and returns without waiting for it. A hint only:
  // it never fails.
  void StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length);
  // Flushes what was written to stable storage.
  void SyncFile(FileHandle file);
  void CloseFile(FileHandle file);
  // Closes without reporting anything, for a file already given up after a failure.
  void AbandonFile(FileHandle file);

 protected:
  explicit Directory(std::shared_ptr<DirectoryModel> model);
  // The model of another directory, for one that plays its changes on it.
  [[nodiscard]] static std::shared_ptr<DirectoryModel> ModelOf(const Directory& directory);
  [[nodiscard]] DirectoryModel& Model() const;

  // What a name of a change is to the room of the disk: a file's only name, which frees its
  // data; a second name of a file that another keeps, which frees none; a copy of another file.
  enum class NameKind { OnlyName, SecondName, Copy };

  // The changes, once the model has found them possible, as each implementation makes them; on
  // stored names. The model learns each change after its call returns.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  virtual void Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) = 0;
  // False, with nothing changed, where the data name no longer holds the file of `converted`.
  [[nodiscard]] virtual bool Replace(const std::string& data, const std::string& temporary,
                                     const std::string& backup, bool backupLinked,
                                     const FileIdentity& converted) = 0;
  // Whether the data name still holds the file of `read`; true where the directory cannot tell.
  [[nodiscard]] virtual bool HoldsAsRead(const std::string& data, const FileIdentity& read) = 0;
  // Opens the file of the entry, or gives a withheld one (AddWithheld).
  [[nodiscard]] virtual FileHandle Open(const DirectoryEntry& entry, bool readOnly) = 0;
  // Creates the file of exactly this name, or a withheld one.
  [[nodiscard]] virtual FileHandle Create(const std::string& name, std::optional<FileHandle> like) = 0;
  // A withheld file grows from one length to another: the length that it reaches, and the error
  // that the write meets there (the platform's code; 0 for none), as a write on a full disk fills
  // the units left before it fails.
  struct Growth {
    std::uint64_t length = 0;
    int error = 0;
  };
  [[nodiscard]] virtual Growth GrowWithheld(const std::string& name, std::uint64_t from,
                                            std::uint64_t to) = 0;
  // A withheld file created is closed with this length.
  virtual void ClosedWithheld(const std::string& name, std::uint64_t length) = 0;

  // Where the file of a stored name of the model stands on the disk: under an earlier name while
  // changes are withheld; empty for a file that only a withheld creation has made.
  [[nodiscard]] std::optional<std::string> DiskName(const std::string& storedName) const;
  // The model's side of a withheld change: where its files stand on the disk, which the system's
  // own changes leave as they are named.
  void WithheldMove(const std::string& from, const std::string& to);
  void WithheldCreation(const std::string& name);
  void WithheldRemoval(const std::string& name);

  // The open files: a system handle taken in, or a withheld file made.
  void TakeIn(FileHandle handle, std::string name, std::uint64_t length, bool created);
  [[nodiscard]] FileHandle AddWithheld(std::string name, std::uint64_t length, bool created);
  // The name of an open file's model entry; empty where the handle is no open file of this
  // directory.
  [[nodiscard]] std::optional<std::string> NameOfOpen(FileHandle file) const;
  // A created file whose owner could not be that of `like`.
  void OwnerRefused(const std::string& name);

 private:
  void RemoveName(std::string_view name, NameKind kind, Flush flush);
  [[noreturn]] void RaiseChangedSinceRead(const std::string& data, std::string_view temporary);
  void LetGo(FileHandle file);

  std::shared_ptr<DirectoryModel> model_;
  std::optional<std::string> ownerRefused_;
};

// The directory of the run, changed on the disk. It reads the current directory at its first
// operation.
class SystemDirectory final : public Directory {
 public:
  SystemDirectory();
  ~SystemDirectory() override;

  // Forgets what was read of the directory: the next operation reads it again (in tests that
  // change the directory from outside).
  void Forget();

  // How many changes the run has made on the disk so far (renames, deletions, creations,
  // replaces): a stop that comes before a file's first change leaves that file as it was.
  [[nodiscard]] std::uint64_t ChangesMade() const { return changesMade_; }

  // Whether a regular file stands under exactly this stored name on the disk now, asked of the
  // system and not of the model (as the error trap asks, which cannot trust what the run believed
  // it had done); empty where the system does not answer.
  [[nodiscard]] static std::optional<bool> StoredOnDisk(std::string_view storedName);

  // Flushes the directory's entries to stable storage.
  void SyncDirectory();
  void FlushDirectoryChanges() override;

 private:
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) override;
  [[nodiscard]] bool Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                             bool backupLinked, const FileIdentity& converted) override;
  [[nodiscard]] bool HoldsAsRead(const std::string& data, const FileIdentity& read) override;
  [[nodiscard]] FileHandle Open(const DirectoryEntry& entry, bool readOnly) override;
  [[nodiscard]] FileHandle Create(const std::string& name, std::optional<FileHandle> like) override;
  [[nodiscard]] Growth GrowWithheld(const std::string&, std::uint64_t, std::uint64_t to) override {
    return {to};
  }
  void ClosedWithheld(const std::string&, std::uint64_t) override {}

  std::uint64_t changesMade_ = 0;
  // A change of the run's own that waits for the next flush of the directory.
  bool flushPending_ = false;
};

// A rehearsal of changes over another directory: its changes are checked against the model only,
// applied to it, told to no one, and taken back when the rehearsal ends, however it ends. While
// it lives, every change of the directory under it goes through it.
class Rehearsal : public Directory {
 public:
  explicit Rehearsal(const Directory& under);
  // Nested in another rehearsal (or a plan): at its end the model is as that one left it.
  explicit Rehearsal(const Rehearsal& under) : Rehearsal(static_cast<const Directory&>(under)) {}
  Rehearsal& operator=(const Rehearsal&) = delete;
  ~Rehearsal() override;

 protected:
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) override;
  [[nodiscard]] bool Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                             bool backupLinked, const FileIdentity& converted) override;
  [[nodiscard]] bool HoldsAsRead(const std::string&, const FileIdentity&) override { return true; }
  [[nodiscard]] FileHandle Open(const DirectoryEntry& entry, bool readOnly) override;
  [[nodiscard]] FileHandle Create(const std::string& name, std::optional<FileHandle> like) override;
  [[nodiscard]] Growth GrowWithheld(const std::string&, std::uint64_t, std::uint64_t to) override {
    return {to};
  }
  void ClosedWithheld(const std::string&, std::uint64_t) override {}

 private:
  std::size_t mark_;
};

// The lock that keeps a second run of the program out of the current directory, held until the
// process ends. It creates no file.
enum class DirectoryLock {
  Held,           // this run holds it now
  HeldByAnother,  // another run holds it
  Unsupported,    // the file system cannot lock: the run goes on without it
};
[[nodiscard]] DirectoryLock LockDirectory();

// What LockDirectory would answer now, without keeping the lock: Held where this run could take
// it. Where the system cannot test a lock without taking it, a shared lock is taken and let go at
// once, so a run that meets it in that instant finds the lock taken and must try again.
[[nodiscard]] DirectoryLock TestDirectoryLock();

// Waits this long before the lock is tried again.
void PauseBeforeLockingAgain(int milliseconds);

}  // namespace quelbra
