// How a conversion is put in place: the exchange with a link to the backup where the volume has
// both, a rename over the data name where the exchange is refused, two renames where there are
// no hard links; and what a rerun makes of the states that these leave when interrupted.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

const DataFileUpgrade& UpgradeOf(const GameDirectory& game, const std::string& stem) {
  for (const DataFileUpgrade& upgrade : game.dataFiles) {
    if (upgrade.stem == stem) return upgrade;
  }
  throw std::runtime_error("no data file " + stem);
}

// Every data file its original's conversion beside the previous stage as its backup, each a file
// of its own, and no temporary file.
void ExpectReplacedCleanly(const GameDirectory& game, const std::filesystem::path& directory) {
  const Snapshot after = ReadDirectory(directory);
  EXPECT_TRUE(CheckConverged(game, after).empty()) << ::testing::PrintToString(CheckConverged(game, after));
  for (const DataFileUpgrade& upgrade : game.dataFiles) {
    const auto backup = after.find(upgrade.stem + ".bkp");
    ASSERT_NE(backup, after.end()) << upgrade.stem;
    EXPECT_TRUE(backup->second.bytes == upgrade.stages[static_cast<std::size_t>(upgrade.LastStage() - 1)])
        << upgrade.stem << ".bkp is not the previous stage";
    for (const std::string& name : {upgrade.stem + ".dat", upgrade.stem + ".bkp"}) {
      struct stat status {};
      ASSERT_EQ(stat((directory / name).c_str(), &status), 0) << name;
      EXPECT_EQ(status.st_nlink, 1u) << name << " still linked";
    }
  }
}

struct ReplaceFault {
  const char* name;
  bool atLink;  // else at the exchange
  int error;    // 0: no fault, the exchange as it runs on tmpfs or ext4
};

void PrintTo(const ReplaceFault& row, std::ostream* out) { *out << row.name; }

const ReplaceFault kReplaceFaults[] = {
    {"Exchange", false, 0},
    {"ExchangeRefusedEinval", false, EINVAL},
    {"ExchangeRefusedEnosys", false, ENOSYS},
    {"NoHardLinks", true, EPERM},
    {"LinkAcrossMountsExdev", true, EXDEV},
};

class ReplacePaths : public ::testing::TestWithParam<ReplaceFault> {};

