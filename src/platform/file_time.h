// File times as the run compares them: nanoseconds since 1970, held within 1823 to 2116 (2^62
// nanoseconds either side), so that the difference of any two is a number too. A time beyond
// them (ext4 keeps times up to 2446, NTFS far beyond) reads as the nearer bound, which no clock
// of a run comes near.
#pragma once

#include <cstdint>

namespace quelbra {

inline constexpr std::int64_t kLatestFileTime = std::int64_t{1} << 62;

// From whole seconds since 1970 and the nanoseconds after them (less than a second either way).
[[nodiscard]] std::int64_t NanosecondsSince1970(std::int64_t seconds, std::int64_t nanoseconds);

// From Windows' 100-nanosecond units since 1601.
[[nodiscard]] std::int64_t NanosecondsSince1970FromWindows(std::int64_t hundredsSince1601);

}  // namespace quelbra
