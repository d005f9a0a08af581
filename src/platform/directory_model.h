// The directory model's side that the file operations use (inside the platform layer only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/error_numbers.h"
#include "platform/system_files.h"

namespace quelbra::model {

// In a plan, raises what the system would answer to the change (the read-only attribute, the
// rights of the effective user, a read-only mount), as the change would raise it; nothing
// elsewhere, a rehearsal asking nothing.
void CheckChangeOnSystem(os::Access access, const std::string& name, FileOperation operation,
                         std::string_view newName = {});
// Whether a change is to be made on the system: in a plan or a rehearsal it is not.
[[nodiscard]] bool MakesChanges();

// In a plan, the name under which a file of the model is still stored, the changes being
// withheld; empty for a file that only the plan has made. Elsewhere the name itself.
[[nodiscard]] std::optional<std::string> DiskName(const std::string& name);

// A new empty file of exactly this name.
void AddFile(const std::string& name);
// The length of a file as the run's own writes left it.
void SetLength(const std::string& name, std::uint64_t length);

// In a plan: a file grows from one length to another, on the space that the plan counts as still
// free. Gives the length that it reaches: less than newLength where it does not fit, as a write
// on a full disk fills the units left before it fails, and then tells the plan how much the file
// needed and how much was free.
[[nodiscard]] std::uint64_t TakeSpace(const std::string& name, std::uint64_t oldLength,
                                      std::uint64_t newLength);

// In a plan: a new file takes one of the inodes that the plan counts as still free; false where
// none is left, as the creation would then fail.
[[nodiscard]] bool TakeFileEntry();

// In a plan, the length beyond which the system refuses to write a file for the run; empty where
// it sets none.
[[nodiscard]] std::optional<std::uint64_t> FileSizeLimit();

// Tells the plan, if one is playing.
void Tell(const WithheldChange& change);

}  // namespace quelbra::model
