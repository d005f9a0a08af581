#include "records/conversion_frame.h"

#include <cstdint>
#include <vector>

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

void ConversionFrame(std::string_view dataFileName, std::string_view backupFileName, int oldRecordLength,
                     int newRecordLength, RawRecordStep step) {
  // One level of backup: the previous conversion's backup goes first.
  if (!FindFile(backupFileName).empty()) RemoveFile(backupFileName);
  // From here on the previous data file exists, complete, as the backup.
  RenameFile(dataFileName, backupFileName);
  RecordFile& backup = OpenRecordFile(backupFileName, oldRecordLength);
  RecordFile& data = CreateRecordFile(dataFileName, newRecordLength, backup);
  const std::int16_t count = RecordCount(RecordFileLength(backup), oldRecordLength);

  std::vector<unsigned char> oldRecord(static_cast<std::size_t>(oldRecordLength));
  std::vector<unsigned char> newRecord(static_cast<std::size_t>(newRecordLength));
  for (std::int32_t r = 1; r <= count; ++r) {
    ReadRecord(backup, r, oldRecord);
    // Every byte that the step leaves alone is written as zero, in every record.
    std::fill(newRecord.begin(), newRecord.end(), 0);
    step(oldRecord, newRecord);
    WriteRecord(data, r, newRecord);
  }
  CloseRecordFile(backup);
  CloseRecordFile(data);
  SyncDirectory();
}

}  // namespace quelbra
