#include "records/conversion_frame.h"

#include <cstdint>
#include <string>

#include "platform/directory.h"
#include "platform/run_time_error.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

// The frame's changes of names: one level of backup, so the previous conversion's backup goes
// first; from the rename on, the previous data file exists, complete, as the backup.
void ReplaceBackup(std::string_view dataFileName, std::string_view backupFileName) {
  if (!FindFile(backupFileName).empty()) RemoveFile(backupFileName);
  RenameFile(dataFileName, backupFileName);
}

}  // namespace

std::int16_t RecordCount(std::uint64_t length, int recordLength, std::string_view name) {
  const auto divisor = static_cast<std::uint64_t>(recordLength);
  auto count = length / divisor;
  const auto twiceRemainder = 2 * (length % divisor);
  // Rounded to the nearest whole number, an exact half to the even one.
  if (twiceRemainder > divisor || (twiceRemainder == divisor && count % 2 == 1)) ++count;
  if (count > 32767) {
    if (name.empty()) Raise(ErrorNumber::Overflow);
    Raise(ErrorNumber::Overflow,
          std::string(name) + " holds more than 32,767 records, more than a data file may hold");
  }
  return static_cast<std::int16_t>(count);
}

OpenConversionFrame BeginConversionFrame(std::string_view dataFileName, std::string_view backupFileName,
                                         int oldRecordLength, int newRecordLength) {
  // An empty data file never replaces a backup that holds data: converting no record changes
  // nothing, and such a backup may be the only copy of the data (a run stopped while it wrote
  // the new data file leaves it empty).
  const auto data = FileEntry(dataFileName);
  const auto oldBackup = FileEntry(backupFileName);
  if (data && data->length == 0 && oldBackup && oldBackup->length > 0) {
    TellKept(data->name, oldBackup->name);
    return {nullptr, nullptr, 0};
  }
  // Every name is checked before the first change, so that a name taken stops the frame with
  // the old backup still there.
  {
    const Rehearsal rehearsal;
    ReplaceBackup(dataFileName, backupFileName);
    CheckNameIsFree(dataFileName);
  }
  ReplaceBackup(dataFileName, backupFileName);
  RecordFile& backup = OpenRecordFile(backupFileName, oldRecordLength);
  RecordFile& created = CreateRecordFile(dataFileName, newRecordLength, backup);
  return {&backup, &created, RecordCount(RecordFileLength(backup), oldRecordLength)};
}

void EndConversionFrame(const OpenConversionFrame& frame) {
  if (frame.backup == nullptr) return;
  CloseRecordFile(*frame.backup);
  CloseRecordFile(*frame.data);
  SyncDirectory();
}

}  // namespace quelbra
