/*
 * Brings file times to one scale, nanoseconds since 1970, held within the bound on both sides;
 * Windows times are rebased first and then go through the same clamp.
 */
#include "platform/file_time.h"

#include <algorithm>

namespace quelbra {

std::int64_t NanosecondsSince1970(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  // Checked before the product, which would overflow past 2262.
  constexpr std::int64_t kLatestSecond = kLatestFileTime / kPerSecond;
  if (seconds > kLatestSecond) return kLatestFileTime;
  if (seconds < -kLatestSecond) return -kLatestFileTime;
  return std::clamp(seconds * kPerSecond + nanoseconds, -kLatestFileTime, kLatestFileTime);
}

std::int64_t NanosecondsSince1970FromWindows(std::int64_t hundredsSince1601) {
  constexpr std::int64_t kPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  // Quotient and remainder have the same sign, as division truncates toward zero; a remainder of 5
  // units gives 500 nanoseconds.
  return NanosecondsSince1970(hundredsSince1601 / kPerSecond - kSecondsFrom1601To1970,
                              hundredsSince1601 % kPerSecond * 100);
}

}  // namespace quelbra
