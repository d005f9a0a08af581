#include "records/conversion_frame.h"

#include <cstdint>

#include "platform/directory.h"
#include "platform/run_time_error.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

std::int16_t RecordCount(std::uint64_t length, int recordLength) {
  const auto divisor = static_cast<std::uint64_t>(recordLength);
  auto count = length / divisor;
  const auto twiceRemainder = 2 * (length % divisor);
  // Rounded to the nearest whole number, an exact half to the even one.
  if (twiceRemainder > divisor || (twiceRemainder == divisor && count % 2 == 1)) ++count;
  if (count > 32767) Raise(ErrorNumber::Overflow);
  return static_cast<std::int16_t>(count);
}

OpenConversionFrame BeginConversionFrame(std::string_view dataFileName, std::string_view backupFileName,
                                         int oldRecordLength, int newRecordLength) {
  // One level of backup: the previous conversion's backup goes first.
  if (!FindFile(backupFileName).empty()) RemoveFile(backupFileName);
  // From here on the previous data file exists, complete, as the backup.
  RenameFile(dataFileName, backupFileName);
  RecordFile& backup = OpenRecordFile(backupFileName, oldRecordLength);
  RecordFile& data = CreateRecordFile(dataFileName, newRecordLength, backup);
  return {&backup, &data, RecordCount(RecordFileLength(backup), oldRecordLength)};
}

void EndConversionFrame(const OpenConversionFrame& frame) {
  CloseRecordFile(*frame.backup);
  CloseRecordFile(*frame.data);
  SyncDirectory();
}

}  // namespace quelbra
