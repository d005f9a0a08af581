// Whole upgrades through the binary, line for line and file for file: every data file that the
// chosen release stored in an older layout comes out byte for byte as the conversion maps it,
// with the previous file as its backup.

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

struct UpgradeCase {
  std::string name;
  std::vector<Entry> setup;
  std::string keys;
  Lines betweenDialogueAndEnd;               // one line per file renamed or converted, in the search's order
  Lines end;                                 // the closing lines, or the error line
  std::map<std::string, std::string> files;  // every entry of the directory afterwards
  int exitStatus = 0;
};

void PrintTo(const UpgradeCase& row, std::ostream* out) { *out << row.name; }

const std::string kHelp = "help of the new release\n";
const std::string kSpells = PatternBytes(10 * 258, 1);  // ten v4.4a spell records
const std::string kUsers = PatternBytes(20 * 1104, 2);  // twenty v4.4a user records
const std::string kMonsters = PatternBytes(7 * 186, 3);
const std::string kNonPlayers = PatternBytes(5 * 186, 4);
const std::string kRooms = PatternBytes(4 * 978, 5);
const std::string kUsersV45 = PatternBytes(3 * 1106, 6);  // 3,318 bytes: no whole number of 1104
const std::string kTreasure = PatternBytes(6 * 150, 7);
const std::string kNew = PatternBytes(300, 8);  // what a release ships; its layout does not matter

const Line kSpellsUpgraded = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");
const Line kMonstersUpgraded = Upgraded("Monsters.dat file upgraded from v4.4a to v4.7a.");
const Line kNonPlayersUpgraded = Upgraded("Nonplyrs.dat file upgraded from v4.4a to v4.7a.");
const Line kTreasureUpgraded = Upgraded("Treasure.dat file upgraded from v4.4a to v4.7a.");
const Line kRoomsUpgraded = Upgraded("Rooms.dat file upgraded from v4.5a to v4.7a.");
const Line kUsersToV45 = Upgraded("Users.dat file upgraded from v4.4a to v4.5a.");
const Line kUsersToV47 = Upgraded("Users.dat file upgraded from v4.5a to v4.7a.");

std::vector<Entry> DataFileWithNew(const std::string& stem, const std::string& bytes) {
  return {File(stem + ".dat", bytes), File(stem + ".new", kNew)};
}

