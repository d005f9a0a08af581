// Running the upgrade again: after a complete run, after an interrupted one, and after the game
// has played on, with the .new files shipped again (or not) before each run. Every row ends with
// the files that one uninterrupted run leaves, or exactly as they were where the rerun rules keep
// them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/plan_and_run.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

std::string Users(int count, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * 1104, seed);
}
std::string V45(const std::string& users) { return Convert(Conversion::UsersV44ToV45, users); }
std::string V47(const std::string& users) { return Convert(Conversion::UsersV45ToV47, V45(users)); }

const std::string kSpells = PatternBytes(10 * 258, 1);
const std::string kSpellsV47 = Convert(Conversion::Spells, kSpells);
const std::string kUsers = Users(10, 2);

std::string Upgraded(const std::string& file, const std::string& from, const std::string& to) {
  return file + " file upgraded from " + from + " to " + to + ".";
}
std::string Already(const std::string& file, const std::string& from, const std::string& to) {
  return file + " file already upgraded from " + from + " to " + to + ".";
}
const std::string kSpellsUpgraded = Upgraded("Spells.dat", "v4.4a", "v4.7a");
const std::string kUsersToV45 = Upgraded("Users.dat", "v4.4a", "v4.5a");
const std::string kUsersToV47 = Upgraded("Users.dat", "v4.5a", "v4.7a");
const std::vector<std::string> kUsersUpgraded = {kUsersToV45, kUsersToV47};
const std::vector<std::string> kUsersAlready = {Already("Users.dat", "v4.4a", "v4.5a"),
                                                Already("Users.dat", "v4.5a", "v4.7a")};
const std::vector<std::string> kClosing = {"Data files converted/created to v4.7a.", "Exiting to system."};

std::vector<std::string> Then(std::vector<std::string> lines,
                              const std::vector<std::string>& more = kClosing) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// One run: what is done to the directory first, the keys, and what the run shows.
struct Rerun {
  bool shipNewFiles = true;  // a .new file for each data file of the row
  std::function<void(const fs::path&)> change = nullptr;
  std::vector<std::string> lines;  // after the dialogue
  int status = 0;
  std::string errorsShow = "";  // a part of standard error
};

struct RerunCase {
  const char* name;
  // Made in this order, each after the one before: the order is that of their birth times.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<Rerun> runs;
  std::map<std::string, std::string> after;                         // the regular files at the end
  std::vector<std::pair<std::string, std::string>> hardLinks = {};  // name, existing file
  std::vector<std::string> notFiles = {};                           // made as directories
  std::vector<std::string> readOnly = {};                           // made read-only before the first run
  // The times that the system gives of the files, through the test build's seam (Linux cannot set
  // a birth time): "name=born,modified,status changed;..." in seconds.
  std::string fakeTimes = "";
};

void PrintTo(const RerunCase& row, std::ostream* out) { *out << row.name; }

void WriteFile(const fs::path& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0) << path;
  ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(descriptor);
}

std::string Stem(const std::string& name) { return name.substr(0, name.find('.')); }

