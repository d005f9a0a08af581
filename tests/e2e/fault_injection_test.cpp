// A failure at any one call on the game's files, anywhere in a full v4.4a upgrade, ends the run
// in the error trap with the error number that the failure maps to, closes every file, gives the
// terminal back in its mode and loses nothing.
//
// The test build of the program fails its N-th call on the game's files; every N from the first
// call to the last one of an undisturbed run is tried, with EIO and with ENOSPC.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <tuple>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

// Small files, but a user file of several blocks that is handed to the disk while it is
// written (every megabyte).
constexpr int kRecords = 20;
constexpr int kUserRecords = 1000;
// Each errno's calls are split over this many tests, which the test runner can run side by side.
constexpr int kShards = 6;
// Past this many failing calls a shard stops: one fault would otherwise repeat a thousand times.
constexpr int kMaxFailingCalls = 5;

// The error number that a failure of the call at `index` maps to, or 0 where the run goes on
// undisturbed. EIO is the disk reporting a write fault where something is written or flushed,
// and a failure of the disk elsewhere. ENOSPC is a full disk where something is written, no
// directory entry left where a file is created or renamed, and an access failure elsewhere. The
// kinds of the calls around it tell which operation the call belonged to. The directory is read
// once, at the start: its listing ('d'), the closing of the listing, and the look at each entry
// and at a name in another letter case ('t') that follow. A directory that cannot be locked is
// upgraded without the lock, and a listing that cannot be closed was read all the same.
int ExpectedErrorNumber(int error, const std::string& kinds, std::size_t index) {
  const char kind = kinds[index];
  const char previous = index > 0 ? kinds[index - 1] : '\0';
  // A write-back hint, the lock and the look whether another program holds a file are best effort.
  if (kind == 'h' || kind == 'k' || kind == 'p') return 0;
  if (kind == 'c' && previous == 'd') return 0;
  std::size_t before = index;
  while (before > 0 && kinds[before - 1] == 't') --before;
  const bool readingDirectory =
      before > 0 &&
      (kinds[before - 1] == 'd' || (kinds[before - 1] == 'c' && before > 1 && kinds[before - 2] == 'd'));
  if (kind == 'd' || (kind == 't' && readingDirectory)) return 57;  // a search reports only disk failures
  const bool writing = kind == 'w' || kind == 's' || kind == 'c';   // writing, flushing, closing
  if (error == EIO) return writing ? 25 : 57;
  if (writing) return 61;
  switch (kind) {
    case 'n':
    case 'a':
      return 67;  // a rename or a creation: the directory cannot grow
    default:
      return 75;  // opening, reading, inspecting, chmod, chown, deleting
  }
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  static void SetUpTestSuite() {
    source_ = new ScratchDir;
    game_ = new GameDirectory(GenerateGameDirectory(source_->Path() / "game", kRecords, kUserRecords));
  }
  static void TearDownTestSuite() {
    delete game_;
    delete source_;
  }

  struct Outcome {
    RunResult result;
    CallReport report;
    Snapshot after;
  };

  // One run of the test build in a fresh copy of the game directory.
  static Outcome Run(long failAt, int error) {
    ScratchDir run;
    std::filesystem::create_directory(run / "game");
    // Hard links of the generated files: the program never writes into a file that exists (it
    // renames the data file and writes a new one), and every check compares with the bytes held
    // in memory, so a run that did write into one would still be caught.
    for (const auto& [name, bytes] : game_->files) {
      std::filesystem::create_hard_link(source_->Path() / "game" / name, run / "game" / name);
    }
    RunOptions options = OnTerminal("Y1");
    // Typed before the start: a run that fails before its first question must not race the keys
    // into a terminal whose line mode, echo included, it has already given back.
    options.typeAhead = true;
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = FailingCall(failAt, error, run / "report");
    Outcome outcome;
    outcome.result = RunProgram(run / "game", options);
    outcome.report = ReadReport(run / "report");
    outcome.after = ReadDirectory(run / "game");
    return outcome;
  }

  static ScratchDir* source_;
  static GameDirectory* game_;
};

int FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

ScratchDir* FaultInjection::source_ = nullptr;
GameDirectory* FaultInjection::game_ = nullptr;

