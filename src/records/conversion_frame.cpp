#include "records/conversion_frame.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/run_time_error.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr std::size_t kRunBytes = 64 * 1024;

void RemoveBackupIfAny(Directory& directory, std::string_view backupName) {
  if (!directory.FindFile(backupName).empty()) directory.RemoveFile(backupName);
}

// What a step wrote: its source, still open so that no other file can be given its identity
// before the replace, that identity as the conversion opened it, and the change of owner.
struct StepResult {
  RecordFile& source;
  FileIdentity read;
  std::optional<OwnerChange> ownerChange;
};

// Writes what the step makes of the source file under the temporary name and flushes it; the new
// file takes the source's owner and mode. A refused owner is told under the data file's name.
StepResult WriteStepResult(Directory& directory, const std::string& sourceName, const ConversionStep& step,
                           std::string_view temporaryName, const std::string& dataName) {
  RecordFile& source = OpenRecordFile(directory, sourceName, step.oldRecordLength);
  const FileIdentity read = RecordFileIdentity(source);
  RecordFile& result = CreateRecordFile(directory, temporaryName, step.newRecordLength, source);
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
  CloseRecordFile(result);
  auto change = directory.TakeOwnerChange();
  if (change) change->file = dataName;
  return {source, read, std::move(change)};
}

std::string StoredName(const Directory& directory, std::string_view name) {
  const auto entry = directory.FileEntry(name);
  if (!entry) Raise(ErrorNumber::FileNotFound, ErrorCause::NotFound);
  return entry->name;
}

// What the step checks before its first change, each check raising as the step would: the record
// limit, another program holding the data file, then every name, read-only bit and attribute
// (immutable, append-only) of the changes, rehearsed. Changes nothing.
void CheckConversionCanStart(const Directory& directory, const DataFile& file, std::size_t stepIndex) {
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(directory, file.name);
  CheckRecordLimit(directory, data, step.oldRecordLength);
  directory.RefuseIfHeldByAnother(data);
  const bool backupProvesStep = stepIndex > 0;
  Rehearsal rehearsal(directory);
  if (!backupProvesStep) RemoveBackupIfAny(rehearsal, file.backupName);
  rehearsal.CheckNameIsFree(file.temporaryName);
  if (backupProvesStep) RemoveBackupIfAny(rehearsal, file.backupName);
  rehearsal.CheckReplaceNames(data, file.temporaryName, file.backupName);
  rehearsal.CheckAttributesAllowRename(data, file.backupName);
}

void CheckRemakeCanStart(const Directory& directory, const DataFile& file, std::size_t stepIndex) {
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(directory, file.name);
  CheckRecordLimit(directory, StoredName(directory, file.backupName), step.oldRecordLength);
  directory.RefuseIfHeldByAnother(data);
  Rehearsal rehearsal(directory);
  rehearsal.CheckNameIsFree(file.temporaryName);
  rehearsal.RemoveFile(data);
}

}  // namespace

std::optional<OwnerChange> ConversionFrame(Directory& directory, const DataFile& file,
                                           std::size_t stepIndex) {
  CheckConversionCanStart(directory, file, stepIndex);
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(directory, file.name);
  const bool backupProvesStep = stepIndex > 0;
  if (!backupProvesStep) RemoveBackupIfAny(directory, file.backupName);
  StepResult written = WriteStepResult(directory, data, step, file.temporaryName, data);
  if (backupProvesStep) {
    // The backup is all that proves the data file's layout: it stays where the game saved over
    // the data file meanwhile.
    directory.CheckUnchangedSinceRead(data, written.read, file.temporaryName);
    RemoveBackupIfAny(directory, file.backupName);
  }
  directory.ReplaceFile(data, file.temporaryName, file.backupName, written.read);
  CloseRecordFile(written.source);
  return std::move(written.ownerChange);
}

std::optional<OwnerChange> RedoFromBackup(Directory& directory, const DataFile& file, std::size_t stepIndex,
                                          const FileIdentity& dataJudged) {
  CheckRemakeCanStart(directory, file, stepIndex);
  const ConversionStep& step = file.steps[stepIndex];
  const std::string data = StoredName(directory, file.name);
  const std::string backup = StoredName(directory, file.backupName);
  StepResult written = WriteStepResult(directory, backup, step, file.temporaryName, data);
  // What the interrupted run wrote is only part of this result, unless the game saved since.
  directory.CheckUnchangedSinceRead(data, dataJudged, file.temporaryName);
  directory.RemoveFile(data);
  directory.RenameFile(file.temporaryName, data);
  CloseRecordFile(written.source);
  return std::move(written.ownerChange);
}

}  // namespace quelbra
