// What the POSIX directory sources share: the status of a stored name, the failure of a search,
// and the one look at the volume that the letter-case rule needs (inside the POSIX platform
// sources only).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/directory.h"

namespace quelbra {

// A search reports only failures of the disk itself; whatever else keeps it from reading the
// directory is reported as a failure of the disk too, never as an empty directory.
[[noreturn]] void RaiseSearchFailure();

// The status of exactly this name, a link's own; empty, with errno set, where it cannot be read.
[[nodiscard]] std::optional<struct stat> StatNoFollow(const std::string& name);

// The type, mode and size, and the attributes that the file system reports.
[[nodiscard]] std::optional<struct statx> StatxNoFollow(const std::string& name);

// The immutable and append-only flags (chattr +i, +a), as statx tells them where the file system
// keeps them.
[[nodiscard]] Protection ProtectionOf(const struct statx& status);

// Whether the current directory's volume, which statfs says is FUSE, is exFAT.
[[nodiscard]] bool ExFatThroughFuse();

}  // namespace quelbra
