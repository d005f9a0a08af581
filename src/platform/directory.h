// The current directory: searches, renames and deletions. Names are matched without regard to
// ASCII letter case, as the game's files were made on a system that ignores it.
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

// The first ordinary file that matches the name or pattern (`*` and `?`), as stored; the empty
// text when there is none. Hidden files (names starting with '.'), directories and anything
// else that is not a regular file never match. Several matches come in byte order of their
// lower-cased names.
std::string FindFirstMatch(std::string_view pattern);

// The same search for one name taken literally: `*` and `?` in it are ordinary characters, so a
// file name can never widen an existence test.
std::string FindFile(std::string_view name);

// Renames within the directory; never replaces anything that exists under the new name.
void RenameFile(std::string_view oldName, std::string_view newName);

// Deletes one file; a read-only file (owner write bit clear) is refused.
void RemoveFile(std::string_view name);

// Flushes the directory's entries to stable storage.
void SyncDirectory();

// The stored name that an operation on `name` acts on: the exact name if stored, else the first
// stored name equal to it but for letter case, else `name` itself.
std::string StoredName(std::string_view name);

std::string LowerCase(std::string_view text);

}  // namespace quelbra
