#pragma once

#include <cstdint>

namespace quelbra {

// The number of records of a file of this length: the quotient rounded half to even. Raises
// overflow (6) above 32,767 records.
std::int16_t RecordCount(std::uint64_t length, int recordLength);

}  // namespace quelbra
