#include "platform/directory_model.h"

#include <cassert>
#include <utility>

#include "platform/names.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

bool Findable(const DirectoryEntry& entry) { return entry.kind == EntryKind::File && !entry.hidden; }

}  // namespace

DirectoryModel::OrderKey DirectoryModel::KeyOf(std::string_view name) {
  return {LowerCase(name), std::string(name)};
}

std::string DirectoryModel::Fold(std::string_view name) const {
  return ignoresCase_ ? os::FoldedName(name) : LowerCase(name);
}

bool DirectoryModel::SameName(std::string_view a, std::string_view b) const {
  return ignoresCase_ ? os::SameNameIgnoringCase(a, b) : LowerCase(a) == LowerCase(b);
}

void DirectoryModel::Load() {
  auto listing = os::ReadDirectory();
  ignoresCase_ = os::IgnoresLetterCase(listing);
  directoryProtection_ = os::ProtectionOfDirectory();
  for (auto& entry : listing) Add(std::move(entry));
  loaded_ = true;
}

const DirectoryEntry* DirectoryModel::FirstMatch(const std::string& pattern) {
  if (pattern != searchPattern_) {
    searchPattern_ = pattern;
    searchFrom_ = OrderKey{};
  }
  if (!searchFrom_) return nullptr;
  for (auto at = entries_.lower_bound(*searchFrom_); at != entries_.end(); ++at) {
    if (Findable(at->second) && MatchesPattern(pattern, at->first.lower)) {
      searchFrom_ = at->first;
      return &at->second;
    }
  }
  searchFrom_.reset();
  return nullptr;
}

const DirectoryEntry* DirectoryModel::File(std::string_view name) const {
  const auto folded = byFold_.find(Fold(name));
  if (folded == byFold_.end()) return nullptr;
  for (const OrderKey& key : folded->second) {
    const DirectoryEntry& entry = entries_.at(key);
    if (Findable(entry) && SameName(entry.name, name)) return &entry;
  }
  return nullptr;
}

const DirectoryEntry* DirectoryModel::Taking(std::string_view name, std::string_view except) const {
  if (const auto exact = entries_.find(KeyOf(name)); exact != entries_.end() && exact->first.name != except) {
    return &exact->second;
  }
  const auto folded = byFold_.find(Fold(name));
  if (folded == byFold_.end()) return nullptr;
  for (const OrderKey& key : folded->second) {
    if (key.name == except) continue;
    const DirectoryEntry& entry = entries_.at(key);
    if ((ignoresCase_ || Findable(entry)) && SameName(entry.name, name)) return &entry;
  }
  return nullptr;
}

std::vector<DirectoryEntry> DirectoryModel::Entries() const {
  std::vector<DirectoryEntry> listing;
  listing.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) listing.push_back(entry);
  return listing;
}

void DirectoryModel::SetEntry(const OrderKey& key, std::optional<DirectoryEntry> entry) {
  const auto at = entries_.find(key);
  if (!marks_.empty()) {
    journal_.emplace_back(EntryBefore{key, at == entries_.end() ? std::nullopt : std::optional(at->second)});
  }
  if (entry) {
    byFold_[Fold(entry->name)].insert(key);
    entries_.insert_or_assign(key, std::move(*entry));
    return;
  }
  if (at == entries_.end()) return;
  const auto folded = byFold_.find(Fold(at->second.name));
  entries_.erase(at);
  folded->second.erase(key);
  if (folded->second.empty()) byFold_.erase(folded);
}

void DirectoryModel::Add(DirectoryEntry entry) {
  OrderKey key = KeyOf(entry.name);
  if (Findable(entry) && !searchPattern_.empty() && (!searchFrom_ || key < *searchFrom_) &&
      MatchesPattern(searchPattern_, key.lower)) {
    searchFrom_ = key;
  }
  SetEntry(key, std::move(entry));
}

DirectoryEntry DirectoryModel::Take(const std::string& name) {
  const OrderKey key = KeyOf(name);
  DirectoryEntry entry = entries_.at(key);
  SetEntry(key, std::nullopt);
  return entry;
}

void DirectoryModel::SetLength(const std::string& name, std::uint64_t length) {
  const OrderKey key = KeyOf(name);
  const auto at = entries_.find(key);
  if (at == entries_.end() || at->second.length == length) return;
  DirectoryEntry entry = at->second;
  entry.length = length;
  SetEntry(key, std::move(entry));
}

std::optional<std::string> DirectoryModel::DiskName(const std::string& name) const {
  const auto moved = onDisk_.find(name);
  return moved == onDisk_.end() ? std::optional(name) : moved->second;
}

void DirectoryModel::SetDiskName(const std::string& name, std::optional<std::optional<std::string>> disk) {
  const auto at = onDisk_.find(name);
  if (!marks_.empty()) {
    DiskNameBefore before{name, std::nullopt};
    if (at != onDisk_.end()) before.disk = at->second;
    journal_.emplace_back(std::move(before));
  }
  if (disk) {
    onDisk_.insert_or_assign(name, std::move(*disk));
  } else if (at != onDisk_.end()) {
    onDisk_.erase(at);
  }
}

void DirectoryModel::Moved(const std::string& from, const std::string& to) {
  const auto disk = DiskName(from);
  SetDiskName(from, std::nullopt);
  SetDiskName(to, disk);
}

void DirectoryModel::Made(const std::string& name) { SetDiskName(name, std::optional<std::string>()); }

void DirectoryModel::Gone(const std::string& name) { SetDiskName(name, std::nullopt); }

std::size_t DirectoryModel::Mark() {
  marks_.push_back({journal_.size(), SearchPlace{searchPattern_, searchFrom_}});
  return marks_.size() - 1;
}

void DirectoryModel::RollBack([[maybe_unused]] std::size_t mark) {
  assert(mark + 1 == marks_.size());
  auto [journalSize, place] = std::move(marks_.back());
  marks_.pop_back();
  // Taken back with the journal off: the marks below this one never saw these changes.
  std::vector<Undo> undone(
      std::make_move_iterator(journal_.begin() + static_cast<std::ptrdiff_t>(journalSize)),
      std::make_move_iterator(journal_.end()));
  journal_.resize(journalSize);
  std::vector<std::pair<std::size_t, SearchPlace>> open = std::move(marks_);
  marks_.clear();
  for (auto undo = undone.rbegin(); undo != undone.rend(); ++undo) {
    if (auto* entry = std::get_if<EntryBefore>(&*undo)) {
      SetEntry(entry->key, std::move(entry->entry));
    } else {
      auto& disk = std::get<DiskNameBefore>(*undo);
      SetDiskName(disk.name, std::move(disk.disk));
    }
  }
  marks_ = std::move(open);
  searchPattern_ = std::move(place.pattern);
  searchFrom_ = std::move(place.from);
}

}  // namespace quelbra
