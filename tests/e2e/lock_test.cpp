// One run at a time: a run that may change files holds a lock on the game directory from the
// banner on, and a second run in the same directory stops with error 70, touching nothing. A plan
// tests the lock as its run would meet it and keeps none, and a run never stops for a plan.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "e2e/background_run.h"
#include "e2e/held_lock.h"
#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

const Line kLocked = NewColour(14, "Another run of Quelbra is upgrading this directory.");
const std::string kLockedReason = "another run of quelbra is upgrading this directory";

struct LockedCase {
  const char* name;
  RunOptions options;
  bool withNewFiles;
  int status;
  Lines lines;
};

void PrintTo(const LockedCase& row, std::ostream* out) { *out << row.name; }

RunOptions WithArguments(RunOptions options, std::vector<std::string> arguments) {
  options.arguments = std::move(arguments);
  return options;
}

// Keys typed ahead, with the terminal's echo off: the run ends before it would read them.
RunOptions TypedAhead(std::string keys) {
  RunOptions options = OnTerminal(std::move(keys));
  options.typeAhead = true;
  return options;
}

const LockedCase kLockedCases[] = {
    {"KeyedRun", TypedAhead("Y1"), true, 70, Join({Banner(), {kLocked, CriticalError(70)}})},
    {"KeysThroughPipe", ThroughPipe("Y1"), true, 70, Join({Banner(), {kLocked, CriticalError(70)}})},
    {"AnsweredRun", WithArguments(OnTerminal(""), {"--yes", "--from=4.4a"}), true, 70,
     Join({Banner(), {kLocked, CriticalError(70)}})},
    {"AnsweredThroughPipe", WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a"}), true, 70,
     Join({Banner(), {kLocked, CriticalError(70)}})},
    // The lock comes before the search for new files.
    {"NothingToInstall", OnTerminal(""), false, 70, Join({Banner(), {kLocked, CriticalError(70)}})},
    {"NothingToInstallThroughPipe", ThroughPipe(""), false, 70,
     Join({Banner(), {kLocked, CriticalError(70)}})},
};

class LockedDirectory : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockedDirectory, SecondRunEndsWith70AndTouchesNothing) {
  const LockedCase& row = GetParam();
  if (row.options.console == Console::Terminal && TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2580, 1)), File("help.dat", PatternBytes(10, 2))});
  if (row.withNewFiles)
    dir.Create({File("spells.new", PatternBytes(30, 3)), File("help.new", PatternBytes(9, 4))});
  const Snapshot before = dir.Take();
  const auto timesBefore = ModificationTimes(dir);
  HeldLock lock(dir.Path());

  RunResult result = RunProgram(dir.Path(), row.options);

  ExpectEndedNormally(result, row.status);
  if (row.options.console == Console::Terminal) {
    EXPECT_EQ(result.screen.lines, Join({row.lines, {StopReason(kLockedReason)}})) << result.Describe();
    ExpectTidyTerminalEnd(result);
  } else {
    EXPECT_EQ(result.output, PlainText(row.lines));
    EXPECT_EQ(result.errors, "quelbra: " + kLockedReason + "\n");
    EXPECT_EQ(result.unreadInput, row.options.keys) << "a key was asked in vain";
  }
  EXPECT_EQ(dir.Take(), before);
  EXPECT_EQ(ModificationTimes(dir), timesBefore);
}

INSTANTIATE_TEST_SUITE_P(Lock, LockedDirectory, ::testing::ValuesIn(kLockedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The plan foresees the lock: beside a run that holds it, it shows its run stopping with 70.
TEST(Lock, ThePlanBesideARunThatHoldsTheLockEndsWith70) {
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2580, 1)), File("spells.new", PatternBytes(30, 3))});
  const Snapshot before = dir.Take();
  const auto timesBefore = ModificationTimes(dir);
  HeldLock lock(dir.Path());

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"}));

  ExpectEndedNormally(result, 70);
  const std::vector<std::string> lines = result.screen.Texts();
  const std::vector<std::string> ending = {
      "What quelbra --from=4.4a would do:", "  Another run of Quelbra is upgrading this directory.",
      "  Critical error  70 !", "Nothing was changed: this was only a plan."};
  ASSERT_GE(lines.size(), ending.size()) << result.Describe();
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(ending.size()), lines.end()), ending)
      << result.Describe();
  EXPECT_EQ(dir.Take(), before);
  EXPECT_EQ(ModificationTimes(dir), timesBefore);
}

