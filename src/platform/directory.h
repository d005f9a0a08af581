// The current directory: searches, renames and deletions. Names are matched without regard to
// letter case, as the game's files were made on a system that ignores it.
//
// The directory is read once, at the first operation of a run, into one model: every search
// answers from it, every name is resolved in it, and every change of the run's own updates it.
// The changes themselves still act on the stored names with renames that never replace and
// creations that never open an existing entry, so a change made by another program during the
// run ends in the error it causes and never in a loss; a file that another program adds is not
// seen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace quelbra {

// The first ordinary file that matches the name or pattern (`*` and `?`), as stored; the empty
// text when there is none. Hidden files (names starting with '.', or with the hidden or system
// attribute), directories and anything else that is not a regular file never match. Several
// matches come in byte order of their lower-cased names.
[[nodiscard]] std::string FindFirstMatch(std::string_view pattern);

// The same search for one name taken literally: `*` and `?` in it are ordinary characters, so a
// file name can never widen an existence test. Every operation on a name below, and the opening
// of an existing file, acts on the file that this finds, and on nothing else.
[[nodiscard]] std::string FindFile(std::string_view name);

// Renames the file found for `oldName` to exactly `newName`. Never replaces anything: the new
// name is taken when a file of it exists in any letter case, or anything under exactly it (in
// any letter case where the directory ignores it).
void RenameFile(std::string_view oldName, std::string_view newName);

// When a change reaches the disk: flushed with the directory at once, or with the next change
// that flushes it (at the latest FlushDirectoryChanges), for a deletion that a rerun makes again
// where a crash loses it.
enum class Flush { Now, WithTheNext };

// Deletes the file found for the name; a read-only file (owner write bit clear, or the read-only
// attribute) is refused.
void RemoveFile(std::string_view name, Flush flush = Flush::Now);
// Deletes a name of a file that another name of the directory keeps (SameFile): whatever its
// read-only bit, which protects the file and not this name, and freeing no room.
void RemoveSecondName(std::string_view name);
// Deletes a file that holds nothing of its own, only the bytes of another file of the directory:
// whatever its read-only bit, which protects data that the other file keeps.
void RemoveCopy(std::string_view name);

// Puts the temporary file in the place of the data file found for `dataName`, under the data
// file's stored name, and keeps the data file's content under exactly `backupName`: afterwards
// the backup holds the previous data file and the data file the temporary one. The backup name
// must be free, or name the same file as the data file (the link of an interrupted replace).
// `converted` is the file that the temporary one was made from, as it was read: where the data
// name holds another file when the replace begins (a game that saves by writing a file and
// renaming it over the data file, or that wrote into it), nothing is renamed, the temporary
// file is deleted, and the run stops with 58. The file from which the temporary one was made
// must stay open until the replace, so that no other file can be given its identity. A plan
// checks nothing.
void ReplaceFile(std::string_view dataName, std::string_view temporaryName, std::string_view backupName,
                 const FileIdentity& converted);

// The same stop before a change that comes ahead of the replace (the deletion of an old backup,
// or of the data file that a remake from the backup replaces): where the data file found for
// `dataName` is no longer the file of `read`, the temporary file found for `temporaryName` is
// deleted, and the run stops with 58.
void CheckUnchangedSinceRead(std::string_view dataName, const FileIdentity& read,
                             std::string_view temporaryName);

// Whether the files found for the two names are one file, links of each other.
[[nodiscard]] bool SameFile(std::string_view a, std::string_view b);

// When a file was made, last written and last changed in its status (renamed, linked, its mode
// changed), in nanoseconds since 1970 within the bounds of platform/file_time.h; `born` is empty
// where the volume keeps no birth time, and on Windows, whose creation times name tunnelling
// carries over from a file to the next of its name.
struct FileTimes {
  std::optional<std::int64_t> born;
  std::int64_t modified = 0;
  std::int64_t statusChanged = 0;
};
// Of the file found for the name, as it is on the disk (in a plan too); empty where the system
// does not tell, or the file is only the plan's.
[[nodiscard]] std::optional<FileTimes> TimesOf(std::string_view name);

// Raises 75 where an attribute that the system holds against everyone, root included (Linux's
// immutable and append-only, chattr +i and +a), refuses the rename of the file found for the name
// to `newName`, or a replace that keeps it under that name: the file's own, or the directory's.
// The reason names the attribute and the chattr that takes it away.
void CheckAttributesAllowRename(std::string_view name, std::string_view newName);

// Raises what creating a file of exactly this name would raise for its name: 58 when it is
// taken, as for the new name of a rename; 75 in an immutable directory.
void CheckNameIsFree(std::string_view name);
// The same for the names that ReplaceFile gives the data file and the temporary one.
void CheckReplaceNames(std::string_view dataName, std::string_view temporaryName,
                       std::string_view backupName);

// Flushes the directory's entries to stable storage.
void SyncDirectory();
// Flushes the directory where a change left for the next flush has not reached the disk yet.
void FlushDirectoryChanges();

// How many changes the run has made on the disk so far (renames, deletions, creations, replaces):
// a stop that comes before a file's first change leaves that file as it was.
[[nodiscard]] std::uint64_t ChangesMade();

