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
  Setting setting;
  int status;
  std::vector<std::string> planShows;
  std::vector<Entry> besideTheSpells = {};
  std::vector<std::pair<std::string, std::string>> hardLinks = {};  // name, the file it names too
};

void PrintTo(const SpaceCase& row, std::ostream* out) { *out << row.name; }

Setting NearlyFullExt4(std::uint64_t roomLeft) {
  return {.surroundings = Surroundings::NearlyFullExt4, .roomLeft = roomLeft};
}

const std::string kUpgraded = "  Spells.dat file upgraded from v4.4a to v4.7a.";

const SpaceCase kCases[] = {
    // Either side of the room that the upgraded file takes: both far below what ext4 keeps back
    // from users who are not root, and the other way round from what it keeps for itself.
    {"RoomForTheConversion", NearlyFullExt4(kUpgradedSpells + 8 * 1024), 0, {kUpgraded}},
    {"NoRoomForTheConversion",
     NearlyFullExt4(kUpgradedSpells - 8 * 1024),
     61,
     {"  File help.new renamed to help.dat", "  Critical error  61 !"}},
    // Only the old backup's deletion, before the conversion, makes the room.
    {"RoomForTheConversionOnceTheOldBackupIsDeleted",
     NearlyFullExt4(kUpgradedSpells - 32 * 1024),
     0,
     {kUpgraded},
     {File("spells.bkp", PatternBytes(200 * 258, 73))}},
    // A temporary file that is a second name of spells.dat frees no block when it goes: the room
    // is as short as without it.
    {"NoRoomForTheConversionBesideASecondNameOfTheDataFile",
     NearlyFullExt4(kUpgradedSpells - 8 * 1024),
     61,
     {"  Critical error  61 !"},
     {},
     {{"spells.tmp", "spells.dat"}}},
    // A tmpfs of 72 pages counts its room to the page: the three files take 40, and spells.new
    // keeps its page until the conversion is in place, so the 32 pages left are exactly those of
    // the upgraded file; one page fewer is a full disk.
    {"RoomOfExactlyTheConversion",
     {.surroundings = Surroundings::SmallDisk, .diskSize = std::to_string(72 * 4) + "k"},
     0,
     {kUpgraded}},
    {"RoomOfTheConversionButNotOfTheNewFileKeptMeanwhile",
     {.surroundings = Surroundings::SmallDisk, .diskSize = std::to_string(71 * 4) + "k"},
     61,
     {"  File help.new renamed to help.dat", "  Critical error  61 !"}},
};

class FreeSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpace, RootsPlanOnANearlyFullVolumeForeseesTheRun) {
  const SpaceCase& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";

  std::vector<Entry> entries = kSpells;
  entries.insert(entries.end(), row.besideTheSpells.begin(), row.besideTheSpells.end());
  const PlayedPlanAndRun played =
      PlayPlanAndRun({.entries = entries, .hardLinks = row.hardLinks}, "4.4a", row.setting);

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

INSTANTIATE_TEST_SUITE_P(Volumes, FreeSpace, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
