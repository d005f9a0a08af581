// A fresh directory under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quelbra::test {

// One entry to create in a directory (a row of a test's directory setup).
struct Entry {
  enum class Kind { File, Directory };

  std::string name;
  std::string bytes;
  Kind kind = Kind::File;
  mode_t mode = 0644;
};

Entry File(std::string name, std::string bytes = "");
Entry ReadOnlyFile(std::string name, std::string bytes = "");  // mode 0444
Entry Directory(std::string name);

// size bytes of a fixed pattern; different seeds give different contents.
std::string PatternBytes(std::size_t size, unsigned seed = 0);

// What a directory entry is, for comparing a directory before and after a run.
struct EntryState {
  char kind = '?';  // 'f' file, 'd' directory, 'l' symbolic link, 'p' FIFO
  mode_t mode = 0;  // permission bits
  std::string bytes;

  bool operator==(const EntryState&) const = default;
};
void PrintTo(const EntryState& state, std::ostream* out);

using Snapshot = std::map<std::string, EntryState>;

// Every entry of a directory (not recursive), by name.
Snapshot ReadDirectory(const std::filesystem::path& directory);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  void Create(const Entry& entry) const;
  void Create(const std::vector<Entry>& entries) const;
  void Write(std::string_view name, std::string_view bytes) const;
  void MakeDirectory(std::string_view name) const;
  void SetMode(std::string_view name, mode_t mode) const;

  std::string Read(std::string_view name) const;  // fails the test when it cannot be read
  bool IsFile(std::string_view name) const;
  bool IsDirectory(std::string_view name) const;
  std::vector<std::string> Names() const;       // sorted, hidden names included, without . and ..
  std::vector<std::string> LowerNames() const;  // the same, letters A to Z lower-cased, sorted
  Snapshot Take() const;                        // every entry of the directory (not recursive)

 private:
  std::filesystem::path path_;
};

}  // namespace quelbra::test