// Whether a regular file stands under exactly this stored name on the disk now, asked of the
// system and not of the model (as the error trap asks, which cannot trust what the run believed
// it had done); empty where the system does not answer.
[[nodiscard]] std::optional<bool> StoredOnDisk(std::string_view storedName);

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

// Every entry of the current directory but `.` and `..`, as the run sees it now, in byte order of
// the lower-cased names (stored names that are equal but for case in byte order).
[[nodiscard]] std::vector<DirectoryEntry> ListDirectory();

// The entry that FindFile finds for the name.
[[nodiscard]] std::optional<DirectoryEntry> FileEntry(std::string_view name);

// What takes the name for a new file, as CheckNameIsFree judges it.
[[nodiscard]] std::optional<DirectoryEntry> EntryTaking(std::string_view name);

// Whether the directory takes names that differ only in letter case for one name, so that a
// directory, link or hidden file in another letter case takes a name too.
[[nodiscard]] bool DirectoryIgnoresLetterCase();

// Forgets what was read of the directory: the next operation reads it again (after entering
// another directory, and in tests that change the directory from outside).
void ForgetDirectory();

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

// A change that a plan withholds, as it is told to the plan.
struct WithheldChange {
  enum class Kind {
    Remove,   // name
    Rename,   // name to newName
    Create,   // name, a new file
    Written,  // name, a created file closed with `length` bytes
    Replace,  // newName (the temporary file) put in the place of name, name kept as backupName
    NoRoom,   // name, a created file, cannot grow by `length` bytes of the disk: `free` are left
  };
  WithheldChange(Kind kind, std::string name, std::string newName = {}, std::uint64_t length = 0)
      : kind(kind), name(std::move(name)), newName(std::move(newName)), length(length) {}
  Kind kind;
  std::string name;
  std::string newName;
  std::uint64_t length = 0;
  std::string backupName;
  std::uint64_t free = 0;
};

// What a plan counts as left for the files it would write: the free space and the unit that a
// length is rounded up to, the free inodes, and the file-size limit; each empty where the system
// does not tell.
struct RoomLeft {
  struct Space {
    std::uint64_t bytes = 0;
    std::uint64_t unit = 1;
  };
  std::optional<Space> space;
  std::optional<std::uint64_t> fileEntries;
  std::optional<std::uint64_t> fileSizeLimit;
  // Each name of a file takes an inode (tmpfs): a hard link takes one, and its deletion gives it
  // back.
  bool namesTakeFileEntries = false;
};

// Where the changes of a run go; one is installed at a time, by a ChangeScope. There are three:
// - MadeChanges, the run's: every change is made (installed when no scope is);
// - CheckedChanges, a plan's: every deletion, rename and creation is checked as it would be made
//   (against the model and against the system: the read-only attribute, the rights of the
//   effective user, a read-only mount, the room left), raises what it would raise, and is then
//   told to the plan and applied to the model only; record files read nothing and count the
//   bytes written;
// - RehearsedChanges: changes are checked against the model only, told to no one and applied to
//   the model, silently, so that a sequence of changes is tried before any of it is made.
class CheckedChanges;

class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  // Whether a change reaches the system; the model alone learns it otherwise.
  [[nodiscard]] virtual bool MakesChanges() const = 0;
  // The room that a plan counts, and to which its changes are told; nullptr elsewhere.
  [[nodiscard]] virtual CheckedChanges* Checking() { return nullptr; }

 protected:
  ChangeSink() = default;
  ChangeSink(const ChangeSink&) = default;
  ChangeSink& operator=(const ChangeSink&) = default;
};

class MadeChanges : public ChangeSink {
 public:
  [[nodiscard]] bool MakesChanges() const final { return true; }
};

class CheckedChanges : public ChangeSink {
 public:
  [[nodiscard]] bool MakesChanges() const final { return false; }
  [[nodiscard]] CheckedChanges* Checking() final { return this; }
  // Reads the room left, as the plan starts to play.
  void CountRoom();
  [[nodiscard]] const RoomLeft& Room() const { return room_; }
  RoomLeft& Room() { return room_; }
  // A change withheld, told in the order in which the run would make it.
  virtual void Tell(const WithheldChange& change) = 0;

 private:
  RoomLeft room_;
};

class RehearsedChanges final : public ChangeSink {
 public:
  [[nodiscard]] bool MakesChanges() const final { return false; }
};

// The sink installed now; nullptr where no scope is, and changes are made.
[[nodiscard]] ChangeSink* InstalledChanges();

// While one lives, its sink is installed; at its end, however it ends, the sink before it is
// again, and where its sink withheld the changes, the directory is as the run saw it before.
class ChangeScope {
 public:
  explicit ChangeScope(ChangeSink& sink);
  ~ChangeScope();
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

 private:
  ChangeSink* previous_;
  struct SavedModel;
  std::unique_ptr<SavedModel> saved_;
};

// A rehearsal: the changes in its scope are tried on the model alone.
class Rehearsal {
 public:
  Rehearsal() : scope_(sink_) {}

 private:
  RehearsedChanges sink_;
  ChangeScope scope_;
};

}  // namespace quelbra
