#pragma once

#include <string_view>

#include "driver/dialogue.h"

namespace quelbra {

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice.
void DispatchConversion(std::string_view targetName, FromVersion fromVersion);

// The size test: whether the file's length is a whole multiple of the record length (an empty
// file is). Exact on the integer length, whatever its size. A whole file of more than 32,767
// records raises overflow (6), as its conversion would, but before anything is changed.
bool HasWholeRecords(std::string_view name, int recordLength);

}  // namespace quelbra
