#include "records/conversion_frame.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr std::size_t kRunBytes = 64 * 1024;

void RemoveBackupIfAny(std::string_view backupName) {
  if (!FindFile(backupName).empty()) RemoveFile(backupName);
}

// Writes what the step makes of the source file under the temporary name and flushes it; the new
// file takes the source's owner and mode. A refused owner is told under the data file's name.
std::optional<OwnerChange> WriteStepResult(const std::string& sourceName, const ConversionStep& step,
                                           std::string_view temporaryName, const std::string& dataName) {
  RecordFile& source = OpenRecordFile(sourceName, step.oldRecordLength);
  RecordFile& result = CreateRecordFile(temporaryName, step.newRecordLength, source);
  const std::int16_t count = CheckRecordCount(RecordFileLength(source), step.oldRecordLength);
  // Records are converted in runs straight from the read-ahead block, a run at a time.
  const auto oldLength = static_cast<std::size_t>(step.oldRecordLength);
  const auto newLength = static_cast<std::size_t>(step.newRecordLength);
  const std::int32_t perRun = static_cast<std::int32_t>(std::max<std::size_t>(1, kRunBytes / newLength));
  std::vector<unsigned char> converted(static_cast<std::size_t>(perRun) * newLength);
  // A plan's files read nothing, and no record is converted: the last one, written where the
  // conversion would end, takes the same room on the disk as the whole of it.
  const std::int32_t first = RecordFileIsWithheld(result) && count > 0 ? count : 1;
  for (std::int32_t r = first; r <= count;) {
    const auto oldRecords = ReadRecords(source, r, std::min<std::int32_t>(perRun, count - r + 1));
    const std::size_t records = oldRecords.size() / oldLength;
    step.convertRecords(oldRecords.data(), converted.data(), records);
    WriteRecords(result, r, std::span(converted.data(), records * newLength));
    r += static_cast<std::int32_t>(records);
  }
  CloseRecordFile(source);
  CloseRecordFile(result);
  auto change = TakeOwnerChange();
  if (change) change->file = dataName;
  return change;
}

std::string StoredName(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound);
  return entry->name;
}

}  // namespace

void CheckConversionCanStart(const DataFile& file, std::size_t stepIndex) {
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(file.name);
  CheckRecordLimit(data, step.oldRecordLength);
  RefuseIfHeldByAnother(data);
  const bool backupProvesStep = stepIndex > 0;
  const Rehearsal rehearsal;
  if (!backupProvesStep) RemoveBackupIfAny(file.backupName);
  CheckNameIsFree(file.temporaryName);
  if (backupProvesStep) RemoveBackupIfAny(file.backupName);
  CheckReplaceNames(data, file.temporaryName, file.backupName);
  CheckAttributesAllowRename(data, file.backupName);
}

void CheckRemakeCanStart(const DataFile& file, std::size_t stepIndex) {
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(file.name);
  CheckRecordLimit(StoredName(file.backupName), step.oldRecordLength);
  RefuseIfHeldByAnother(data);
  const Rehearsal rehearsal;
  CheckNameIsFree(file.temporaryName);
  RemoveFile(data);
}

std::optional<OwnerChange> ConversionFrame(const DataFile& file, std::size_t stepIndex) {
  CheckConversionCanStart(file, stepIndex);
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(file.name);
  const bool backupProvesStep = stepIndex > 0;
  if (!backupProvesStep) RemoveBackupIfAny(file.backupName);
  auto ownerChange = WriteStepResult(data, step, file.temporaryName, data);
  if (backupProvesStep) RemoveBackupIfAny(file.backupName);
  ReplaceFile(data, file.temporaryName, file.backupName);
  return ownerChange;
}

std::optional<OwnerChange> RedoFromBackup(const DataFile& file, std::size_t stepIndex) {
  CheckRemakeCanStart(file, stepIndex);
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(file.name);
  const std::string backup = StoredName(file.backupName);
  auto ownerChange = WriteStepResult(backup, step, file.temporaryName, data);
  // What the interrupted run wrote is only part of this result.
  RemoveFile(data);
  RenameFile(file.temporaryName, data);
  return ownerChange;
}

}  // namespace quelbra
