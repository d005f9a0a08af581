// What the directory's file operations (platform/directory.h) hand out and take.
#pragma once

#include <cstdint>
#include <string>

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
// the volume serial number, file index, length and last write time. A withheld file has none,
// all zero, and nothing is checked against it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t length = 0;
  std::int64_t written = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file created whose owner could not be that of the file it replaces (the system refused it:
// root squashed on a network share, or a runner who is not root upgrading another user's files),
// so that the runner owns it.
struct OwnerChange {
  std::string file;   // as created
  std::string owner;  // the runner's user name
};

}  // namespace quelbra
