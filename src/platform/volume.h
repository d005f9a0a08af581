// Facts of the volume that holds the current directory, asked of the system without changing
// anything: what a plan needs to judge its withheld changes as the system would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_numbers.h"

namespace quelbra {

// The free space that new files may still take, for the effective user, and the unit that a
// length is rounded up to; the free inodes; the file-size limit of this process; each empty
// where the system does not tell.
struct VolumeRoom {
  struct Space {
    std::uint64_t bytes = 0;
    std::uint64_t unit = 1;
  };
  std::optional<Space> space;
  std::optional<std::uint64_t> fileEntries;
  std::optional<std::uint64_t> fileSizeLimit;
  // Each name of a file takes an inode (tmpfs): a hard link takes one, and its deletion gives it
  // back. Only told where the volume counts inodes.
  bool namesTakeFileEntries = false;
};
[[nodiscard]] VolumeRoom RoomOnVolume();

// Raises what the system would answer to a change of the directory's entries (a read-only
// mount, the rights of the effective user), as `operation` on the names would raise it.
void CheckSystemAllowsChange(FileOperation operation, std::string_view name, std::string_view newName = {});
// Raises what the system would answer to the opening of the file stored on the disk under
// exactly `diskName` for reading, as the open of `name` would raise it.
void CheckSystemAllowsReading(const std::string& diskName, std::string_view name);
// Whether a file created now, in the place of the file stored under exactly this name, could not
// be given its owner.
[[nodiscard]] bool OwnerWouldBeRefused(const std::string& diskName);

}  // namespace quelbra