TEST_P(FaultInjection, EveryCallFailsCleanly) {
  const auto [error, shard] = GetParam();
  const Outcome clean = Run(0, error);
  ASSERT_EQ(clean.result.exitStatus, 0) << clean.result.Describe();
  ASSERT_GT(clean.report.calls, 0);
  ASSERT_EQ(clean.report.kinds.size(), static_cast<std::size_t>(clean.report.calls));
  // The undisturbed run is the whole upgrade: every file converted completely, every line shown.
  const NothingLostVerdict done = CheckNothingLost(*game_, clean.after, clean.result.screen.Texts());
  ASSERT_TRUE(done.problems.empty()) << ::testing::PrintToString(done.problems);
  for (const DataFileUpgrade& upgrade : game_->dataFiles) {
    EXPECT_EQ(done.progress.at(upgrade.stem).stagesDone, upgrade.LastStage()) << upgrade.stem;
  }
  ExpectLines(clean.result.screen, AcceptedDialogue("1"),
              {Renamed("help.new", "help.dat"), Upgraded("Monsters.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Nonplyrs.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Rooms.dat file upgraded from v4.5a to v4.7a."),
               Upgraded("Spells.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Treasure.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Users.dat file upgraded from v4.4a to v4.5a."),
               Upgraded("Users.dat file upgraded from v4.5a to v4.7a.")},
              Closing());
  EXPECT_EQ(clean.report.open, "");
  EXPECT_NE(clean.report.locked, "") << "the directory lock was not held to the end";

  int failingCalls = 0;
  for (long failAt = 1 + shard; failAt <= clean.report.calls && failingCalls < kMaxFailingCalls;
       failAt += kShards) {
    const auto index = static_cast<std::size_t>(failAt - 1);
    SCOPED_TRACE("failing call " + std::to_string(failAt) + " of " + std::to_string(clean.report.calls) +
                 " (" + CallInContext(clean.report, index) + ")");
    const int partsBefore = FailureCount();
    const Outcome outcome = Run(failAt, error);

    EXPECT_EQ(outcome.report.failed, clean.report.kinds[index]) << "the call failed was not the one expected";
    const int expected = ExpectedErrorNumber(error, clean.report.kinds, index);
    if (expected == 0) {
      ExpectEndedNormally(outcome.result, 0);
      EXPECT_EQ(outcome.result.screen.lines, clean.result.screen.lines);
      EXPECT_EQ(outcome.after, clean.after) << "a refused hint, lock or look changed what the upgrade wrote";
      if (clean.report.kinds[index] == 'k') {
        EXPECT_EQ(outcome.report.locked, "");
      }
    } else {
      ExpectEndedInTrap(outcome.result, expected);
    }
    EXPECT_EQ(outcome.report.open, "") << "descriptors left open at the end of the run";
    ExpectTidyTerminalEnd(outcome.result);
    const NothingLostVerdict verdict = CheckNothingLost(*game_, outcome.after, outcome.result.screen.Texts());
    EXPECT_TRUE(verdict.problems.empty()) << ::testing::PrintToString(verdict.problems);

    if (FailureCount() != partsBefore) ++failingCalls;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection,
                         ::testing::Combine(::testing::Values(EIO, ENOSPC), ::testing::Range(0, kShards)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == EIO ? "EIO" : "ENOSPC") + "_part" +
                                  std::to_string(std::get<1>(info.param) + 1) + "of" +
                                  std::to_string(kShards);
                         });

// The same on a disk that really fills: a small file system of its own, in a mount namespace of
// its own, on which the conversion of the user file runs out of space part way through.
TEST(FullDisk, EndsWithDiskFullAndLosesNothing) {
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", kRecords, kUserRecords);
  std::filesystem::create_directory(scratch / "disk");
  std::filesystem::create_directory(scratch / "after");
  std::size_t bytes = 0;
  for (const auto& [name, content] : game.files) bytes += content.size();
  // Room for every file as found and for all new files but half of the first new user file.
  const std::size_t size = bytes + 2 * kRecords * (216 + 144 + 144 + 140 + 980) + kUserRecords * 1106 / 2;
  const auto onSmallDisk = [&](std::string binary) {
    RunOptions options = ThroughPipe("Y1");
    options.binary = std::move(binary);
    const std::string disk = (scratch / "disk").string();
    options.wrapper = {"unshare", "-m", "sh", "-c",
                       "set -e; mount -t tmpfs -o size=" + std::to_string(size / 1024) + "k quelbra-test '" +
                           disk + "'; cp -a '" + (scratch / "source").string() + "/.' '" + disk + "/'; cd '" +
                           disk + "'; set +e; \"$0\"; status=$?; cp -a . '" + (scratch / "after").string() +
                           "/'; exit $status"};
    return options;
  };
  const RunResult probe = RunProgram(scratch.Path(), onSmallDisk("true"));
  if (probe.exitStatus != 0) GTEST_SKIP() << "cannot mount a file system here: " << probe.errors;
  std::filesystem::remove_all(scratch / "after");
  std::filesystem::create_directory(scratch / "after");

  const RunResult result = RunProgram(scratch.Path(), onSmallDisk(QUELBRA_BINARY));

  EXPECT_EQ(result.exitStatus, 61) << result.Describe();
  const std::vector<std::string> lines = OutputLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Critical error  61 !");
  NothingLostVerdict verdict;
  ExpectNothingLost(game, scratch / "after", lines, &verdict);
  EXPECT_EQ(verdict.progress["users"].stageBeingWritten, 1) << "the disk did not fill where it was meant to";
}

}  // namespace
}  // namespace quelbra::test
