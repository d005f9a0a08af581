#pragma once

#include <cstdint>
#include <string_view>

namespace quelbra {

// The number of records of a file of this length: the quotient rounded half to even. Raises
// overflow (6) above 32,767 records, naming the file where it is given.
[[nodiscard]] std::int16_t RecordCount(std::uint64_t length, int recordLength, std::string_view name = {});

// The record limit, checked before a conversion changes anything: raises overflow (6), naming the
// file, where the file found for the name holds more records than RecordCount counts.
void CheckRecordLimit(std::string_view name, int recordLength);

}  // namespace quelbra
