#pragma once

#include <array>
#include <cstdint>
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
  void (*convert)();
  std::string_view message;
};

constexpr std::uint8_t FromVersions(std::initializer_list<FromVersion> versions) {
  std::uint8_t bits = 0;
  for (const auto version : versions)
    bits = static_cast<std::uint8_t>(bits | (1u << static_cast<int>(version)));
  return bits;
}

extern const std::array<ConversionCheck, 7> kConversionChecks;

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice.
void DispatchConversion(std::string_view targetName, FromVersion fromVersion);

// The size test: whether the file's length is a whole multiple of the record length (an empty
// file is). Exact on the integer length, whatever its size.
bool HasWholeRecords(std::string_view name, int recordLength);

}  // namespace quelbra