// The game plays on after an upgrade.
void RewriteFirstUser(const fs::path& dir) {
  const int descriptor = open((dir / "users.dat").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(pwrite(descriptor, "Zorro", 5, 0), 5);
  close(descriptor);
}
void AddUsersUpTo138(const fs::path& dir) {
  const int descriptor = open((dir / "users.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const std::string more = PatternBytes(128 * 1112, 3);
  ASSERT_EQ(write(descriptor, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  close(descriptor);
}
void RemoveLastUser(const fs::path& dir) { fs::resize_file(dir / "users.dat", 9 * 1112); }
void PutBackFromArchive(const fs::path& dir) {
  fs::remove(dir / "users.dat");
  WriteFile(dir / "users.dat", kUsers);
}
// ext4 keeps times up to 2446, beyond what nanoseconds since 1970 can hold.
void SpellsLastWrittenIn2440(const fs::path& dir) {
  const timespec times[2] = {{14'831'769'600, 0}, {14'831'769'600, 0}};
  for (const char* name : {"spells.dat", "spells.bkp"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0) << name;
  }
}

const std::string kUsers552 = Users(552, 4);
const std::string kUsers553 = Users(553, 5);
const std::string kSpells43 = PatternBytes(43 * 258, 6);
const std::string kTreasure15 = PatternBytes(15 * 150, 7);
const std::string kMonsters31 = PatternBytes(31 * 186, 8);
const std::string kRooms489 = PatternBytes(489 * 978, 9);
const std::string kUsers138 = Users(138, 10);
// 552 v4.5a users are 553 of v4.4a: the same length fits both user layouts.
const std::string kUsersV45Of552 = PatternBytes(552 * 1106, 11);

// The times of one interrupted run of an earlier version: the backup was born long before its
// rename at 2,000 s, and the data file born a second and last written ten seconds after it.
std::string SpellTimes(const std::string& backup, const std::string& data) {
  return "spells.bkp=" + backup + ";spells.dat=" + data;
}
const std::string kInterruptedRun = SpellTimes("1000,1000,2000", "2001,2010,2010");
const std::string kKeptBoth = "quelbra: kept spells.dat and spells.bkp as they are";
const std::string kSpells32768 = PatternBytes(32768 * 258, 13);
const std::string kUsers556V45 = V45(Users(556, 14));
const std::string kTreasure = PatternBytes(10 * 150, 15);
const std::string kTreasureV47 = Convert(Conversion::Treasure, kTreasure);

std::string WithRecordsZeroed(std::string bytes, std::size_t recordLength, std::size_t first,
                              std::size_t last) {
  for (std::size_t i = (first - 1) * recordLength; i < last * recordLength; ++i) bytes[i] = 0;
  return bytes;
}

// The bytes of the first records that are zero in `bytes` made non-zero.
std::string NonZeroWhereZero(std::string bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] == 0) bytes[i] = '\x7f';
  }
  return bytes;
}
// The five data files before users.dat upgraded from v4.4a by a run that was then killed, each
// beside its backup, with `users` after them.
std::vector<std::pair<std::string, std::string>> FiveUpgradedAnd(
    std::vector<std::pair<std::string, std::string>> users) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::pair<const char*, Conversion> kFive[] = {{"monsters", Conversion::Creatures},
                                                      {"nonplyrs", Conversion::Creatures},
                                                      {"rooms", Conversion::Rooms},
                                                      {"spells", Conversion::Spells},
                                                      {"treasure", Conversion::Treasure}};
  unsigned seed = 20;
  for (const auto& [stem, conversion] : kFive) {
    const std::string old = PatternBytes(10 * static_cast<std::size_t>(OldRecordLength(conversion)), ++seed);
    files.emplace_back(std::string(stem) + ".bkp", old);
    files.emplace_back(std::string(stem) + ".dat", Convert(conversion, old));
  }
  files.insert(files.end(), users.begin(), users.end());
  return files;
}
std::map<std::string, std::string> WithUsers(const std::vector<std::pair<std::string, std::string>>& files,
                                             const std::string& usersDat, const std::string& usersBkp) {
  std::map<std::string, std::string> after(files.begin(), files.end());
  after["users.dat"] = usersDat;
  after["users.bkp"] = usersBkp;
  return after;
}
void ShipUsersNew(const fs::path& dir) { WriteFile(dir / "users.new", "shipped"); }

const RerunCase kCases[] = {
    // Counts whose v4.7a file is also whole records of the old layout: the second and third run
    // print "already" and change nothing.
    {"CoincidingCounts",
     {{"spells.dat", kSpells43},
      {"treasure.dat", kTreasure15},
      {"monsters.dat", kMonsters31},
      {"rooms.dat", kRooms489},
      {"users.dat", kUsers138}},
     {{.lines = Then({Upgraded("Monsters.dat", "v4.4a", "v4.7a"), Upgraded("Rooms.dat", "v4.5a", "v4.7a"),
                      Upgraded("Spells.dat", "v4.4a", "v4.7a"), Upgraded("Treasure.dat", "v4.4a", "v4.7a"),
                      kUsersToV45, kUsersToV47})},
      {.lines = Then({Already("Monsters.dat", "v4.4a", "v4.7a"), Already("Rooms.dat", "v4.5a", "v4.7a"),
                      Already("Spells.dat", "v4.4a", "v4.7a"), Already("Treasure.dat", "v4.4a", "v4.7a"),
                      kUsersAlready[0], kUsersAlready[1]})},
      {.lines = Then({Already("Monsters.dat", "v4.4a", "v4.7a"), Already("Rooms.dat", "v4.5a", "v4.7a"),
                      Already("Spells.dat", "v4.4a", "v4.7a"), Already("Treasure.dat", "v4.4a", "v4.7a"),
                      kUsersAlready[0], kUsersAlready[1]})}},
     {{"spells.dat", Convert(Conversion::Spells, kSpells43)},
      {"spells.bkp", kSpells43},
      {"treasure.dat", Convert(Conversion::Treasure, kTreasure15)},
      {"treasure.bkp", kTreasure15},
      {"monsters.dat", Convert(Conversion::Creatures, kMonsters31)},
      {"monsters.bkp", kMonsters31},
      {"rooms.dat", Convert(Conversion::Rooms, kRooms489)},
      {"rooms.bkp", kRooms489},
      {"users.dat", V47(kUsers138)},
      {"users.bkp", V45(kUsers138)}}},
    {"UsersOf552",
     {{"users.dat", kUsers552}},
     {{.lines = Then(kUsersUpgraded)}, {.lines = Then(kUsersAlready)}},
     {{"users.dat", V47(kUsers552)}, {"users.bkp", V45(kUsers552)}}},
    // A v4.7a file of 553 users also fits v4.5a.
    {"UsersOf553",
     {{"users.dat", kUsers553}},
     {{.lines = Then(kUsersUpgraded)}, {.lines = Then(kUsersAlready)}},
     {{"users.dat", V47(kUsers553)}, {"users.bkp", V45(kUsers553)}}},
    // Stopped between the two user steps: the v4.4a backup proves users.dat to be at v4.5a.
    {"InterruptedBetweenTheUserSteps",
     {{"users.bkp", kUsers}, {"users.dat", V45(kUsers)}},
     {{.lines = Then({kUsersAlready[0], kUsersToV47})}},
     {{"users.dat", V47(kUsers)}, {"users.bkp", V45(kUsers)}}},
    // 556 v4.5a users are also 553 of v4.7a: the backup's proof decides.
    {"InterruptedBetweenTheUserStepsAt556",
     {{"users.bkp", Users(556, 14)}, {"users.dat", kUsers556V45}},
     {{.lines = Then({kUsersAlready[0], kUsersToV47})}},
     {{"users.dat", V47(Users(556, 14))}, {"users.bkp", kUsers556V45}}},
    {"InterruptedBetweenTheUserStepsAt552",
     {{"users.bkp", kUsers552}, {"users.dat", V45(kUsers552)}},
     {{.lines = Then({kUsersAlready[0], kUsersToV47})}},
     {{"users.dat", V47(kUsers552)}, {"users.bkp", V45(kUsers552)}}},
    // A stop at the second user step, after a run killed between the steps and the .new shipped
    // again: the .new stays, as the file's conversion is not finished.
    {"StoppedAtTheSecondUserStepAfterAKillBetweenTheSteps",
     {{"users.bkp", kUsers}, {"users.dat", V45(kUsers)}},
     {{.lines = {kUsersAlready[0], "Critical error  58 !"}, .status = 58, .errorsShow = "users.tmp"}},
     {{"users.bkp", kUsers}, {"users.dat", V45(kUsers)}, {"users.new", "shipped"}},
     {},
     {"users.tmp"}},
    // Part of a conversion, written by a run of an earlier version stopped right after it renamed
    // the backup: made again from the backup. Anywhere else the times leave both files as they are.
    {"HalfAConversionWrittenRightAfterTheBackup",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {},
     {},
     {},
     kInterruptedRun},
    {"EmptyConversionWrittenRightAfterTheBackup",
     {{"spells.bkp", kSpells}, {"spells.dat", ""}},
     {{.lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {},
     {},
     {},
     kInterruptedRun},
    {"ConversionOneByteShortWrittenRightAfterTheBackup",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, kSpellsV47.size() - 1)}},
     {{.lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {},
     {},
     {},
     kInterruptedRun},
    {"PartOfAConversionInACopiedDirectory",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {},
     {},
     {},
     SpellTimes("2000,2000,2000", "2001,2010,2010")},
    {"PartOfAConversionBornThreeSecondsAfterTheRename",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {},
     {},
     {},
     SpellTimes("1000,1000,2000", "2003,2010,2010")},
    {"PartOfAConversionWrittenTwoMinutesAfterTheRename",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {},
     {},
     {},
     SpellTimes("1000,1000,2000", "2001,2120,2120")},
    {"PartOfAConversionOnAVolumeWithoutBirthTimes",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {},
     {},
     {},
     SpellTimes("-,1000,2000", "-,2010,2010")},
    // The game removes whole records; a write cut off seldom ends on one.
    {"WholeRecordsOfAConversionRightAfterTheRename",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 5 * 216)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 5 * 216)}},
     {},
     {},
     {},
     kInterruptedRun},
    // The remake checks before it changes anything.
    {"RemakeOfMoreRecordsThanAConversionCounts",
     {{"spells.bkp", kSpells32768},
      {"spells.dat", Convert(Conversion::Spells, kSpells32768.substr(0, 6 * 258)).substr(0, 1000)}},
     {{.lines = {"Critical error  6 !"}, .status = 6, .errorsShow = "spells.bkp"}},
     {{"spells.bkp", kSpells32768},
      {"spells.dat", Convert(Conversion::Spells, kSpells32768.substr(0, 6 * 258)).substr(0, 1000)},
      {"spells.new", "shipped"}},
     {},
     {},
     {},
     kInterruptedRun},
    {"RemakeOverAReadOnlyDataFile",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}},
     {{.lines = {"Critical error  75 !"}, .status = 75, .errorsShow = "cannot delete spells.dat"}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}, {"spells.new", "shipped"}},
     {},
     {},
     {"spells.dat"},
     kInterruptedRun},
    {"PartOfAConversionLastWrittenIn2440",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 5 * 216)}},
     {{.change = SpellsLastWrittenIn2440,
       .lines = kClosing,
       .errorsShow = "quelbra: kept spells.dat and spells.bkp as they are"}},
     {{"spells.dat", kSpellsV47.substr(0, 5 * 216)}, {"spells.bkp", kSpells}}},
    // An empty file is the start of both user steps' results from this backup: no telling.
    {"EmptyUsersBesideABackupOfBothLayouts",
     {{"users.bkp", kUsersV45Of552}, {"users.dat", ""}},
     {{.lines = kClosing, .errorsShow = "quelbra: kept users.dat and users.bkp as they are"}},
     {{"users.dat", ""}, {"users.bkp", kUsersV45Of552}}},
    // The game plays on after the upgrade.
    {"GameRewroteARecord",
     {{"users.dat", kUsers}},
     {{.lines = Then(kUsersUpgraded)}, {.change = RewriteFirstUser, .lines = kClosing}},
     {{"users.dat", "Zorro" + V47(kUsers).substr(5)}, {"users.bkp", V45(kUsers)}}},
    {"GameAddedUsersUpToACoincidingCount",
     {{"users.dat", kUsers}},
     {{.lines = Then(kUsersUpgraded)},
      {.change = AddUsersUpTo138, .lines = kClosing, .errorsShow = "quelbra: kept users.dat as it is"}},
     {{"users.dat", V47(kUsers) + PatternBytes(128 * 1112, 3)}, {"users.bkp", V45(kUsers)}}},
    {"GameRemovedTheLastUser",
     {{"users.dat", kUsers}},
     {{.lines = Then(kUsersUpgraded)},
      {.change = RemoveLastUser, .lines = kClosing, .errorsShow = "quelbra: kept users.dat and users.bkp"}},
     {{"users.dat", V47(kUsers).substr(0, 9 * 1112)}, {"users.bkp", V45(kUsers)}}},
    {"UsersPutBackFromAnArchive",
     {{"users.dat", kUsers}},
     {{.lines = Then(kUsersUpgraded)}, {.change = PutBackFromArchive, .lines = Then(kUsersUpgraded)}},
     {{"users.dat", V47(kUsers)}, {"users.bkp", V45(kUsers)}}},
    {"V45UsersOf552BesideAnOlderBackup",
     {{"users.bkp", PatternBytes(1000, 12)}, {"users.dat", kUsersV45Of552}},
     {{.lines = kClosing, .errorsShow = "quelbra: kept users.dat as it is: it fits v4.4a and v4.5a"}},
     {{"users.dat", kUsersV45Of552}, {"users.bkp", PatternBytes(1000, 12)}}},
    // Killed after it deleted users.new and before users.tmp existed: the next run finds no .new
    // file, and names users.dat with the step that the operator then takes.
    {"KilledBeforeTheLastTemporaryFileExisted",
     FiveUpgradedAnd({{"users.dat", kUsers}}),
     {{.shipNewFiles = false,
       .lines = {"No new data files found.", "Exiting to system."},
       .errorsShow =
           "quelbra: users.dat fits only v4.4a beside upgraded files: put users.new beside it and run "
           "quelbra --from=4.4a\n"},
      {.shipNewFiles = false, .change = ShipUsersNew, .lines = Then(kUsersUpgraded)}},
     WithUsers(FiveUpgradedAnd({}), V47(kUsers), V45(kUsers))},
    // Killed between the two user steps: users.dat at v4.5a fits v4.5a, and v4.4a converts it.
    {"KilledBetweenTheUserStepsBesideUpgradedFiles",
     FiveUpgradedAnd({{"users.bkp", kUsers}, {"users.dat", V45(kUsers)}}),
     {{.shipNewFiles = false,
       .lines = {"No new data files found.", "Exiting to system."},
       .errorsShow =
           "quelbra: users.dat fits only v4.5a beside upgraded files: put users.new beside it and run "
           "quelbra --from=4.4a\n"},
      {.shipNewFiles = false, .change = ShipUsersNew, .lines = Then({kUsersAlready[0], kUsersToV47})}},
     WithUsers(FiveUpgradedAnd({}), V47(kUsers), V45(kUsers))},
    // What an interrupted run of ours leaves under the temporary name is finished first, with
    // or without the .new files.
    {"DataNameAbsentBesideACompleteTemporaryFile",
     {{"spells.bkp", kSpells}, {"spells.tmp", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})},
      {.lines = Then({Already("Spells.dat", "v4.4a", "v4.7a")})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"DataNameAbsentBesideACompleteTemporaryFileAndItsNewFile",
     {{"spells.bkp", kSpells}, {"spells.tmp", kSpellsV47}},
     {{.lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"CompleteTemporaryFileNotYetInPlace",
     {{"spells.dat", kSpells}, {"spells.tmp", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"DataFileLinkedToTheBackup",
     {{"spells.dat", kSpells}, {"spells.tmp", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {{"spells.bkp", "spells.dat"}}},
    {"TemporaryFileSwappedOutAndStillLinked",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({Already("Spells.dat", "v4.4a", "v4.7a")})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {{"spells.tmp", "spells.bkp"}}},
    {"PartOfAConversionUnderTheTemporaryName",
     {{"spells.dat", kSpells}, {"spells.tmp", kSpellsV47.substr(0, 1000)}},
     {{.lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"PartOfAConversionUnderTheTemporaryNameWithoutNewFiles",
     {{"spells.dat", kSpells}, {"spells.tmp", ""}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    // The second user step writes its result before it deletes the v4.4a backup.
    {"SecondUserStepWrittenBeforeTheBackupWasDeleted",
     {{"users.bkp", kUsers}, {"users.dat", V45(kUsers)}, {"users.tmp", V47(kUsers)}},
     {{.shipNewFiles = false, .lines = Then({kUsersToV47})}},
     {{"users.dat", V47(kUsers)}, {"users.bkp", V45(kUsers)}}},
    // A power cut before the temporary file's flush: its length reached the disk, not all its
    // blocks. Zeros make it ours to remove, never a whole conversion.
    {"TornConversionUnderTheTemporaryName",
     {{"spells.dat", kSpells}, {"spells.tmp", WithRecordsZeroed(kSpellsV47, 216, 4, 7)}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"ZerosUnderTheTemporaryNameBesideV44Users",
     {{"users.dat", kUsers}, {"users.tmp", std::string(11'060, '\0')}},
     {{.shipNewFiles = false, .lines = Then(kUsersUpgraded)}},
     {{"users.dat", V47(kUsers)}, {"users.bkp", V45(kUsers)}}},
    // Only a byte found zero may stand in for another: a byte found where a zero belongs may not.
    {"ConversionWithBytesWhereItHasZeros",
     {{"spells.dat", kSpells}, {"spells.tmp", NonZeroWhereZero(kSpellsV47, 216)}},
     {{.lines = {"Critical error  58 !"}, .status = 58, .errorsShow = "spells.tmp is no part of an upgrade"}},
     {{"spells.dat", kSpells}, {"spells.tmp", NonZeroWhereZero(kSpellsV47, 216)}, {"spells.new", "shipped"}}},
    {"CopyOfTheDataFileUnderTheTemporaryName",
     {{"spells.dat", kSpells}, {"spells.tmp", kSpells}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    // A copy holds nothing of its own, whatever its mode.
    {"ReadOnlyCopyOfTheDataFileUnderTheTemporaryName",
     {{"spells.dat", kSpells}, {"spells.tmp", kSpells}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {},
     {},
     {"spells.tmp"}},
    {"ReadOnlyCopyOfTheBackupBesideOnlyTheBackup",
     {{"spells.bkp", kSpells}, {"spells.tmp", kSpells}},
     {{.shipNewFiles = false, .lines = kClosing, .errorsShow = "To put it back: mv spells.bkp spells.dat"}},
     {{"spells.bkp", kSpells}},
     {},
     {},
     {"spells.tmp"}},
    // An empty backup holds no records to put back over the file installed.
    {"EmptyTemporaryFileBesideAnEmptyBackupAndTheNewFile",
     {{"spells.bkp", ""}, {"spells.tmp", ""}},
     {{.lines = Then({"File spells.new renamed to spells.dat"})}},
     {{"spells.bkp", ""}, {"spells.dat", "shipped"}}},
    // A remake from the backup that was cut off: its part goes, and the part under the data name is
    // judged as ever.
    {"PartOfARemakeUnderTheTemporaryName",
     {{"spells.bkp", kSpells},
      {"spells.dat", kSpellsV47.substr(0, 1000)},
      {"spells.tmp", kSpellsV47.substr(0, 1500)}},
     {{.lines = kClosing, .errorsShow = kKeptBoth}},
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47.substr(0, 1000)}}},
    // With the data file absent, the backup is the only copy: the temporary file goes, the backup
    // stays, and the line says how to put it back.
    {"EmptyTemporaryFileBesideOnlyTheBackup",
     {{"spells.bkp", kSpells}, {"spells.tmp", ""}},
     {{.shipNewFiles = false, .lines = kClosing, .errorsShow = "To put it back: mv spells.bkp spells.dat"}},
     {{"spells.bkp", kSpells}}},
    {"CopyOfTheBackupBesideOnlyTheBackup",
     {{"spells.bkp", kSpells}, {"spells.tmp", kSpells}},
     {{.shipNewFiles = false, .lines = kClosing, .errorsShow = "To put it back: mv spells.bkp spells.dat"}},
     {{"spells.bkp", kSpells}}},
    {"PartOfTheBackupsConversionBesideOnlyTheBackupAndItsNewFile",
     {{"spells.bkp", kSpells}, {"spells.tmp", kSpellsV47.substr(0, 1000)}},
     {{.lines = Then({"File spells.new renamed to spells.dat"}),
       .errorsShow = "To put it back: mv spells.bkp spells.dat"}},
     {{"spells.bkp", kSpells}, {"spells.dat", "shipped"}}},
    {"UsersTemporaryFileLinkedToOnlyTheBackup",
     {{"users.bkp", kUsers}},
     {{.shipNewFiles = false, .lines = kClosing, .errorsShow = "To put it back: mv users.bkp users.dat"}},
     {{"users.bkp", kUsers}},
     {{"users.tmp", "users.bkp"}}},
    // The link that an interrupted replace leaves holds no data of its own, whatever its mode.
    {"TemporaryFileSwappedOutAndLinkedToAReadOnlyBackup",
     {{"spells.bkp", kSpells}, {"spells.dat", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({Already("Spells.dat", "v4.4a", "v4.7a")})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}},
     {{"spells.tmp", "spells.bkp"}},
     {},
     {"spells.bkp"}},
    // Exchanged, and cut before the previous file got the backup name: it is kept as the backup.
    {"ExchangedButNotYetRenamedToTheBackup",
     {{"spells.tmp", kSpells}, {"spells.dat", kSpellsV47}},
     {{.shipNewFiles = false, .lines = Then({kSpellsUpgraded})},
      {.lines = Then({Already("Spells.dat", "v4.4a", "v4.7a")})}},
     {{"spells.dat", kSpellsV47}, {"spells.bkp", kSpells}}},
    {"UsersExchangedButNotYetRenamedToTheBackup",
     {{"users.tmp", kUsers}, {"users.dat", V45(kUsers)}},
     {{.shipNewFiles = false, .lines = Then(kUsersUpgraded)}},
     {{"users.dat", V47(kUsers)}, {"users.bkp", V45(kUsers)}}},
    // An upgraded file that the game (or anything) added to since is not converted again.
    {"UpgradedFileAddedToSince",
     {{"treasure.bkp", kTreasure}, {"treasure.dat", kTreasureV47 + PatternBytes(100, 16)}},
     {{.lines = kClosing,
       .errorsShow =
           "quelbra: kept treasure.dat as it is: it begins with the upgrade of treasure.bkp and was "
           "added to since"}},
     {{"treasure.bkp", kTreasure}, {"treasure.dat", kTreasureV47 + PatternBytes(100, 16)}}},
    {"DirectoryUnderTheTemporaryNameBesideAnOldBackup",
     {{"spells.bkp", PatternBytes(300, 17)}, {"spells.dat", kSpells}},
     {{.lines = {"Critical error  58 !"},
       .status = 58,
       .errorsShow = "cannot create spells.tmp: a directory has that name"}},
     {{"spells.bkp", PatternBytes(300, 17)}, {"spells.dat", kSpells}, {"spells.new", "shipped"}},
     {},
     {"spells.tmp"}},
    {"ForeignFileUnderTheTemporaryName",
     {{"spells.dat", kSpells}, {"spells.tmp", "not ours"}},
     {{.lines = {"Critical error  58 !"}, .status = 58, .errorsShow = "spells.tmp"}},
     {{"spells.dat", kSpells}, {"spells.tmp", "not ours"}, {"spells.new", "shipped"}}},
    {"DirectoryUnderTheTemporaryName",
     {{"spells.dat", kSpells}},
     {{.lines = {"Critical error  58 !"},
       .status = 58,
       .errorsShow = "cannot create spells.tmp: a directory has that name"}},
     {{"spells.dat", kSpells}, {"spells.new", "shipped"}},
     {},
     {"spells.tmp"}},
};

class Reruns : public ::testing::TestWithParam<RerunCase> {};

TEST_P(Reruns, EndAsOneUninterruptedRunOrAsTheRulesKeepThem) {
  const RerunCase& row = GetParam();
  if (TestingWindowsBuild() && !row.hardLinks.empty()) GTEST_SKIP() << "hard links are made by the host";
  if (TestingWindowsBuild() && !row.fakeTimes.empty()) GTEST_SKIP() << "Windows keeps whatever the times say";
  TempDir dir;
  for (const auto& [name, bytes] : row.files) {
    WriteFile(dir.Path() / name, bytes);
    // Each file is made a little after the one before, so that their birth times tell the order.
    usleep(20'000);
  }
  for (const auto& [name, existing] : row.hardLinks)
    fs::create_hard_link(dir.Path() / existing, dir.Path() / name);
  for (const std::string& name : row.notFiles) fs::create_directory(dir.Path() / name);
  for (const std::string& name : row.readOnly) ASSERT_EQ(chmod((dir.Path() / name).c_str(), 0444), 0);
  std::vector<std::string> stems;
  for (const auto& [name, bytes] : row.files) {
    if (std::find(stems.begin(), stems.end(), Stem(name)) == stems.end()) stems.push_back(Stem(name));
  }

  for (std::size_t i = 0; i < row.runs.size(); ++i) {
    const Rerun& run = row.runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    if (run.change) run.change(dir.Path());
    if (run.shipNewFiles) {
      for (const std::string& stem : stems) WriteFile(dir.Path() / (stem + ".new"), "shipped");
    }
    RunOptions options = ThroughPipe("Y1");
    if (!row.fakeTimes.empty()) {
      options.binary = QUELBRA_FAULTY_BINARY;
      options.environment.push_back("QUELBRA_FAKE_TIMES=" + row.fakeTimes);
    }
    const RunResult result = RunProgram(dir.Path(), options);
    EXPECT_EQ(result.exitStatus, run.status) << result.Describe();
    EXPECT_EQ(RunLinesAfterDialogue(result, "4.4a"), run.lines) << result.Describe();
    if (run.errorsShow.empty()) {
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_NE(result.errors.find(run.errorsShow), std::string::npos) << result.errors;
    }
  }
  std::map<std::string, std::string> after;
  for (const auto& [name, state] : dir.Take()) {
    if (state.kind == 'f') after[name] = state.bytes;
  }
  EXPECT_EQ(after, row.after);
}

// A release that converts none of the data files, chosen by keys, deletes their .new files as
// ever; the run after it finds none, and says that they are to be shipped again.
TEST(ReleaseThatConvertsNothing, LeavesARunThatSaysToShipTheNewFilesAgain) {
  TempDir dir;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"spells.dat", kSpells},
                                                                                    {"spells.new", "shipped"},
                                                                                    {"users.dat", kUsers},
                                                                                    {"users.new", "shipped"}})
    WriteFile(dir.Path() / name, bytes);

  const RunResult chosenWrongly = RunProgram(dir.Path(), ThroughPipe("Y3"));
  ASSERT_EQ(chosenWrongly.exitStatus, 0) << chosenWrongly.Describe();
  const RunResult after = RunProgram(dir.Path(), ThroughPipe("Y1"));

  EXPECT_EQ(after.exitStatus, 0) << after.Describe();
  EXPECT_TRUE(after.output.ends_with("No new data files found.\nExiting to system.\n")) << after.Describe();
  EXPECT_EQ(after.errors,
            "quelbra: every data file fits only v4.4a: ship the .new files of v4.7a again and run quelbra "
            "--from=4.4a\n");
  std::map<std::string, std::string> files;
  for (const auto& [name, state] : dir.Take()) files[name] = state.bytes;
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"spells.dat", kSpells}, {"users.dat", kUsers}}));
}

INSTANTIATE_TEST_SUITE_P(Directories, Reruns, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
