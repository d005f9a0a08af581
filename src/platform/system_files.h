// What each system supplies under the directory model (inside the platform layer only): reading
// the directory, and the changes themselves on stored names. What a name means is the model's
// business; these act on exactly the name they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"

namespace quelbra::os {

// Every entry of the current directory but `.` and `..`, in no particular order. Fails as a
// search does.
[[nodiscard]] std::vector<DirectoryEntry> ReadDirectory();

// Whether the current directory takes names that differ only in letter case for one name.
// `entries` are its entries, for a look-up of one of them in another letter case.
[[nodiscard]] bool IgnoresLetterCase(const std::vector<DirectoryEntry>& entries);

// The key under which two names are one in a directory that ignores letter case, as the system
// folds them (every letter, not only A to Z).
[[nodiscard]] std::string FoldedName(std::string_view name);
// Whether the system takes the two names for one, in a directory that ignores letter case.
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Renames exactly `from` to exactly `to`, never replacing anything; raises on failure.
void Rename(const std::string& from, const std::string& to);
// Deletes exactly this file; raises on failure. A copy is deleted whatever its read-only
// attribute (Windows refuses to delete a file that has it).
enum class Removing { File, Copy };
void Remove(const std::string& name, Removing removing = Removing::File);
void SyncDirectory();

// Puts `temporary` in the place of `data` and keeps what `data` held under `backup`, which is
// free, or already the same file as `data` where `backupLinked`; flushes the directory. Where the
// volume has hard links, `data` never stops naming a complete file: the backup is linked first
// and the temporary file swapped in. Elsewhere two renames that never replace: `data` to
// `backup`, then `temporary` to `data`. False, with nothing changed, where `data` no longer holds
// the file of `expected` as the replace begins; each step after that checks that what it moves
// is that file, and raises where another program put a file of its own under a name meanwhile.
[[nodiscard]] bool Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                           bool backupLinked, const FileIdentity& expected);

// The identity of the file under exactly this name; raises where it is gone, or the system cannot
// tell.
[[nodiscard]] FileIdentity IdentityOfName(const std::string& name);
// Whether exactly this name holds the file of `expected`: false where it holds another; raises
// where it holds nothing, or the system cannot tell.
[[nodiscard]] bool Holds(const std::string& name, const FileIdentity& expected);

// Whether two stored names are one file (links of each other).
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

// Whether a regular file stands under exactly this name; empty where the system does not answer.
[[nodiscard]] std::optional<bool> RegularFileExists(const std::string& name);
// A file's times, where the system tells them.
[[nodiscard]] std::optional<FileTimes> TimesOf(const std::string& name);

// Opens exactly this regular file without truncating it: for reading only when `readOnly`, else
// for reading and writing, falling back to reading only where writing is refused.
[[nodiscard]] OpenedFile OpenExisting(const std::string& name, bool readOnly);
// Whether another program holds exactly this file open; false where the system cannot tell.
[[nodiscard]] bool HeldByAnother(const std::string& name);
// Creates exactly this name, never opening an existing entry or following a link; the new file
// takes over what the platform keeps of `like` (file.h).
struct Created {
  FileHandle handle;
  bool ownerRefused = false;  // the system refused the owner of `like`: the runner owns the file
};
[[nodiscard]] Created Create(const std::string& name, std::optional<FileHandle> like);
// Whether a file created now, in the place of this stored one, could not be given its owner.
[[nodiscard]] bool OwnerWouldBeRefused(const std::string& name);
// The name of the user who runs the program.
[[nodiscard]] std::string RunnerName();

// The name under which the model knows an open file, for what a failure reports.
[[nodiscard]] std::string NameOfOpenFile(FileHandle file);

[[nodiscard]] std::uint64_t Length(FileHandle file);
[[nodiscard]] FileIdentity Identity(FileHandle file);
[[nodiscard]] std::size_t ReadAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer);
void WriteAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes);
void StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length);
void Sync(FileHandle file);
void Close(FileHandle file);
void Abandon(FileHandle file);

// What the system would answer, asked without making the change: 0 where it would be made, else
// the platform's error code (errno, or a Windows error code) that the change would meet.
enum class Access {
  ChangeDirectory,  // delete, rename or create an entry of the current directory
  ReadFile,         // open this file for reading
};
[[nodiscard]] int Refusal(Access access, const std::string& name);

// The space that new files may still take, for the effective user, and the unit that a file's
// length is rounded up to; empty where the system does not tell.
struct FreeSpace {
  std::uint64_t bytes = 0;
  std::uint64_t unit = 1;
};
[[nodiscard]] std::optional<FreeSpace> FreeSpaceForFiles();

// The attribute of the current directory itself; None where the system keeps none. Fails as a
// search does.
[[nodiscard]] Protection ProtectionOfDirectory();

// Whether the volume counts each name of a file against its inodes, a hard link too (tmpfs),
// where others count files.
[[nodiscard]] bool NamesTakeFileEntries();

// How many more files the volume may take for the effective user (its free inodes); empty where
// it does not count them.
[[nodiscard]] std::optional<std::uint64_t> FreeFileEntries();

// The length beyond which no file of this process may be written (a file-size limit); empty
// where there is none.
[[nodiscard]] std::optional<std::uint64_t> FileSizeLimit();

}  // namespace quelbra::os
