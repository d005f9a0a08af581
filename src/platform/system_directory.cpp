/*
 * Carries out directory changes through the os functions and counts each in changesMade_ once its
 * call has returned, so a change that raises is not counted. A removal may put off its flush by
 * setting flushPending_; the next sync, whether from a rename, a replace or FlushDirectoryChanges,
 * covers it. Opened and created files pass through TakeIn before their handle is returned.
 */
#include <utility>

#include "platform/directory.h"
#include "platform/directory_model.h"
#include "platform/system_files.h"

namespace quelbra {

SystemDirectory::SystemDirectory() : Directory(std::make_shared<DirectoryModel>()) {}

SystemDirectory::~SystemDirectory() = default;

void SystemDirectory::Forget() { *ModelOf(*this) = DirectoryModel(); }

std::optional<bool> SystemDirectory::StoredOnDisk(std::string_view storedName) {
  return os::RegularFileExists(std::string(storedName));
}

void SystemDirectory::SyncDirectory() {
  os::SyncDirectory();
  // Cleared after the sync, so that a raise there leaves the flush pending.
  flushPending_ = false;
}

void SystemDirectory::FlushDirectoryChanges() {
  if (flushPending_) SyncDirectory();
}

void SystemDirectory::Rename(const std::string& from, const std::string& to) {
  os::Rename(from, to);
  // Counted before the sync, as the rename stands even if the flush then raises.
  ++changesMade_;
  SyncDirectory();
}

void SystemDirectory::Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) {
  os::Remove(entry.name, kind == NameKind::Copy ? os::Removing::Copy : os::Removing::File);
  ++changesMade_;
  if (flush == Flush::Now) {
    SyncDirectory();
  } else {
    flushPending_ = true;
  }
}

bool SystemDirectory::Replace(const std::string& data, const std::string& temporary,
                              const std::string& backup, bool backupLinked, const FileIdentity& converted) {
  // False means nothing changed, so the count and a pending flush stay as they are. On success
  // os::Replace has flushed the directory itself, earlier removals included.
  if (!os::Replace(data, temporary, backup, backupLinked, converted)) return false;
  ++changesMade_;
  flushPending_ = false;
  return true;
}

bool SystemDirectory::HoldsAsRead(const std::string& data, const FileIdentity& read) {
  return os::Holds(data, read);
}

FileHandle SystemDirectory::Open(const DirectoryEntry& entry, bool readOnly) {
  const OpenedFile opened = os::OpenExisting(entry.name, readOnly);
  TakeIn(opened.handle, entry.name, entry.length, false);
  return opened.handle;
}

FileHandle SystemDirectory::Create(const std::string& name, std::optional<FileHandle> like) {
  const os::Created created = os::Create(name, like);
  TakeIn(created.handle, name, 0, true);
  ++changesMade_;
  if (created.ownerRefused) OwnerRefused(name);
  return created.handle;
}

}  // namespace quelbra