// Each put in place of a whole upgrade in turn meets the fault: the others take the exchange.
TEST_P(ReplacePaths, EachConversionEndsInPlaceWithTheOriginalAsItsBackup) {
  const ReplaceFault& row = GetParam();
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", 20);
  std::filesystem::create_directory(scratch / "counted");
  game.WriteTo(scratch / "counted");
  RunOptions counted = ThroughPipe("Y1");
  counted.binary = QUELBRA_FAULTY_BINARY;
  counted.environment = {"QUELBRA_CALL_REPORT=" + (scratch / "report").string()};
  ASSERT_EQ(RunProgram(scratch / "counted", counted).exitStatus, 0);
  ExpectReplacedCleanly(game, scratch / "counted");
  const CallReport report = ReadReport(scratch / "report");

  // A replace is the link, the exchange, and the two looks at what was swapped out.
  std::vector<long> faulted;
  for (auto at = report.kinds.find("nntt"); at != std::string::npos; at = report.kinds.find("nntt", at + 4)) {
    faulted.push_back(static_cast<long>(at) + (row.atLink ? 1 : 2));
  }
  int conversions = 0;
  for (const DataFileUpgrade& upgrade : game.dataFiles) conversions += upgrade.LastStage();
  ASSERT_EQ(faulted.size(), static_cast<std::size_t>(conversions)) << report.kinds;
  if (row.error == 0) return;

  for (const long call : faulted) {
    SCOPED_TRACE("call " + std::to_string(call) + " failed");
    ScratchDir run;
    game.WriteTo(run.Path());
    RunOptions failing = ThroughPipe("Y1");
    failing.binary = QUELBRA_FAULTY_BINARY;
    failing.environment = FailingCall(call, row.error, run / "report");
    const RunResult result = RunProgram(run.Path(), failing);
    ExpectEndedNormally(result, 0);
    EXPECT_EQ(ReadReport(run / "report").failed, 'n');
    std::filesystem::remove(run / "report");
    ExpectReplacedCleanly(game, run.Path());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacePaths, ::testing::ValuesIn(kReplaceFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the link is refused but the volume can exchange, a kill between the exchange and the
// rename of the previous file to the backup name leaves exactly: no backup, the data file the
// step's result of the temporary file, and the temporary file the previous data file.
TEST(KilledReplaceWithoutLink, LeavesTheDataFileConvertedFromTheTemporaryFileAndNoBackup) {
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", 20);
  const auto runOnce = [&](const std::string& name, std::vector<std::string> environment) {
    std::filesystem::create_directory(scratch / name);
    game.WriteTo(scratch / name);
    RunOptions options = ThroughPipe("Y1");
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = std::move(environment);
    options.environment.push_back("QUELBRA_CALL_REPORT=" + (scratch / (name + ".report")).string());
    const RunResult result = RunProgram(scratch / name, options);
    return std::pair(result, ReadReport(scratch / (name + ".report")));
  };
  const auto [undisturbed, counted] = runOnce("counted", {});
  ASSERT_EQ(undisturbed.exitStatus, 0) << undisturbed.Describe();
  const auto link = static_cast<long>(counted.kinds.find("nntt")) + 1;
  ASSERT_GT(link, 0) << counted.kinds;
  const std::vector<std::string> linkRefused = {"QUELBRA_FAIL_AT=" + std::to_string(link),
                                                "QUELBRA_FAIL_ERRNO=" + std::to_string(EPERM)};
  const auto [withoutLink, refused] = runOnce("refused", linkRefused);
  ASSERT_EQ(withoutLink.exitStatus, 0) << withoutLink.Describe();
  // The exchange is the call after the link; the next rename is the one to the backup name.
  const std::size_t rename = refused.kinds.find('n', static_cast<std::size_t>(link) + 1);
  ASSERT_NE(rename, std::string::npos) << refused.kinds;

  std::vector<std::string> killed = linkRefused;
  killed.push_back("QUELBRA_KILL_AT=" + std::to_string(rename + 1));
  runOnce("killed", killed);

  const Snapshot after = ReadDirectory(scratch / "killed");
  int temporaryFiles = 0;
  for (const DataFileUpgrade& upgrade : game.dataFiles) {
    if (after.count(upgrade.stem + ".tmp") == 0) continue;
    ++temporaryFiles;
    EXPECT_EQ(after.count(upgrade.stem + ".bkp"), 0u) << upgrade.stem;
    EXPECT_TRUE(after.at(upgrade.stem + ".tmp").bytes == upgrade.stages[0]) << upgrade.stem << ".tmp";
    EXPECT_TRUE(after.at(upgrade.stem + ".dat").bytes == upgrade.stages[1]) << upgrade.stem << ".dat";
  }
  EXPECT_EQ(temporaryFiles, 1);
}

// The state between the two renames where there are no hard links: the data name absent, the
// backup the original, the temporary file the conversion complete. A rerun without any .new file
// puts it in place and runs the file's remaining steps.
// The game's files without their .new files, as an interrupted run left them, written into
// scratch/game; a scripted rerun from v4.4a is run there.
RunResult RerunWithoutNewFiles(const ScratchDir& scratch, GameDirectory left) {
  std::erase_if(left.files, [](const auto& file) { return file.first.ends_with(".new"); });
  std::filesystem::create_directory(scratch / "game");
  left.WriteTo(scratch / "game");
  RunOptions options = ThroughPipe("");
  options.arguments = {"--yes", "--from=4.4a"};
  return RunProgram(scratch / "game", options);
}

struct TwoRenameState {
  const char* name;
  const char* stem;
  std::vector<std::string> lines;
};

void PrintTo(const TwoRenameState& row, std::ostream* out) { *out << row.name; }

class TwoRenameStates : public ::testing::TestWithParam<TwoRenameState> {};

TEST_P(TwoRenameStates, ARerunWithoutNewFilesFinishesThem) {
  const TwoRenameState& row = GetParam();
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", 20);
  const DataFileUpgrade& upgrade = UpgradeOf(game, row.stem);
  GameDirectory left = game;
  left.files.erase(upgrade.stem + ".dat");
  left.files[upgrade.stem + ".bkp"] = upgrade.stages[0];
  left.files[upgrade.stem + ".tmp"] = upgrade.stages[1];

  const RunResult result = RerunWithoutNewFiles(scratch, left);

  ExpectEndedNormally(result, 0);
  for (const std::string& line : row.lines) {
    EXPECT_NE(result.output.find(line + "\n"), std::string::npos) << line << "\n" << result.Describe();
  }
  const Snapshot after = ReadDirectory(scratch / "game");
  GameDirectory finished = game;
  std::erase_if(finished.dataFiles, [&](const DataFileUpgrade& each) { return each.stem != upgrade.stem; });
  EXPECT_TRUE(CheckConverged(finished, after).empty())
      << ::testing::PrintToString(CheckConverged(finished, after));
  EXPECT_TRUE(after.at(upgrade.stem + ".bkp").bytes ==
              upgrade.stages[static_cast<std::size_t>(upgrade.LastStage() - 1)])
      << upgrade.stem << ".bkp is not the previous stage";
  for (const auto& [name, bytes] : left.files) {
    if (!name.starts_with(upgrade.stem + ".") && !name.ends_with(".new")) {
      EXPECT_TRUE(after.at(name).bytes == bytes) << name << " changed";
    }
  }
}

const TwoRenameState kTwoRenameStates[] = {
    {"Spells", "spells", {"Spells.dat file upgraded from v4.4a to v4.7a."}},
    {"UsersFirstStep",
     "users",
     {"Users.dat file upgraded from v4.4a to v4.5a.", "Users.dat file upgraded from v4.5a to v4.7a."}},
};

INSTANTIATE_TEST_SUITE_P(Interrupted, TwoRenameStates, ::testing::ValuesIn(kTwoRenameStates),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory killed in the second user step just after the link, then copied without its links
// (cp -r): the backup is a copy of the v4.5a data file, which 552 users also fit as v4.4a. The
// temporary file is the finished v4.7a file; taking the data file for v4.4a would convert it a
// second time and leave no good copy anywhere.
TEST(CopiedInterruptedReplace, TheTemporaryFileIsPutInPlaceNotConvertedAgain) {
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", 20, 552);
  const DataFileUpgrade& users = UpgradeOf(game, "users");
  ASSERT_EQ(users.stages[1].size() % 1104, 0u);  // the counts coincide
  GameDirectory left = game;
  left.files["users.dat"] = users.stages[1];
  left.files["users.bkp"] = users.stages[1];
  left.files["users.tmp"] = users.stages[2];

  const RunResult result = RerunWithoutNewFiles(scratch, left);

  ExpectEndedNormally(result, 0);
  EXPECT_NE(result.output.find("Users.dat file upgraded from v4.5a to v4.7a.\n"), std::string::npos)
      << result.Describe();
  EXPECT_EQ(result.output.find("v4.4a to v4.5a"), std::string::npos) << result.Describe();
  const Snapshot after = ReadDirectory(scratch / "game");
  EXPECT_TRUE(after.at("users.dat").bytes == users.stages[2]) << "users.dat is not the v4.7a conversion";
  EXPECT_TRUE(after.at("users.bkp").bytes == users.stages[1]) << "users.bkp is not the v4.5a file";
  EXPECT_EQ(after.count("users.tmp"), 0u);
}

}  // namespace
}  // namespace quelbra::test
