// The backup-and-rewrite procedure that every converter follows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "records/record_file.h"

namespace quelbra {

// The files of one run of the frame, between its opening steps and its closing one.
// No files at all where the frame leaves an empty data file and a backup that holds data as
// they are.
struct OpenConversionFrame {
  RecordFile* backup;
  RecordFile* data;
  std::int16_t recordCount;
};

// Checks every name that it changes, then deletes the old backup, renames the data file to the
// backup name, opens the backup and creates a new, empty data file, and counts the backup's
// records (overflow above 32,767).
OpenConversionFrame BeginConversionFrame(std::string_view dataFileName, std::string_view backupFileName,
                                         int oldRecordLength, int newRecordLength);
// Closes both files and flushes the directory.
void EndConversionFrame(const OpenConversionFrame& frame);

template <class Step>
struct RecordStepTypes;
template <class Old, class New>
struct RecordStepTypes<void (*)(const Old&, New&)> {
  using OldRecord = Old;
  using NewRecord = New;
};

template <class Record>
std::span<unsigned char, sizeof(Record)> BytesOf(Record& record) {
  return std::span<unsigned char, sizeof(Record)>(reinterpret_cast<unsigned char*>(&record), sizeof(Record));
}

// Rewrites the data file record by record with a per-record step
// `void Step(const OldLayout&, NewLayout&)`, keeping the previous file as the backup: record r
// of the new file is made from record r of the backup. The record lengths are the sizes of the
// two layouts.
template <auto Step>
void ConversionFrame(std::string_view dataFileName, std::string_view backupFileName) {
  using Types = RecordStepTypes<decltype(Step)>;
  typename Types::OldRecord oldRecord;
  typename Types::NewRecord newRecord;
  const OpenConversionFrame frame = BeginConversionFrame(
      dataFileName, backupFileName, static_cast<int>(sizeof oldRecord), static_cast<int>(sizeof newRecord));
  for (std::int32_t r = 1; r <= frame.recordCount; ++r) {
    ReadRecord(*frame.backup, r, BytesOf(oldRecord));
    // Every byte that the step leaves alone is written as zero, in every record.
    newRecord = {};
    Step(oldRecord, newRecord);
    WriteRecord(*frame.data, r, BytesOf(newRecord));
  }
  EndConversionFrame(frame);
}

}  // namespace quelbra