// Whether a run holds the directory's lock, tested as a plan tests it.
bool LockTaken(const std::filesystem::path& directory) {
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool taken = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(descriptor);
  return taken;
}

// A plan beside a run that holds the lock, stopped wherever it was: between two files, or while
// a temporary file is written, so that what the plan lists would change under it. Every plan,
// with --from or without, shows the stop of a run beside another and reads nothing that the run
// is changing; the run, continued, ends as it would have.
TEST(Lock, EveryPlanBesideAStoppedRunEndsWith70) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine's processes are not stopped by a signal as one";
  TempDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", 32767);
  const struct {
    const char* name;
    std::string temporaryFile;  // the run is stopped once this is there, or once it holds the lock
  } stops[] = {{"HoldingTheLock", ""}, {"WritingSpells", "spells.tmp"}, {"WritingUsers", "users.tmp"}};
  const std::vector<std::vector<std::string>> plans = {
      {"--plan"}, {"--plan", "--from=4.4a"}, {"-n", "--from=4.5a"}, {"--plan", "--from=new", "--force"}};
  RunOptions upgrade = WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a"});
  upgrade.timeout = std::chrono::seconds(60);

  for (const auto& [name, temporaryFile] : stops) {
    SCOPED_TRACE(name);
    const auto directory = scratch / name;
    std::filesystem::create_directory(directory);
    game.WriteTo(directory);
    BackgroundRun run(upgrade, directory, "Quelbra for v4.7a:");
    ASSERT_TRUE(run.Ready()) << run.Output();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(temporaryFile.empty() ? LockTaken(directory)
                                   : std::filesystem::exists(directory / temporaryFile)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(run.Stop());
    ASSERT_TRUE(LockTaken(directory)) << "the run was stopped after it let go of the lock: " << run.Output();

    for (const std::vector<std::string>& arguments : plans) {
      SCOPED_TRACE(arguments.back());
      const RunResult plan = RunProgram(directory, WithArguments(ThroughPipe(""), arguments));
      ExpectEndedNormally(plan, 70);
      EXPECT_EQ(plan.errors, "quelbra: " + kLockedReason + "\n");
      const std::string indent = arguments.size() > 1 ? "  " : "";
      const std::vector<std::string> ending = {indent + "Another run of Quelbra is upgrading this directory.",
                                               indent + "Critical error  70 !",
                                               "Nothing was changed: this was only a plan."};
      const std::vector<std::string> lines = plan.screen.Texts();
      ASSERT_GE(lines.size(), ending.size()) << plan.Describe();
      EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(ending.size()), lines.end()), ending)
          << plan.Describe();
    }
    run.Continue();
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_TRUE(run.Output().ends_with("Exiting to system.\n")) << run.Output();
  }
}

// A plan keeps no lock, and where it must take one to test it, a run that meets it then tries
// again: a shared lock held for a tenth of a second, as a plan's test holds it for an instant,
// holds the run back but never stops it.
TEST(Lock, ARunThatMeetsAPlansTestWaitsAndUpgrades) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows plan opens the run's mutex, and holds no lock";
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2580, 1)), File("spells.new", PatternBytes(30, 3))});
  const int descriptor = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(flock(descriptor, LOCK_SH | LOCK_NB), 0);
  std::thread release([descriptor] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(descriptor);
  });

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a"}));
  release.join();

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.output.find("Another run"), std::string::npos) << result.Describe();
  EXPECT_NE(result.output.find("Spells.dat file upgraded from v4.4a to v4.7a."), std::string::npos)
      << result.Describe();
}

