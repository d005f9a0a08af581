#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/dialogue.h"

namespace quelbra {

// One check of the dispatch: for a data file of this name, when the chosen release is one of
// `fromVersions` and the file is a whole number of old records, the converter runs and the
// message follows.
struct ConversionCheck {
  std::uint8_t fromVersions;  // bit 1 << FromVersion
  std::string_view targetName;
  int recordLength;
  int newRecordLength;  // of the layout that the converter writes
  void (*convert)();
  std::string_view message;
};

// The dispatch table, in the order of its checks (the plan reads the layouts' lengths from it).
std::span<const ConversionCheck> ConversionChecks();

// Whether the check is made for this data file and release.
bool CheckApplies(const ConversionCheck& check, std::string_view targetName, FromVersion fromVersion);

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice.
void DispatchConversion(std::string_view targetName, FromVersion fromVersion);

// The size test: whether the file's length is a whole multiple of the record length (an empty
// file is). Exact on the integer length, whatever its size. A whole file of more than 32,767
// records raises overflow (6), as its conversion would, but before anything is changed.
bool HasWholeRecords(std::string_view name, int recordLength);

}  // namespace quelbra
