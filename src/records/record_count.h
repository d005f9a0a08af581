#pragma once

#include <cstdint>
#include <string_view>

#include "platform/directory.h"

namespace quelbra {

// The number of records of a file of this length: the quotient rounded half to even.
[[nodiscard]] std::uint64_t RecordCount(std::uint64_t length, int recordLength);

// The same as a data file's record number: raises overflow (6) above 32,767 records, naming the
// file where it is given.
[[nodiscard]] std::int16_t CheckRecordCount(std::uint64_t length, int recordLength,
                                            std::string_view name = {});

// The record limit, checked before a conversion changes anything: raises overflow (6), naming the
// file, where the file found for the name holds more records than a data file may hold.
void CheckRecordLimit(const Directory& directory, std::string_view name, int recordLength);

}  // namespace quelbra