// Plans played over and over beside runs: every run takes the lock.
TEST(Lock, RunsBesidePlansInALoopAllTakeTheLock) {
  constexpr int kRuns = 30;
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2580, 1)), File("help.dat", PatternBytes(10, 2))});
  std::atomic<bool> stop = false;
  std::atomic<int> plans = 0;
  std::vector<std::thread> planners;
  for (int i = 0; i < 3; ++i) {
    planners.emplace_back([&] {
      while (!stop) {
        const RunResult plan =
            RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"}));
        // A plan that looks while runs follow each other for longer than it tries again ends as
        // beside another run: with the lock's line and 70, never with another stop.
        if (plan.exitStatus == 70) {
          EXPECT_NE(plan.output.find("Another run of Quelbra is upgrading this directory."),
                    std::string::npos)
              << plan.Describe();
        } else {
          EXPECT_EQ(plan.exitStatus, 0) << plan.Describe();
        }
        ++plans;
      }
    });
  }
  for (int run = 0; run < kRuns; ++run) {
    const RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a"}));
    EXPECT_EQ(result.exitStatus, 0) << "run " << run << ": " << result.Describe();
  }
  stop = true;
  for (std::thread& planner : planners) planner.join();
  RecordProperty("plans", plans.load());
}

// A run waiting for its first key holds the lock: a second run stops with 70, and the first,
// its input ended there, stops too, with the status of a run that did nothing; neither touched
// anything.
TEST(Lock, ARunWaitingForItsFirstKeyKeepsASecondOut) {
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2580, 1)), File("spells.new", PatternBytes(30, 3))});
  const Snapshot before = dir.Take();
  BackgroundRun first(ThroughPipe(""), dir.Path(), Texts(ConfirmationUnanswered()).back());
  ASSERT_TRUE(first.Ready()) << first.Output();

  RunResult second = RunProgram(dir.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(second, 70);
  EXPECT_EQ(second.output, PlainText(Join({Banner(), {kLocked, CriticalError(70)}})));
  EXPECT_EQ(first.Finish(), 3) << first.Output();
  EXPECT_EQ(dir.Take(), before);
}

// Two runs started together, each given its keys only after more than the quarter of a second
// for which a run tries the lock again, so that the first still holds it when the other gives up:
// one upgrades everything, the other stops with 70, and the files are those of a single run. (A
// round in which the second run started only after the first had ended, finding nothing left to
// install, proves nothing and is not counted.)
TEST(Lock, OfTwoRunsStartedTogetherOneUpgradesAndTheOtherStops) {
  constexpr int kRounds = 8;
  constexpr int kRecords = 5000;
  TempDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source", kRecords);
  std::filesystem::create_directory(scratch / "single");
  game.WriteTo(scratch / "single");
  RunOptions options = ThroughPipe("");
  std::vector<std::string> wrapper = {"sh", "-c", "(sleep 0.6; printf Y1) | \"$0\" \"$@\""};
  wrapper.insert(wrapper.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = std::move(wrapper);
  options.timeout = std::chrono::seconds(60);
  const RunResult single = RunProgram(scratch / "single", options);
  ASSERT_EQ(single.exitStatus, 0) << single.Describe();
  const Snapshot singleFiles = ReadDirectory(scratch / "single");

  int overlapping = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto directory = scratch / ("round" + std::to_string(round));
    std::filesystem::create_directory(directory);
    game.WriteTo(directory);
    RunResult results[2];
    std::latch start(2);
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
      runs[i] = std::thread([&, i] {
        start.arrive_and_wait();
        results[i] = RunProgram(directory, options);
      });
    }
    for (std::thread& run : runs) run.join();

    const int upgraded = results[0].exitStatus == 0 && results[0].output == single.output ? 0 : 1;
    const RunResult& other = results[1 - upgraded];
    EXPECT_EQ(results[upgraded].output, single.output) << results[upgraded].Describe();
    if (other.exitStatus == 0 && other.output.find("No new data files found.") != std::string::npos) {
      EXPECT_EQ(other.screen.Texts(), Texts(Join({Banner(), NothingToInstall()})));
    } else {
      ++overlapping;
      EXPECT_EQ(other.exitStatus, 70) << other.Describe();
      EXPECT_EQ(other.screen.Texts(), Texts(Join({Banner(), {kLocked, CriticalError(70)}})));
    }
    EXPECT_EQ(ReadDirectory(directory), singleFiles);
    std::filesystem::remove_all(directory);
  }
  EXPECT_GT(overlapping, 0) << "the two runs never overlapped";
  RecordProperty("overlapping", overlapping);
}

}  // namespace
}  // namespace quelbra::test
