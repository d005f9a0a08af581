// A data file of the game and the steps that bring it to v4.7a: one row for the run, the rules
// that judge a rerun, and the plan.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace quelbra {

// One conversion of a data file from one record layout to the next.
struct ConversionStep {
  std::string_view fromRelease;  // as the upgrade's line names it: "v4.4a"
  std::string_view toRelease;
  int oldRecordLength;
  int newRecordLength;
  // Makes the new record from the old one; every byte that it leaves alone is zero.
  void (*convertRecord)(const unsigned char* oldRecord, unsigned char* newRecord);
};

struct DataFile {
  std::string_view name;           // spells.dat
  std::string_view backupName;     // spells.bkp
  std::string_view temporaryName;  // spells.tmp: 8.3, and never found by the search for *.new
  std::span<const ConversionStep> steps;
};

template <class Step>
struct RecordStepTypes;
template <class Old, class New>
struct RecordStepTypes<void (*)(const Old&, New&)> {
  using OldRecord = Old;
  using NewRecord = New;
};

// A per-record step `void Step(const OldLayout&, NewLayout&)` on the records' bytes.
template <auto Step>
void ConvertRecordBytes(const unsigned char* oldBytes, unsigned char* newBytes) {
  using Types = RecordStepTypes<decltype(Step)>;
  typename Types::OldRecord oldRecord;
  std::memcpy(&oldRecord, oldBytes, sizeof oldRecord);
  typename Types::NewRecord newRecord{};
  Step(oldRecord, newRecord);
  std::memcpy(newBytes, &newRecord, sizeof newRecord);
}

// The step of a per-record step: its record lengths are the sizes of its two layouts.
template <auto Step>
constexpr ConversionStep StepOf(std::string_view fromRelease, std::string_view toRelease) {
  using Types = RecordStepTypes<decltype(Step)>;
  return {fromRelease, toRelease, static_cast<int>(sizeof(typename Types::OldRecord)),
          static_cast<int>(sizeof(typename Types::NewRecord)), &ConvertRecordBytes<Step>};
}

}  // namespace quelbra
