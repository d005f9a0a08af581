#include "driver/plan_directory.h"

#include <algorithm>

#include "platform/error_numbers.h"
#include "platform/system_call.h"

namespace quelbra {

PlanDirectory::PlanDirectory(const Directory& under, ChangeListener* listener)
    : Rehearsal(under), listener_(listener), room_(RoomOnVolume()) {}

void PlanDirectory::Tell(const WithheldChange& change) {
  if (listener_ != nullptr) listener_->Tell(change);
}

std::uint64_t PlanDirectory::Occupied(std::uint64_t length) const {
  const std::uint64_t unit = room_.space ? room_.space->unit : 1;
  return (length + unit - 1) / unit * unit;
}

void PlanDirectory::Rename(const std::string& from, const std::string& to) {
  CheckSystemAllowsChange(FileOperation::Rename, from, to);
  Tell({WithheldChange::Kind::Rename, from, to});
  Rehearsal::Rename(from, to);
}

void PlanDirectory::Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) {
  CheckSystemAllowsChange(FileOperation::Remove, entry.name);
  Tell({WithheldChange::Kind::Remove, entry.name, {}});
  // On a volume that counts names, a second name gives back its inode too.
  const bool ownData = kind != NameKind::SecondName;
  if (room_.space && ownData) room_.space->bytes += Occupied(entry.length);
  if (room_.fileEntries && (ownData || room_.namesTakeFileEntries)) ++*room_.fileEntries;
  Rehearsal::Remove(entry, kind, flush);
}

bool PlanDirectory::Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                            bool backupLinked, const FileIdentity& converted) {
  CheckSystemAllowsChange(FileOperation::Rename, data);
  // On a volume that counts names (tmpfs): the backup's link takes an inode for as long as the
  // temporary name still holds the previous file, whose deletion gives it back; where the backup
  // was linked already, that deletion frees one.
  if (room_.namesTakeFileEntries && room_.fileEntries) {
    std::uint64_t& entries = *room_.fileEntries;
    if (backupLinked) {
      ++entries;
    } else if (entries == 0) {
      // As the link of the replace fails.
      SetPlatformError(DiskFullError());
      RaiseForErrnoDoing(FileOperation::Rename, "link " + data + " to " + backup);
    }
  }
  WithheldChange change{WithheldChange::Kind::Replace, data, temporary};
  change.backupName = backup;
  Tell(change);
  return Rehearsal::Replace(data, temporary, backup, backupLinked, converted);
}

FileHandle PlanDirectory::Open(const DirectoryEntry& entry, bool readOnly) {
  if (const auto disk = DiskName(entry.name)) CheckSystemAllowsReading(*disk, entry.name);
  return Rehearsal::Open(entry, readOnly);
}

FileHandle PlanDirectory::Create(const std::string& name, std::optional<FileHandle> like) {
  CheckSystemAllowsChange(FileOperation::Create, name);
  if (room_.fileEntries) {
    if (*room_.fileEntries == 0) {
      SetPlatformError(DiskFullError());
      RaiseForErrno(FileOperation::Create, name);
    }
    --*room_.fileEntries;
  }
  Tell({WithheldChange::Kind::Create, name, {}});
  const FileHandle created = Rehearsal::Create(name, like);
  if (const auto likeName = like ? NameOfOpen(*like) : std::nullopt) {
    const auto disk = DiskName(*likeName);
    if (disk && OwnerWouldBeRefused(*disk)) OwnerRefused(name);
  }
  return created;
}

std::uint64_t PlanDirectory::TakeSpace(const std::string& name, std::uint64_t oldLength,
                                       std::uint64_t newLength) {
  if (!room_.space) return newLength;
  const std::uint64_t more = Occupied(newLength) - Occupied(oldLength);
  if (more > room_.space->bytes) {
    const std::uint64_t reached =
        Occupied(oldLength) + room_.space->bytes / room_.space->unit * room_.space->unit;
    WithheldChange noRoom{WithheldChange::Kind::NoRoom, name, {}, more};
    noRoom.free = room_.space->bytes;
    Tell(noRoom);
    room_.space->bytes = 0;
    return reached;
  }
  room_.space->bytes -= more;
  return newLength;
}

// The run's write fills what is left of the disk, or what the file-size limit leaves of the file,
// and then fails: the file keeps that length.
Directory::Growth PlanDirectory::GrowWithheld(const std::string& name, std::uint64_t from, std::uint64_t to) {
  const auto limit = room_.fileSizeLimit;
  const std::uint64_t allowed = limit ? std::min(to, std::max(from, *limit)) : to;
  const std::uint64_t reached = TakeSpace(name, from, allowed);
  const int error = reached < allowed ? DiskFullError() : allowed < to ? FileTooLargeError() : 0;
  return {reached, error};
}

void PlanDirectory::ClosedWithheld(const std::string& name, std::uint64_t length) {
  Tell({WithheldChange::Kind::Written, name, {}, length});
}

}  // namespace quelbra
