// The plan counts free space as the system does. On ext4, root may write into the blocks kept
// back from other users, but not into the clusters that ext4 keeps for itself: on a nearly full
// volume the plan foresees 61 exactly where the run as root meets it, and says how much the file
// needed and how much was free.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/plan_and_run.h"

namespace quelbra::test {
namespace {

// 600 spell records: 154,800 bytes of v4.4a, 129,600 bytes (127 KiB of 1 KiB blocks) upgraded.
constexpr std::uint64_t kUpgradedSpells = 127 * 1024;

const std::vector<Entry> kSpells = {File("help.new", PatternBytes(48, 70)),
                                    File("spells.new", PatternBytes(48, 71)),
                                    File("spells.dat", PatternBytes(600 * 258, 72))};

struct SpaceCase {
  const char* name;
  std::uint64_t roomLeft;
  int status;
  std::vector<std::string> planShows;
};

void PrintTo(const SpaceCase& row, std::ostream* out) { *out << row.name; }

// Either side of the room that the upgraded file takes: both far below what ext4 keeps back from
// users who are not root, and the other way round from what it keeps for itself.
const SpaceCase kCases[] = {
    {"RoomForTheConversion",
     kUpgradedSpells + 8 * 1024,
     0,
     {"  Spells.dat file upgraded from v4.4a to v4.7a."}},
    {"NoRoomForTheConversion",
     kUpgradedSpells - 8 * 1024,
     61,
     {"  File help.new renamed to help.dat", "  Critical error  61 !"}},
};

class FreeSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpace, RootsPlanOnANearlyFullExt4VolumeForeseesTheRun) {
  const SpaceCase& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";

  const PlayedPlanAndRun played = PlayPlanAndRun(
      {kSpells}, "4.4a", {.surroundings = Surroundings::NearlyFullExt4, .roomLeft = row.roomLeft});

  if (played.skipped) GTEST_SKIP() << *played.skipped;
  // The scripted run plays its plan first: where that foresees the full disk, it changes nothing.
  ExpectPlanForeseesRun(played, "4.4a");
  EXPECT_EQ(played.run.exitStatus, row.status) << played.run.Describe();
  const std::vector<std::string> lines = played.plan.screen.Texts();
  for (const std::string& line : row.planShows) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << played.plan.output;
  }
  const bool toldSpace = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("spells.tmp needs ") &&
           line.find(" more of the disk, where ") != std::string::npos;
  });
  EXPECT_EQ(toldSpace, row.status == 61) << played.plan.output;
}

INSTANTIATE_TEST_SUITE_P(Ext4, FreeSpace, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
