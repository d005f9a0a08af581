// The size test: whether a file's length is a whole number of records of a layout. Exact on the
// integer length, whatever its size; it takes lengths, and reads nothing of the directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "records/data_file.h"

namespace quelbra {

// What an empty file is to the test: the start of every conversion, whole records of any layout;
// or a file that holds no records at all, so that it shows no layout.
enum class EmptyFile { Counts, DoesNotCount };

[[nodiscard]] constexpr bool WholeRecords(std::uint64_t length, int recordLength, EmptyFile empty) {
  if (length == 0) return empty == EmptyFile::Counts;
  return length % static_cast<std::uint64_t>(recordLength) == 0;
}

// The layouts of a data file's steps that the test of some step asks about.
enum class StepLayouts {
  Old,       // the layouts that the steps read
  OldOrNew,  // those and the layouts that the steps make
};

// Whether the length is whole records of a layout of some one of the steps.
[[nodiscard]] constexpr bool WholeRecordsOfAStep(std::uint64_t length, std::span<const ConversionStep> steps,
                                                 StepLayouts layouts, EmptyFile empty) {
  return std::ranges::any_of(steps, [&](const ConversionStep& step) {
    return WholeRecords(length, step.oldRecordLength, empty) ||
           (layouts == StepLayouts::OldOrNew && WholeRecords(length, step.newRecordLength, empty));
  });
}

}  // namespace quelbra
