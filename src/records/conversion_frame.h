// The backup-and-rewrite procedure that every converter follows.
#pragma once

#include <cstring>
#include <span>
#include <string_view>

namespace quelbra {

// Makes one new record from one old record. The new record arrives all zero bytes.
using RawRecordStep = void (*)(std::span<const unsigned char> oldRecord, std::span<unsigned char> newRecord);

// Keeps the data file as its backup and rewrites it record by record with the step:
// delete the old backup, rename the data file to the backup name, create a new data file and
// fill record r of it from record r of the backup.
void ConversionFrame(std::string_view dataFileName, std::string_view backupFileName, int oldRecordLength,
                     int newRecordLength, RawRecordStep step);

template <class Step>
struct RecordStepTypes;
template <class Old, class New>
struct RecordStepTypes<void (*)(const Old&, New&)> {
  using OldRecord = Old;
  using NewRecord = New;
};

template <auto Step>
void RunTypedRecordStep(std::span<const unsigned char> oldBytes, std::span<unsigned char> newBytes) {
  using Types = RecordStepTypes<decltype(Step)>;
  typename Types::OldRecord oldRecord;
  typename Types::NewRecord newRecord;
  std::memcpy(&oldRecord, oldBytes.data(), sizeof oldRecord);
  std::memcpy(&newRecord, newBytes.data(), sizeof newRecord);
  Step(oldRecord, newRecord);
  std::memcpy(newBytes.data(), &newRecord, sizeof newRecord);
}

// The frame for a typed per-record step `void Step(const OldLayout&, NewLayout&)`: the record
// lengths are the sizes of the two layouts.
template <auto Step>
void ConversionFrame(std::string_view dataFileName, std::string_view backupFileName) {
  using Types = RecordStepTypes<decltype(Step)>;
  ConversionFrame(dataFileName, backupFileName, static_cast<int>(sizeof(typename Types::OldRecord)),
                  static_cast<int>(sizeof(typename Types::NewRecord)), &RunTypedRecordStep<Step>);
}

}  // namespace quelbra