std::vector<Entry> Concat(std::vector<Entry> first, const std::vector<Entry>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<Entry> AllSixInV44a() {
  std::vector<Entry> setup;
  for (const auto& [stem, bytes] : {std::pair{"spells", kSpells},
                                    {"monsters", kMonsters},
                                    {"nonplyrs", kNonPlayers},
                                    {"treasure", kTreasure},
                                    {"rooms", kRooms},
                                    {"users", kUsers}}) {
    for (auto& entry : DataFileWithNew(stem, bytes)) setup.push_back(entry);
  }
  return setup;
}

std::vector<UpgradeCase> Cases() {
  const std::string usersV45 = Convert(Conversion::UsersV44ToV45, kUsers);
  std::vector<UpgradeCase> cases = {
      // The typical run: a file to install, spells and users from v4.4a.
      {"TypicalRunFromV44a",
       {File("help.new", kHelp), File("spells.new", kNew), File("spells.dat", kSpells),
        File("users.new", kNew), File("users.dat", kUsers)},
       "Y1",
       {Renamed("help.new", "help.dat"), kSpellsUpgraded, kUsersToV45, kUsersToV47},
       Closing(),
       {{"help.dat", kHelp},
        {"spells.dat", Convert(Conversion::Spells, kSpells)},
        {"spells.bkp", kSpells},
        // Two steps: the backup holds the intermediate v4.5a file.
        {"users.dat", Convert(Conversion::UsersV45ToV47, usersV45)},
        {"users.bkp", usersV45}}},
      {"MonstersAndNonPlayersEachAsIfAlone",
       Concat(DataFileWithNew("monsters", kMonsters), DataFileWithNew("nonplyrs", kNonPlayers)),
       "Y1",
       {kMonstersUpgraded, kNonPlayersUpgraded},
       Closing(),
       {{"monsters.dat", Convert(Conversion::Creatures, kMonsters)},
        {"monsters.bkp", kMonsters},
        {"nonplyrs.dat", Convert(Conversion::Creatures, kNonPlayers)},
        {"nonplyrs.bkp", kNonPlayers}}},
      {"TreasureFromV44a",
       DataFileWithNew("treasure", kTreasure),
       "Y1",
       {kTreasureUpgraded},
       Closing(),
       {{"treasure.dat", Convert(Conversion::Treasure, kTreasure)}, {"treasure.bkp", kTreasure}}},
      {"UsersInTheV45LayoutFromV44aTakeTheSecondStepOnly",
       DataFileWithNew("users", kUsersV45),
       "Y1",
       {kUsersToV47},
       Closing(),
       {{"users.dat", Convert(Conversion::UsersV45ToV47, kUsersV45)}, {"users.bkp", kUsersV45}}},
      {"UsersFromV45a",
       DataFileWithNew("users", kUsersV45),
       "Y2",
       {kUsersToV47},
       Closing(),
       {{"users.dat", Convert(Conversion::UsersV45ToV47, kUsersV45)}, {"users.bkp", kUsersV45}}},
      {"EmptyUsersFromV44aTakeBothSteps",
       DataFileWithNew("users", ""),
       "Y1",
       {kUsersToV45, kUsersToV47},
       Closing(),
       {{"users.dat", ""}, {"users.bkp", ""}}},
      {"ASpellFileOfNoWholeRecordsIsLeftAsItIs",
       DataFileWithNew("spells", kSpells + "x"),
       "Y1",
       {},
       Closing(),
       {{"spells.dat", kSpells + "x"}}},
      {"AllSixFromV44a",
       AllSixInV44a(),
       "Y1",
       {kMonstersUpgraded, kNonPlayersUpgraded, kRoomsUpgraded, kSpellsUpgraded, kTreasureUpgraded,
        kUsersToV45, kUsersToV47},
       Closing(),
       {{"spells.dat", Convert(Conversion::Spells, kSpells)},
        {"spells.bkp", kSpells},
        {"monsters.dat", Convert(Conversion::Creatures, kMonsters)},
        {"monsters.bkp", kMonsters},
        {"nonplyrs.dat", Convert(Conversion::Creatures, kNonPlayers)},
        {"nonplyrs.bkp", kNonPlayers},
        {"treasure.dat", Convert(Conversion::Treasure, kTreasure)},
        {"treasure.bkp", kTreasure},
        {"rooms.dat", Convert(Conversion::Rooms, kRooms)},
        {"rooms.bkp", kRooms},
        {"users.dat", Convert(Conversion::UsersV45ToV47, usersV45)},
        {"users.bkp", usersV45}}},
      {"V46aConvertsNothing", AllSixInV44a(), "Y3", {}, Closing(), {}},
      {"NewInstallConvertsNothing", AllSixInV44a(), "Y4", {}, Closing(), {}},
  };
  // Rooms share one layout in v4.4a and v4.5a: both releases give the same file.
  for (const std::string key : {"1", "2"}) {
    cases.push_back({"RoomsFromRelease" + key,
                     DataFileWithNew("rooms", kRooms),
                     "Y" + key,
                     {kRoomsUpgraded},
                     Closing(),
                     {{"rooms.dat", Convert(Conversion::Rooms, kRooms)}, {"rooms.bkp", kRooms}}});
  }
  // Releases 3 and 4 delete the shipped files and leave every data file as it was.
  for (auto& row : cases) {
    if (row.keys != "Y3" && row.keys != "Y4") continue;
    for (const auto& entry : row.setup) {
      if (entry.name.ends_with(".dat")) row.files[entry.name] = entry.bytes;
    }
  }
  return cases;
}

class UpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(UpgradeTest, GivesTheLinesAndTheFilesOfTheConversions) {
  const UpgradeCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  RunResult result = RunProgram(dir.Path(), OnTerminal(row.keys));

  ExpectEndedNormally(result, row.exitStatus);
  EXPECT_EQ(result.screen.lines,
            Join({AcceptedDialogue(row.keys.substr(1)), row.betweenDialogueAndEnd, row.end}))
      << result.Describe();
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(EntriesByLowerName(dir), row.files);
}

INSTANTIATE_TEST_SUITE_P(Runs, UpgradeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The record count is a 16-bit integer: 32,767 records convert completely; one more ends the
// run with overflow before anything is changed: the data file, the old backup and the .new stay as
// they were, so a later run cannot mistake an empty data file for the data.
TEST(RecordCountLimit, ConvertsExactly32767RecordsAndRefusesOneMoreBeforeAnyChange) {
  for (const int records : {32767, 32768}) {
    SCOPED_TRACE(records);
    const std::string treasure = PatternBytes(static_cast<std::size_t>(records) * 150, 9);
    const std::string oldBackup = PatternBytes(3 * 150, 10);
    TempDir dir;
    dir.Create(DataFileWithNew("treasure", treasure));
    dir.Create(File("treasure.bkp", oldBackup));

    RunResult result = RunProgram(dir.Path(), Typing("Y1"));

    const bool fits = records == 32767;
    ExpectEndedNormally(result, fits ? 0 : 6);
    const std::string reason = "treasure.dat holds more than 32,767 records, more than a data file may hold";
    // A terminal shows the reason from standard error after the number.
    const Lines stop =
        TestingWindowsBuild() ? Lines{CriticalError(6)} : Lines{CriticalError(6), StopReason(reason)};
    ExpectShown(result, Join({AcceptedDialogue("1"), fits ? Lines{kTreasureUpgraded} : Lines{},
                              fits ? Closing() : stop}));
    if (TestingWindowsBuild()) {
      EXPECT_EQ(result.errors, fits ? "" : "quelbra: " + reason + "\n");
    }
    const auto files = EntriesByLowerName(dir);
    // The .new stays where the run stops: the next run converts the file.
    EXPECT_EQ(files.size(), fits ? 2u : 3u);
    EXPECT_EQ(files.count("treasure.new"), fits ? 0u : 1u);
    EXPECT_TRUE(files.at("treasure.bkp") == (fits ? treasure : oldBackup));
    EXPECT_TRUE(files.at("treasure.dat") == (fits ? Convert(Conversion::Treasure, treasure) : treasure));
  }
}

}  // namespace
}  // namespace quelbra::test
