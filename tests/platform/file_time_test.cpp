/*
 * Checks two conversions to nanoseconds since 1970, one from seconds with a nanosecond part, one
 * from Windows' count since 1601. Each has a table of inputs and expected results that its test
 * walks through, mixing ordinary times with ones whose plain arithmetic would leave 64 bits.
 */
#include "platform/file_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quelbra {
namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
// In nanoseconds this is about 1.48e19, past the 9.22e18 that 64 signed bits hold; in units of 100
// ns it still fits.
constexpr std::int64_t kYear2440 = 14'831'769'600;  // seconds since 1970

// The nanoseconds count forward from the second even before 1970: -1 s and 500'000'000 ns make
// -500'000'000.
struct FromSeconds {
  std::int64_t seconds;
  std::int64_t nanoseconds;
  std::int64_t expected;
};

// Exact within the bounds, whichever side of 1970; the bound beyond them, never an overflow.
constexpr FromSeconds kFromSeconds[] = {
    {1'700'000'000, 999'999'999, 1'700'000'000'999'999'999},
    {-1, 500'000'000, -500'000'000},
    {-2'000'000'000, 0, -2'000'000'000'000'000'000},
    {kLatestFileTime / 1'000'000'000, 999'999'999, kLatestFileTime},
    {kYear2440, 0, kLatestFileTime},
    {kMost, 999'999'999, kLatestFileTime},
    {-kYear2440, 0, -kLatestFileTime},
    {kLeast, 0, -kLatestFileTime},
};

TEST(FileTime, SecondsSince1970AreExactUpToTheBoundsAndTheBoundBeyond) {
  for (const FromSeconds& row : kFromSeconds) {
    EXPECT_EQ(NanosecondsSince1970(row.seconds, row.nanoseconds), row.expected)
        << row.seconds << " s " << row.nanoseconds << " ns";
  }
}

struct FromWindows {
  std::int64_t hundredsSince1601;
  std::int64_t expected;
};

constexpr std::int64_t k1970 = 116'444'736'000'000'000;  // in 100 ns since 1601

// One unit is 100 ns, so k1970 - 1 gives -100. Taking k1970 from kLeast would already overflow,
// while kMost survives that and overflows when multiplied by 100.
constexpr FromWindows kFromWindows[] = {
    {k1970, 0},
    {k1970 + 17'000'000'000'000'001, 1'700'000'000'000'000'100},
    {k1970 - 1, -100},
    {k1970 + kYear2440 * 10'000'000, kLatestFileTime},
    {kMost, kLatestFileTime},
    {0, -kLatestFileTime},
    {kLeast, -kLatestFileTime},
};

TEST(FileTime, WindowsTimesAreExactUpToTheBoundsAndTheBoundBeyond) {
  for (const FromWindows& row : kFromWindows) {
    EXPECT_EQ(NanosecondsSince1970FromWindows(row.hundredsSince1601), row.expected) << row.hundredsSince1601;
  }
}

}  // namespace
}  // namespace quelbra
