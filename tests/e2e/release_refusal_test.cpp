// A scripted run judges the release chosen against the whole directory: where a data file that it
// takes is no whole number of records of the layout in which that release stored it, and no data
// file has a backup of an earlier upgrade, it refuses with status 4 and changes nothing. A deploy
// script that runs `--yes --from=4.4a` on every deploy of a game that an earlier run upgraded
// keeps ending with 0, whatever the game did since, and so does a rerun after a stopped or killed
// run. Each row starts from a game that make-game-dir writes, in a fresh directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::size_t> kV47RecordLengths = {{"spells", 216},   {"monsters", 144},
                                                              {"nonplyrs", 144}, {"treasure", 140},
                                                              {"rooms", 980},    {"users", 1112}};

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> FilesOf(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

RunResult RunIn(const fs::path& directory, std::vector<std::string> arguments, std::string keys = "") {
  RunOptions options = ThroughPipe(std::move(keys));
  options.arguments = std::move(arguments);
  return RunProgram(directory, options);
}

// A game directory, and the files that each deploy ships into it.
class Game {
 public:
  Game(const std::string& release, int records) : game_(dir_ / "game"), shipped_(dir_ / "shipped") {
    for (const fs::path& where : {game_, shipped_}) {
      const int status = RunCommand({MAKE_GAME_DIR_BINARY, where.string(), "--release", release, "--records",
                                     std::to_string(records), "--seed", "5"});
      if (status != 0) throw std::runtime_error("make-game-dir failed");
    }
  }
  const fs::path& Path() const { return game_; }

  void Upgrade(const std::string& from) const {
    const RunResult run = RunIn(game_, {"--yes", "--from=" + from});
    ASSERT_EQ(run.exitStatus, 0) << run.Describe();
  }
  // The deploy ships the new release's files again.
  void Ship() const {
    for (const auto& entry : fs::directory_iterator(shipped_)) {
      if (entry.path().extension() == ".new")
        fs::copy_file(entry.path(), game_ / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  void Remove(const std::string& extension) const {
    for (const auto& entry : fs::directory_iterator(game_)) {
      if (entry.path().extension() == extension) fs::remove(entry.path());
    }
  }
  // What the game does to each v4.7a data file: its bytes, as it plays on.
  void Play(const std::function<void(std::string& bytes, std::size_t recordLength)>& change) const {
    for (const auto& [stem, recordLength] : kV47RecordLengths) {
      const fs::path file = game_ / (stem + ".dat");
      std::string bytes = FilesOf(game_).at(stem + ".dat");
      change(bytes, recordLength);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
  }

 private:
  TempDir dir_;
  fs::path game_;
  fs::path shipped_;
};

struct DeployCase {
  const char* name;
  std::string release;  // of the game that make-game-dir writes
  int records;
  std::function<void(const Game&)> before;  // what happened to the game before this deploy
  std::string from;                         // the release that the deploy chooses
  int status;
  // The line on standard error, after "quelbra: ", where the run is refused.
  std::string refusal = {};
  std::vector<std::string> options = {};
  std::string keys = {};  // a run by keys in place of --yes
};

void PrintTo(const DeployCase& row, std::ostream* out) { *out << row.name; }

void Nothing(const Game&) {}

void UpgradedAndShippedAgain(const Game& game) {
  game.Upgrade("4.4a");
  game.Ship();
}

const char* const kRefusalEnd = ". Nothing was changed (--force goes on all the same).";

const DeployCase kDeploys[] = {
    // Refused: a v4.5a spells.dat of 552 records is no whole number of v4.4a ones, and no backup
    // shows an upgrade, so the users file of 552 v4.5a users (also 553 of v4.4a) is not taken for
    // v4.4a.
    {.name = "NewInstallOfV45aWithV44aChosen",
     .release = "4.5a",
     .records = 552,
     .before = Nothing,
     .from = "4.4a",
     .status = 4,
     .refusal = "monsters.dat, nonplyrs.dat, spells.dat and treasure.dat are no whole number of records of "
                "v4.4a, and no data file has a backup of an earlier upgrade; every data file fits v4.5a: use "
                "--from=4.5a"},
    {.name = "UpgradedGameWhoseBackupsWereCleanedUp",
     .release = "4.4a",
     .records = 138,
     .before =
         [](const Game& game) {
           game.Upgrade("4.4a");
           game.Remove(".bkp");
           game.Ship();
         },
     .from = "4.4a",
     .status = 4,
     .refusal = "monsters.dat, nonplyrs.dat, rooms.dat, spells.dat and treasure.dat are no whole number of "
                "records of v4.4a, and no data file has a backup of an earlier upgrade; every data file fits "
                "v4.6a: use --from=4.6a"},
    // Where the dispatch refuses a file on its own, its line is given.
    {.name = "WrongReleaseThatAFileRefusesAlone",
     .release = "4.4a",
     .records = 10,
     .before = Nothing,
     .from = "4.5a",
     .status = 4,
     .refusal = "monsters.dat is not converted from v4.5a, and it is no v4.7a file: use --from=4.4a"},
    {.name = "ForcedItGoesOn",
     .release = "4.5a",
     .records = 552,
     .before = Nothing,
     .from = "4.4a",
     .status = 0,
     .options = {"--force"}},
    {.name = "ByKeysItGoesOn",
     .release = "4.5a",
     .records = 552,
     .before = Nothing,
     .from = "4.4a",
     .status = 0,
     .keys = "Y1"},
    // Not refused: every deploy of an upgraded game, whatever the game did since.
    {.name = "RedeployOfAnUpgradedGame",
     .release = "4.4a",
     .records = 138,
     .before = UpgradedAndShippedAgain,
     .from = "4.4a",
     .status = 0},
    {.name = "AfterTheGameRewroteRecords",
     .release = "4.4a",
     .records = 138,
     .before =
         [](const Game& game) {
           game.Upgrade("4.4a");
           game.Play([](std::string& bytes, std::size_t) { bytes.replace(10, 20, 20, '\x5a'); });
           game.Ship();
         },
     .from = "4.4a",
     .status = 0},
    {.name = "AfterTheGameAddedRecords",
     .release = "4.4a",
     .records = 138,
     .before =
         [](const Game& game) {
           game.Upgrade("4.4a");
           game.Play(
               [](std::string& bytes, std::size_t length) { bytes += std::string(2 * length, '\x21'); });
           game.Ship();
         },
     .from = "4.4a",
     .status = 0},
    {.name = "AfterTheGameRemovedRecords",
     .release = "4.4a",
     .records = 138,
     .before =
         [](const Game& game) {
           game.Upgrade("4.4a");
           game.Play([](std::string& bytes, std::size_t length) { bytes.resize(bytes.size() - length); });
           game.Ship();
         },
     .from = "4.4a",
     .status = 0},
    {.name = "AfterADataFileWasInstalledWithoutABackup",
     .release = "4.4a",
     .records = 138,
     .before =
         [](const Game& game) {
           fs::remove(game.Path() / "monsters.dat");
           UpgradedAndShippedAgain(game);
         },
     .from = "4.4a",
     .status = 0},
    {.name = "AfterAnUpgradeFromV45a",
     .release = "4.5a",
     .records = 552,
     .before =
         [](const Game& game) {
           game.Upgrade("4.5a");
           game.Ship();
         },
     .from = "4.4a",
     .status = 0},
    {.name = "WithNothingToInstall",
     .release = "4.5a",
     .records = 552,
     .before = [](const Game& game) { game.Remove(".new"); },
     .from = "4.4a",
     .status = 0},
};

class Deploys : public ::testing::TestWithParam<DeployCase> {};

TEST_P(Deploys, RefuseOnlyTheReleaseThatTheDirectoryContradicts) {
  const DeployCase& row = GetParam();
  const Game game(row.release, row.records);
  row.before(game);
  ASSERT_FALSE(HasFatalFailure());
  const auto before = FilesOf(game.Path());

  std::vector<std::string> arguments = {"--plan", "--from=" + row.from};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  const RunResult plan = RunIn(game.Path(), arguments);
  if (row.keys.empty()) {
    arguments[0] = "--yes";
  } else {
    arguments.clear();
  }
  const RunResult run = RunIn(game.Path(), arguments, row.keys);

  if (row.keys.empty()) {
    EXPECT_EQ(plan.exitStatus, row.status) << plan.Describe();
  }
  ExpectEndedNormally(run, row.status);
  if (row.status == 4) {
    const std::string line = "quelbra: " + row.refusal + kRefusalEnd + "\n";
    EXPECT_EQ(run.errors, line);
    EXPECT_EQ(plan.errors, line);
    EXPECT_EQ(FilesOf(game.Path()), before) << "a refused run changed files";
    return;
  }
  // Once the run has ended with 0, the next deploy's run ends with 0 again.
  if (std::any_of(before.begin(), before.end(),
                  [](const auto& file) { return file.first.ends_with(".new"); }))
    game.Ship();
  const RunResult again = RunIn(game.Path(), {"--yes", "--from=" + row.from});
  ExpectEndedNormally(again, 0);
}

INSTANTIATE_TEST_SUITE_P(Refusal, Deploys, ::testing::ValuesIn(kDeploys),
                         [](const auto& info) { return std::string(info.param.name); });

// A v4.4a game whose monsters.dat was absent: the run installs monsters.new, the v4.7a file, and
// then stops (a read-only nonplyrs.new, by keys) or is killed. Its rerun with --yes --from=4.4a
// ends with 0 and the files of one uninterrupted run, with the .new files shipped again or not.
struct InterruptedCase {
  const char* name;
  bool killed;
  bool shippedAgain;
};

void PrintTo(const InterruptedCase& row, std::ostream* out) { *out << row.name; }

class RerunAfterAnInstall : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(RerunAfterAnInstall, EndsWithZeroAndTheFilesOfOneRun) {
  const InterruptedCase& row = GetParam();
  const Game game("4.4a", 10);
  fs::remove(game.Path() / "monsters.dat");
  const Game whole("4.4a", 10);
  fs::remove(whole.Path() / "monsters.dat");
  whole.Upgrade("4.4a");
  ASSERT_FALSE(HasFatalFailure());
  const std::string shippedMonsters = FilesOf(game.Path()).at("monsters.new");

  if (row.killed) {
    // The run's calls, counted by the fault-test build in a copy; the kill comes right after the
    // second rename, monsters.new's (help.new's is the first).
    const Game counted("4.4a", 10);
    fs::remove(counted.Path() / "monsters.dat");
    RunOptions options = Running(EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", QUELBRA_FAULTY_BINARY));
    options.arguments = {"--yes", "--from=4.4a"};
    const fs::path report = counted.Path().parent_path() / "report";
    options.environment = FailingCall(0, 0, report);
    ASSERT_EQ(RunProgram(counted.Path(), options).exitStatus, 0);
    const std::string kinds = ReadReport(report).kinds;
    const std::size_t firstRename = kinds.find('n');
    ASSERT_NE(firstRename, std::string::npos) << kinds;
    const std::size_t secondRename = kinds.find('n', firstRename + 1);
    ASSERT_NE(secondRename, std::string::npos) << kinds;
    options.environment = {"QUELBRA_KILL_AT=" + std::to_string(secondRename + 2)};
    const RunResult killed = RunProgram(game.Path(), options);
    ASSERT_NE(killed.exitStatus, 0) << killed.Describe();
  } else {
    ASSERT_EQ(chmod((game.Path() / "nonplyrs.new").c_str(), 0444), 0);
    const RunResult stopped = RunIn(game.Path(), {}, "Y1");
    ExpectEndedNormally(stopped, 75);
    ASSERT_EQ(chmod((game.Path() / "nonplyrs.new").c_str(), 0644), 0);
  }
  const auto interrupted = FilesOf(game.Path());
  ASSERT_EQ(interrupted.count("monsters.new"), 0u) << "monsters.new was not installed";
  ASSERT_EQ(interrupted.at("monsters.dat"), shippedMonsters);
  ASSERT_EQ(interrupted.count("spells.bkp"), 0u) << "the run went on beyond the installs";

  if (row.shippedAgain) game.Ship();
  const RunResult rerun = RunIn(game.Path(), {"--yes", "--from=4.4a"});
  ExpectEndedNormally(rerun, 0);
  EXPECT_EQ(FilesOf(game.Path()), FilesOf(whole.Path()));
}

INSTANTIATE_TEST_SUITE_P(Interruptions, RerunAfterAnInstall,
                         ::testing::Values(InterruptedCase{"Stopped", false, false},
                                           InterruptedCase{"StoppedAndShippedAgain", false, true},
                                           InterruptedCase{"Killed", true, false},
                                           InterruptedCase{"KilledAndShippedAgain", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
