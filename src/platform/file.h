// Byte-level access to the files of the current directory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelbra {

// An open file of the platform (a descriptor, or a handle), opaque above the platform's sources.
struct FileHandle {
  std::intptr_t value = -1;
};

struct OpenedFile {
  FileHandle handle;
  bool readOnly = false;
};

// What tells a file from the one that another program saves under its name meanwhile, and from
// itself once written to: on POSIX the device, inode, length and modification time; on Windows
// the volume serial number, file index, length and last write time. A plan's file has none, all
// zero, and a plan checks nothing against it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t length = 0;
  std::int64_t written = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Opens the file that FindFile finds for the name without truncating it: for reading and
// writing, or for reading only when it is read-only (owner write bit clear, or the read-only
// attribute) or immutable or append-only. Empty when no such file exists.
[[nodiscard]] std::optional<OpenedFile> OpenExistingFile(std::string_view name);

// Opens the file that FindFile finds for the name for reading only, as it is on the disk: in a
// plan too, where it may still stand under an earlier name. Empty where no such file is on the
// disk (one that only a plan has made). Read it with ReadFileAt; let it go with AbandonFile.
[[nodiscard]] std::optional<FileHandle> OpenToCompare(std::string_view name);
// Whether OpenToCompare would open it, asked without opening it.
[[nodiscard]] bool CanOpenToCompare(std::string_view name);

// Creates a new empty file under exactly this name (58 where the name is taken, as for a rename);
// never opens one that exists or a symbolic link. It gets the owner and group of `like` and its
// permission bits with the owner write bit added, each set only where it differs, and neither
// an error on a file system without owners or modes; on Windows the attributes of `like`
// without the read-only one.
[[nodiscard]] FileHandle CreateNewFile(std::string_view name, std::optional<FileHandle> like);

// A file created whose owner could not be that of the file it replaces (the system refused it:
// root squashed on a network share, or a runner who is not root upgrading another user's files),
// so that the runner owns it. Told once.
struct OwnerChange {
  std::string file;   // as created
  std::string owner;  // the runner's user name
};
[[nodiscard]] std::optional<OwnerChange> TakeOwnerChange();

// Stops the run with 70 (permission denied), the cause HeldByAnother and the file's name, where
// another program holds open the file that FindFile finds for the name: the run is about to
// rewrite it, and that program's writes would go to the backup. Changes nothing, so a plan makes
// the same look. Where the system cannot tell (on Linux a file of another owner without
// CAP_LEASE, or a file system without leases), the run goes on.
void RefuseIfHeldByAnother(std::string_view name);

[[nodiscard]] std::uint64_t FileLength(FileHandle file);
// Of the open file, as it is now.
[[nodiscard]] FileIdentity IdentityOf(FileHandle file);
// Of the file that FindFile finds for the name, as it is on the disk: in a plan too, where it may
// still stand under an earlier name; none (all zero) for a file that only a plan has made. Raises
// where the system cannot tell.
[[nodiscard]] FileIdentity IdentityOfFile(std::string_view name);
// Whether the file is a plan's, with changes withheld: it reads as zeros and writes nothing.
[[nodiscard]] bool FileIsWithheld(FileHandle file);

// Reads up to buffer.size() bytes at the offset; fewer only at the end of the file.
[[nodiscard]] std::size_t ReadFileAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer);
void WriteFileAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes);

// Starts writing the byte range to the disk and returns without waiting for it. A hint only:
// it never fails.
void StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length);

// Flushes what was written to stable storage.
void SyncFile(FileHandle file);
void CloseFile(FileHandle file);
// Closes without reporting anything, for a file already given up after a failure.
void AbandonFile(FileHandle file);

}  // namespace quelbra
