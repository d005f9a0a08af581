// A data file of the game and the steps that bring it to v4.7a: one row for the run, the rules
// that judge a rerun, and the plan.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace quelbra {

// One conversion of a data file from one record layout to the next.
struct ConversionStep {
  // The layouts by the release that the upgrade's line names them after: "v4.4a". A layout may
  // serve more releases than the one it is named after.
  std::string_view fromLayout;
  std::string_view toLayout;
  int oldRecordLength;
  int newRecordLength;
  // Makes `count` new records from as many old ones, in order; every byte that it leaves alone is
  // zero. One call for a run of records, so that the record step is inlined into the loop.
  void (*convertRecords)(const unsigned char* oldRecords, unsigned char* newRecords, std::size_t count);
};

struct DataFile {
  std::string_view name;           // spells.dat
  std::string_view backupName;     // spells.bkp
  std::string_view temporaryName;  // spells.tmp: 8.3, and never found by the search for *.new
  std::string_view newName;        // spells.new: the name the new release ships it under
  std::span<const ConversionStep> steps;
};

template <class Step>
struct RecordStepTypes;
template <class Old, class New>
struct RecordStepTypes<void (*)(const Old&, New&)> {
  using OldRecord = Old;
  using NewRecord = New;
};

// A per-record step `void Step(const OldLayout&, NewLayout&)` on a run of records' bytes.
template <auto Step>
void ConvertRecordBytes(const unsigned char* oldBytes, unsigned char* newBytes, std::size_t count) {
  using Types = RecordStepTypes<decltype(Step)>;
  for (std::size_t r = 0; r < count; ++r) {
    typename Types::OldRecord oldRecord;
    std::memcpy(&oldRecord, oldBytes + r * sizeof oldRecord, sizeof oldRecord);
    typename Types::NewRecord newRecord{};
    Step(oldRecord, newRecord);
    std::memcpy(newBytes + r * sizeof newRecord, &newRecord, sizeof newRecord);
  }
}

// The step of a per-record step: its record lengths are the sizes of its two layouts.
template <auto Step>
[[nodiscard]] constexpr ConversionStep StepOf(std::string_view fromLayout, std::string_view toLayout) {
  using Types = RecordStepTypes<decltype(Step)>;
  return {fromLayout, toLayout, static_cast<int>(sizeof(typename Types::OldRecord)),
          static_cast<int>(sizeof(typename Types::NewRecord)), &ConvertRecordBytes<Step>};
}

}  // namespace quelbra
