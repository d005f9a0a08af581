// The current directory: searches, renames and deletions. Names are matched without regard to
// ASCII letter case, as the game's files were made on a system that ignores it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelbra {

// The first ordinary file that matches the name or pattern (`*` and `?`), as stored; the empty
// text when there is none. Hidden files (names starting with '.'), directories and anything
// else that is not a regular file never match. Several matches come in byte order of their
// lower-cased names.
std::string FindFirstMatch(std::string_view pattern);

// The same search for one name taken literally: `*` and `?` in it are ordinary characters, so a
// file name can never widen an existence test. Every operation on a name below, and the opening
// of an existing file, acts on the file that this finds, and on nothing else.
std::string FindFile(std::string_view name);

// Renames the file found for `oldName` to exactly `newName`. Never replaces anything: the new
// name is taken when a file of it exists in any letter case, or anything under exactly it (in
// any letter case where the file system ignores it).
void RenameFile(std::string_view oldName, std::string_view newName);

// Whether the file system takes names that differ only in letter case for one name, so that a
// directory, link or hidden file in another letter case takes a name too.
bool FileSystemIgnoresLetterCase();

// Deletes the file found for the name; a read-only file (owner write bit clear, or the read-only
// attribute) is refused.
void RemoveFile(std::string_view name);

// Flushes the directory's entries to stable storage.
void SyncDirectory();

std::string LowerCase(std::string_view text);

// Whether a lower-cased name matches a lower-cased pattern of `*` and `?`, as the search
// matches them.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// One entry of the current directory as a read-only look at it sees it: no file is opened.
enum class EntryKind {
  File,       // a regular file
  Directory,  // a directory
  Other,      // a symbolic link or other reparse point, a FIFO, a device, a socket
};
struct DirectoryEntry {
  std::string name;  // as stored, in UTF-8
  EntryKind kind = EntryKind::Other;
  bool hidden = false;       // never found by a search: a name starting with '.', or hidden or system
  bool readOnly = false;     // the owner write bit clear, or the read-only attribute
  std::uint64_t length = 0;  // files only
};

// Every entry of the current directory but `.` and `..`, in byte order of the lower-cased names
// (stored names that are equal but for case in byte order). Fails as a search does.
std::vector<DirectoryEntry> ListDirectory();

// The lock that keeps a second run of the program out of the current directory, held until the
// process ends. It creates no file.
enum class DirectoryLock {
  Held,           // this run holds it now
  HeldByAnother,  // another run holds it
  Unsupported,    // the file system cannot lock: the run goes on without it
};
DirectoryLock LockDirectory();

}  // namespace quelbra
