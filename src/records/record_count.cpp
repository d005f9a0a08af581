/*
 * Turns file lengths into record counts and raises an error for a file over the limit; the
 * directory check passes its entry's length through the same count and limit as the direct one.
 */
#include "records/record_count.h"

#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/run_time_error.h"

namespace quelbra {

std::uint64_t RecordCount(std::uint64_t length, int recordLength) {
  const auto divisor = static_cast<std::uint64_t>(recordLength);
  auto count = length / divisor;
  // Doubling compares the remainder with half a record in whole numbers: with 10-byte records, 25
  // bytes count as 2 and 35 as 4.
  const auto twiceRemainder = 2 * (length % divisor);
  // Rounded to the nearest whole number, an exact half to the even one.
  if (twiceRemainder > divisor || (twiceRemainder == divisor && count % 2 == 1)) ++count;
  return count;
}

std::int16_t CheckRecordCount(std::uint64_t length, int recordLength, std::string_view name) {
  const std::uint64_t count = RecordCount(length, recordLength);
  // The limit applies after rounding: 327,675 bytes of 10-byte records round up to 32,768 and
  // raise.
  if (count > 32767) {
    if (name.empty()) Raise(ErrorNumber::Overflow, ErrorCause::RecordLimit);
    Raise({ErrorNumber::Overflow,
           std::string(name) + " holds more than 32,767 records, more than a data file may hold",
           ErrorCause::RecordLimit, std::nullopt, std::string(name)});
  }
  // The limit above makes this narrowing lossless.
  return static_cast<std::int16_t>(count);
}

void CheckRecordLimit(const Directory& directory, std::string_view name, int recordLength) {
  const auto entry = directory.FileEntry(name);
  // An absent file passes; only the raise matters here.
  if (entry) static_cast<void>(CheckRecordCount(entry->length, recordLength, entry->name));
}

}  // namespace quelbra
