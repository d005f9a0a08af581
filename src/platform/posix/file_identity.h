// A file's identity from its status (inside the POSIX platform sources only).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file.h"
#include "platform/file_time.h"

namespace quelbra {

[[nodiscard]] inline FileIdentity IdentityOfStatus(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size),
          // Within the bounds of file_time.h: ext4 keeps times up to 2446.
          NanosecondsSince1970(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)};
}

}  // namespace quelbra
