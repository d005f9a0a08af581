// The directory model (inside the platform layer only): the entries as the run sees them, the
// search's place, where each file stands on the disk while changes are withheld, and the journal
// that takes a rehearsal's changes back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/directory.h"

namespace quelbra {

class DirectoryModel {
 public:
  void Load();
  [[nodiscard]] bool Loaded() const { return loaded_; }
  [[nodiscard]] bool IgnoresCase() const { return ignoresCase_; }
  [[nodiscard]] Protection DirectoryProtection() const { return directoryProtection_; }

  // The first findable entry whose lower-cased name matches the lower-cased pattern. The loop of
  // a run asks for one pattern again and again while it takes the files found away, so where the
  // last search of the pattern ended is kept: no findable entry before it matches.
  const DirectoryEntry* FirstMatch(const std::string& pattern);
  // The first findable entry that is the name in any letter case.
  [[nodiscard]] const DirectoryEntry* File(std::string_view name) const;
  // What takes the name for a new entry, the stored entry `except` left aside: anything under
  // exactly the name, a file of it in any letter case (the same name to the game), and anything
  // of it in any letter case where the directory ignores letter case.
  [[nodiscard]] const DirectoryEntry* Taking(std::string_view name, std::string_view except) const;
  [[nodiscard]] std::vector<DirectoryEntry> Entries() const;

  void Add(DirectoryEntry entry);
  DirectoryEntry Take(const std::string& name);
  // The length of a file as the run's own writes left it.
  void SetLength(const std::string& name, std::uint64_t length);

  // Where an entry of the model is still stored on the disk, changes being withheld: under an
  // earlier name, or nowhere for a file that only a withheld creation has made.
  [[nodiscard]] std::optional<std::string> DiskName(const std::string& name) const;
  void Moved(const std::string& from, const std::string& to);
  void Made(const std::string& name);
  void Gone(const std::string& name);

  // A rehearsal's start: every change after it is journaled, until RollBack to the mark it gives
  // takes them back, in reverse order. Marks nest.
  [[nodiscard]] std::size_t Mark();
  void RollBack(std::size_t mark);

 private:
  // The search's order: byte order of the lower-cased names, names equal but for case in byte
  // order of the stored names.
  struct OrderKey {
    std::string lower;
    std::string name;
    bool operator<(const OrderKey& other) const {
      return std::tie(lower, name) < std::tie(other.lower, other.name);
    }
  };
  static OrderKey KeyOf(std::string_view name);

  // Where the directory ignores letter case, names are one as the system folds them; elsewhere
  // as the game takes them, A to Z for a to z.
  [[nodiscard]] std::string Fold(std::string_view name) const;
  [[nodiscard]] bool SameName(std::string_view a, std::string_view b) const;

  // Puts the entry under its key, or takes it away where there is none; the journal first.
  void SetEntry(const OrderKey& key, std::optional<DirectoryEntry> entry);
  void SetDiskName(const std::string& name, std::optional<std::optional<std::string>> disk);

  // What a change replaced, to be put back: an entry (none where the key was free), or where a
  // file stood on the disk (none where the model kept no note of it).
  struct EntryBefore {
    OrderKey key;
    std::optional<DirectoryEntry> entry;
  };
  struct DiskNameBefore {
    std::string name;
    std::optional<std::optional<std::string>> disk;
  };
  using Undo = std::variant<EntryBefore, DiskNameBefore>;
  struct SearchPlace {
    std::string pattern;
    std::optional<OrderKey> from;
  };

  bool loaded_ = false;
  bool ignoresCase_ = false;
  Protection directoryProtection_ = Protection::None;
  std::map<OrderKey, DirectoryEntry> entries_;
  std::map<std::string, std::set<OrderKey>> byFold_;
  std::string searchPattern_;
  std::optional<OrderKey> searchFrom_;
  std::map<std::string, std::optional<std::string>> onDisk_;
  std::vector<Undo> journal_;
  // The search's place at each open mark, for its rollback.
  std::vector<std::pair<std::size_t, SearchPlace>> marks_;
};

}  // namespace quelbra
