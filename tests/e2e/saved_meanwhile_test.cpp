// A game left running saves its data file while the run converts that file, by writing a file of
// its own and renaming it over the data file, or by writing into it: what the run puts in place
// must be the conversion of the file under the data name, never of the one that the save replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/upgrade_runs.h"
#include "support/conversion_oracle.h"
#include "support/temp_dir.h"

namespace quelbra::test {
namespace {

std::string Records(int count, int length, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(length), seed);
}

// A run by keys of the test build in `directory`, `command` run through the shell right before
// call `commandAt`, and `failAt` failing with `error` (0: none).
struct HookedRun {
  RunResult result;
  CallReport report;
};
HookedRun RunHooked(const TempDir& scratch, const std::string& directory,
                    std::vector<std::string> environment, long commandAt = 0, const std::string& command = "",
                    long failAt = 0, int error = 0) {
  RunOptions options = Running(TestingWindowsBuild() ? EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", "")
                                                     : QUELBRA_FAULTY_BINARY);
  options.console = Console::Pipe;
  options.keys = "Y1";
  const auto report = scratch / (directory + ".report");
  options.environment = FailingCall(failAt, error, report);
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  if (commandAt > 0) {
    options.environment.push_back("QUELBRA_COMMAND_AT=" + std::to_string(commandAt));
    options.environment.push_back("QUELBRA_COMMAND=" + command);
  }
  HookedRun run{RunProgram(scratch / directory, options), {}};
  run.report = ReadReport(report);
  return run;
}

// The call that follows the `nth` close of a conversion's result (a write, its flush and its
// close), as the report's calls are numbered from 1: the stat that starts the replace, or the look
// that comes before the old backup or the data file is deleted; -1 where there is none.
long AfterResultClosed(const CallReport& report, int nth) {
  std::size_t at = 0;
  for (int found = 0; found < nth; ++found, at += 3) {
    at = report.kinds.find("wsc", at);
    if (at == std::string::npos) return -1;
  }
  return static_cast<long>(at) + 1;
}
long AfterFirstResultClosed(const CallReport& report) { return AfterResultClosed(report, 1); }
long AfterSecondResultClosed(const CallReport& report) { return AfterResultClosed(report, 2); }

// The look before a finished conversion is put in place: the first of the stats right before the
// first rename, the look's and the replace's own.
long BeforeTheReplace(const CallReport& report) {
  std::size_t at = report.kinds.find('n');
  if (at == std::string::npos) return -1;
  while (at > 0 && report.kinds[at - 1] == 't') --at;
  return static_cast<long>(at) + 1;
}

struct SavedMeanwhile {
  const char* name;
  std::string stem;
  std::vector<std::pair<std::string, std::string>> files;  // as the run finds them
  long (*saveAt)(const CallReport& undisturbed);
  std::string nextStep = "";                     // what the stop's line says after its reason
  std::map<std::string, std::string> kept = {};  // beside the save after the stop
  std::vector<Conversion> conversions;           // of the save, by the rerun
  std::string fakeTimes = "";
  // The game appends its save to the data file instead, which the data file then holds.
  bool writesInto = false;
  // The conversion holds the data file open then, and Windows refuses the game's save (a rename
  // over it, a write that shares nothing).
  bool savedWhileHeldOpen = false;
};

void PrintTo(const SavedMeanwhile& row, std::ostream* out) { *out << row.name; }

const std::string kSpells = Records(10, 258, 1);
const std::string kUsers = Records(9, 1104, 3);

const SavedMeanwhile kSaves[] = {
    {.name = "SingleStepFile",
     .stem = "spells",
     .files = {{"spells.dat", kSpells}, {"spells.new", "shipped"}},
     .saveAt = &AfterFirstResultClosed,
     .conversions = {Conversion::Spells},
     .savedWhileHeldOpen = true},
    {.name = "GameWritesIntoTheDataFile",
     .stem = "spells",
     .files = {{"spells.dat", kSpells}, {"spells.new", "shipped"}},
     .saveAt = &AfterFirstResultClosed,
     .conversions = {Conversion::Spells},
     .writesInto = true,
     .savedWhileHeldOpen = true},
    // The v4.4a backup that proves users.dat to be at v4.5a is deleted only after the look.
    {.name = "SecondUserStep",
     .stem = "users",
     .files = {{"users.dat", kUsers}, {"users.new", "shipped"}},
     .saveAt = &AfterSecondResultClosed,
     .kept = {{"users.bkp", kUsers}},
     .conversions = {Conversion::UsersV44ToV45, Conversion::UsersV45ToV47},
     .savedWhileHeldOpen = true},
    // The part of a conversion that an interrupted run left, made again from the backup.
    {.name = "RemakeFromTheBackup",
     .stem = "spells",
     .files = {{"spells.bkp", kSpells},
               {"spells.dat", Convert(Conversion::Spells, kSpells).substr(0, 1000)},
               {"spells.new", "shipped"}},
     .saveAt = &AfterFirstResultClosed,
     .kept = {{"spells.bkp", kSpells}},
     .conversions = {Conversion::Spells},
     .fakeTimes = "spells.bkp=1000,1000,2000;spells.dat=2001,2010,2010"},
    // An interrupted run's whole conversion, put in place by the next run before anything else.
    {.name = "FinishedConversionPutInPlace",
     .stem = "spells",
     .files = {{"spells.dat", kSpells}, {"spells.tmp", Convert(Conversion::Spells, kSpells)}},
     .saveAt = &BeforeTheReplace,
     // Without its .new the save is left for the operator to ship it.
     .nextStep = " Ship spells.new again and run Quelbra again.",
     .conversions = {Conversion::Spells}},
};

class SaveByRename : public ::testing::TestWithParam<SavedMeanwhile> {};

TEST_P(SaveByRename, StopsWithTheSaveUnderTheDataNameAndARerunConvertsTheSave) {
  const SavedMeanwhile& row = GetParam();
  const bool windows = TestingWindowsBuild();
  if (windows && row.savedWhileHeldOpen) GTEST_SKIP() << "Windows refuses the save while the file is open";
  if (windows && !row.fakeTimes.empty()) GTEST_SKIP() << "Windows keeps whatever the times say";
  const std::string data = row.stem + ".dat";
  const std::string save = Records(12, OldRecordLength(row.conversions.front()), 2);
  std::string found;
  for (const auto& [name, bytes] : row.files) {
    if (name == data) found = bytes;
  }
  const std::string saved = row.writesInto ? found + save : save;
  std::string command = windows ? "copy /y save s.sav >nul && move /y s.sav " + data + " >nul"
                                : "cp save s.sav && mv s.sav " + data;
  if (row.writesInto) command = (windows ? "type save >> " : "cat save >> ") + data;
  TempDir scratch;
  std::vector<std::string> environment;
  if (!row.fakeTimes.empty()) environment.push_back("QUELBRA_FAKE_TIMES=" + row.fakeTimes);
  const auto prepare = [&](const std::string& directory) {
    scratch.MakeDirectory(directory);
    for (const auto& [name, bytes] : row.files) scratch.Write(directory + "/" + name, bytes);
    scratch.Write(directory + "/save", save);
  };
  prepare("counted");
  const HookedRun counted = RunHooked(scratch, "counted", environment);
  ASSERT_EQ(counted.result.exitStatus, 0) << counted.result.Describe();
  const long saveAt = row.saveAt(counted.report);
  ASSERT_GT(saveAt, 0) << counted.report.kinds;

  prepare("game");
  const HookedRun stopped = RunHooked(scratch, "game", environment, saveAt, command);

  ExpectEndedNormally(stopped.result, 58);
  EXPECT_EQ(stopped.result.errors, "quelbra: another program saved " + data +
                                       " while it was converted, and it is kept as it is; stop the game and "
                                       "run Quelbra again." +
                                       row.nextStep + "\n");
  EXPECT_TRUE(scratch.Read("game/" + data) == saved) << data << " is not the game's save";
  std::vector<std::string> left = {data, "save"};
  // The stop comes before the conversion is complete: the .new that tells the rerun so stays.
  for (const auto& [name, bytes] : row.files) {
    if (!name.ends_with(".new")) continue;
    EXPECT_TRUE(scratch.Read("game/" + name) == bytes) << name << " is not kept";
    left.push_back(name);
  }
  for (const auto& [name, bytes] : row.kept) {
    EXPECT_TRUE(scratch.Read("game/" + name) == bytes) << name << " is not kept";
    left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "game"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, left) << "no temporary file is left";
  EXPECT_TRUE(stopped.report.open.empty()) << stopped.report.open;

  // The operator does as the line says, with the game stopped.
  scratch.Write("game/" + row.stem + ".new", "shipped");
  const RunResult rerun = RunProgram(scratch / "game", ThroughPipe("Y1"));
  ExpectEndedNormally(rerun, 0);
  std::string expected = saved;
  std::string previous;
  for (const Conversion conversion : row.conversions) {
    previous = expected;
    expected = Convert(conversion, expected);
  }
  EXPECT_TRUE(scratch.Read("game/" + data) == expected) << data << " is not the save's conversion";
  EXPECT_TRUE(scratch.Read("game/" + row.stem + ".bkp") == previous) << "the backup is not the save";
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveByRename, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the exchange is refused, the rename over the data name cannot tell what it replaces: the
// backup's name must still hold the previous file right before it, or a program that replaced
// the backup meanwhile would leave that file nowhere.
TEST(ExchangeRefused, ABackupReplacedAfterTheLinkStopsTheReplaceWithEveryFileKept) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has neither the link nor the exchange";
  TempDir scratch;
  const std::string original = kSpells;
  const std::string others = Records(3, 258, 6);
  const auto prepare = [&](const std::string& directory) {
    scratch.MakeDirectory(directory);
    scratch.Write(directory + "/spells.dat", original);
    scratch.Write(directory + "/spells.new", "shipped");
    scratch.Write(directory + "/other", others);
  };
  prepare("counted");
  const HookedRun counted = RunHooked(scratch, "counted", {});
  ASSERT_EQ(counted.result.exitStatus, 0) << counted.result.Describe();
  // The replace: its stat, the link, the exchange, and its two looks at what was swapped out.
  const long replaceStarts = AfterResultClosed(counted.report, 1);
  ASSERT_EQ(counted.report.kinds.substr(static_cast<std::size_t>(replaceStarts - 1), 5), "tnntt")
      << counted.report.kinds;
  const long exchange = replaceStarts + 2;

  prepare("game");
  const HookedRun refused =
      RunHooked(scratch, "game", {}, exchange + 1, "cp other s.bkp && mv s.bkp spells.bkp", exchange, EINVAL);

  ExpectEndedNormally(refused.result, 58);
  EXPECT_EQ(refused.report.failed, 'n');
  EXPECT_TRUE(scratch.Read("game/spells.dat") == original) << "spells.dat is not the previous file";
  EXPECT_TRUE(scratch.Read("game/spells.bkp") == others) << "spells.bkp is not the other program's";
  EXPECT_TRUE(scratch.Read("game/spells.tmp") == Convert(Conversion::Spells, original))
      << "spells.tmp is not the conversion";
}

}  // namespace
}  // namespace quelbra::test
