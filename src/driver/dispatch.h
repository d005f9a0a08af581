#pragma once

#include <string_view>

#include "driver/dialogue.h"

namespace quelbra {

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice.
void DispatchConversion(std::string_view targetName, FromVersion fromVersion);

// The size test: whether the file's length is a whole multiple of the record length (an empty
// file is). Exact on the integer length, whatever its size.
bool HasWholeRecords(std::string_view name, int recordLength);

}  // namespace quelbra
