/*
 * Gathers what the system tells of the volume, and turns a refusal into a raised error: the code
 * is stored as the platform's last error first, because RaiseForErrno is not passed it.
 */
#include "platform/volume.h"

#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

VolumeRoom RoomOnVolume() {
  VolumeRoom room;
  // Unknown space stays empty; 0 bytes would read as a full volume.
  if (const auto space = os::FreeSpaceForFiles()) room.space = VolumeRoom::Space{space->bytes, space->unit};
  room.fileEntries = os::FreeFileEntries();
  room.fileSizeLimit = os::FileSizeLimit();
  // Tests whether a count was given, not its value, so 0 free entries still asks.
  room.namesTakeFileEntries = room.fileEntries && os::NamesTakeFileEntries();
  return room;
}

void CheckSystemAllowsChange(FileOperation operation, std::string_view name, std::string_view newName) {
  if (const int refusal = os::Refusal(os::Access::ChangeDirectory, std::string(name))) {
    SetPlatformError(refusal);
    RaiseForErrno(operation, name, newName);
  }
}

void CheckSystemAllowsReading(const std::string& diskName, std::string_view name) {
  if (const int refusal = os::Refusal(os::Access::ReadFile, diskName)) {
    SetPlatformError(refusal);
    RaiseForErrno(FileOperation::Open, name);
  }
}

bool OwnerWouldBeRefused(const std::string& diskName) { return os::OwnerWouldBeRefused(diskName); }

}  // namespace quelbra
