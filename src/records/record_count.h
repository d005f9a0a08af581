#pragma once

#include <cstdint>
#include <string_view>

namespace quelbra {

// The number of records of a file of this length: the quotient rounded half to even. Raises
// overflow (6) above 32,767 records, naming the file where it is given.
std::int16_t RecordCount(std::uint64_t length, int recordLength, std::string_view name = {});

}  // namespace quelbra
