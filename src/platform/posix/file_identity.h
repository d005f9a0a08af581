// A file's identity from its status (inside the POSIX platform sources only).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file.h"

namespace quelbra {

[[nodiscard]] inline FileIdentity IdentityOfStatus(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace quelbra
