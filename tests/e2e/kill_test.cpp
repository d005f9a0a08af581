// A run killed at any moment loses nothing: a large v4.4a game directory is upgraded again and
// again and killed with SIGKILL between the conversions, inside each of them and at moments
// spread over the run; every time, the previous data of every file is still there complete.
// A small one is killed before each call of its upgrade in turn and then upgraded once more,
// with its .new files shipped again and nothing put back: that too loses nothing.
// SIGTERM, SIGHUP, SIGINT, SIGQUIT and the user and timer signals end the run with the terminal
// back in its previous mode and a line that says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "e2e/fuse_volume.h"
#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 30'000;
// A kill meant for inside a conversion that lands elsewhere is tried again this often.
constexpr int kAttempts = 4;
// Past this many kill points that fail a check the sweep stops: one fault would otherwise repeat
// a hundred times.
constexpr int kMaxFailingKills = 5;

struct KilledRun {
  std::string output;
  bool killed = false;
  bool timedOut = false;
  int exitStatus = -1;  // when it ran to its end
};

// Runs the program on the keys Y and 1 through pipes and kills it with SIGKILL as soon as
// `killNow` (asked over and over, given the output so far) says so.
KilledRun RunAndKill(const std::filesystem::path& directory,
                     const std::function<bool(const std::string&)>& killNow) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string binary = QUELBRA_BINARY;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    // Lowest priority: on a busy machine the watcher must see a moment before the run is past it.
    setpriority(PRIO_PROCESS, 0, 19);
    if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || chdir(directory.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  [[maybe_unused]] const ssize_t typed = write(input[1], "Y1", 2);
  close(input[1]);
  fcntl(output[0], F_SETFL, O_NONBLOCK);

  KilledRun run;
  const auto readOutput = [&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0)
      run.output.append(buffer, static_cast<std::size_t>(got));
  };
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    readOutput();
    if (killNow(run.output)) {
      kill(pid, SIGKILL);
      run.killed = true;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    // A short nap rather than a spin: on a machine of two cores a spinning watcher would take
    // the time that the program needs to get anywhere.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (run.killed || run.timedOut) waitpid(pid, &status, 0);
  fcntl(output[0], F_SETFL, 0);
  readOutput();
  close(output[0]);
  return run;
}

std::function<bool(const std::string&)> OutputContains(std::string text) {
  return
      [text = std::move(text)](const std::string& output) { return output.find(text) != std::string::npos; };
}

std::function<bool(const std::string&)> Elapsed(Clock::duration after) {
  const auto moment = Clock::now() + after;
  return [moment](const std::string&) { return Clock::now() >= moment; };
}

// True once the conversion to `stage` of the file is under way (the data file holds the previous
// stage) and its temporary file has at least `bytes` bytes.
std::function<bool(const std::string&)> Converting(const std::filesystem::path& directory,
                                                   const DataFileUpgrade& upgrade, int stage,
                                                   std::size_t bytes) {
  const std::string data = (directory / (upgrade.stem + ".dat")).string();
  const std::string temporary = (directory / (upgrade.stem + ".tmp")).string();
  const auto dataSize = static_cast<off_t>(upgrade.stages[static_cast<std::size_t>(stage - 1)].size());
  return [=](const std::string&) {
    struct stat status {};
    if (stat(data.c_str(), &status) != 0 || status.st_size != dataSize) return false;
    return stat(temporary.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) >= bytes;
  };
}

class Kills : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new ScratchDir;
    game_ = new GameDirectory(GenerateGameDirectory(source_->Path() / "game", kRecords));
  }
  static void TearDownTestSuite() {
    delete game_;
    delete source_;
  }

  // One run in a fresh copy of the game directory, killed when `killNow` says; checks that
  // nothing was lost and gives how far each file got.
  static std::map<std::string, FileProgress> KillAndCheck(
      const std::string& moment,
      const std::function<std::function<bool(const std::string&)>(const std::filesystem::path&)>&
          makeCondition) {
    SCOPED_TRACE("killed " + moment);
    ScratchDir run;
    const auto directory = run / "game";
    std::filesystem::create_directory(directory);
    game_->WriteTo(directory);
    const KilledRun killed = RunAndKill(directory, makeCondition(directory));
    EXPECT_FALSE(killed.timedOut) << killed.output;
    if (!killed.killed) {
      EXPECT_EQ(killed.exitStatus, 0) << killed.output;
    }
    NothingLostVerdict verdict;
    ExpectNothingLost(*game_, directory, OutputLines(killed.output), &verdict);
    return verdict.progress;
  }

  static ScratchDir* source_;
  static GameDirectory* game_;
};

ScratchDir* Kills::source_ = nullptr;
GameDirectory* Kills::game_ = nullptr;

TEST_F(Kills, BetweenConversions) {
  // Right after each line that ends a step: the next step has just begun.
  std::vector<std::string> moments = {"Quelbra for v4.7a:", "(4)New Install: 1",
                                      "File help.new renamed to help.dat"};
  for (const DataFileUpgrade& upgrade : game_->dataFiles) {
    moments.insert(moments.end(), upgrade.messages.begin(), upgrade.messages.end());
  }
  for (const std::string& line : moments) {
    KillAndCheck("after \"" + line + "\"",
                 [&](const std::filesystem::path&) { return OutputContains(line); });
  }
}

TEST_F(Kills, InsideEveryConversion) {
  // As soon as the new data file exists, and when it is half written.
  for (const DataFileUpgrade& upgrade : game_->dataFiles) {
    for (int stage = 1; stage <= upgrade.LastStage(); ++stage) {
      const std::size_t full = upgrade.stages[static_cast<std::size_t>(stage)].size();
      for (const std::size_t bytes : {std::size_t{0}, full / 2}) {
        const std::string moment = "converting " + upgrade.stem + " to stage " + std::to_string(stage) +
                                   " at " + std::to_string(bytes) + " bytes";
        bool inside = false;
        for (int attempt = 1; attempt <= kAttempts && !inside; ++attempt) {
          const auto progress = KillAndCheck(moment, [&](const std::filesystem::path& directory) {
            return Converting(directory, upgrade, stage, bytes);
          });
          inside = progress.at(upgrade.stem).stageBeingWritten == stage;
        }
        EXPECT_TRUE(inside) << "no kill landed " << moment;
      }
    }
  }
}

TEST_F(Kills, AtMomentsSpreadOverTheRun) {
  ScratchDir whole;
  std::filesystem::create_directory(whole / "game");
  game_->WriteTo(whole / "game");
  const auto start = Clock::now();
  const KilledRun undisturbed = RunAndKill(whole / "game", [](const std::string&) { return false; });
  const auto duration = Clock::now() - start;
  ASSERT_EQ(undisturbed.exitStatus, 0) << undisturbed.output;
  NothingLostVerdict verdict;
  ExpectNothingLost(*game_, whole / "game", OutputLines(undisturbed.output), &verdict);
  for (const DataFileUpgrade& upgrade : game_->dataFiles) {
    EXPECT_EQ(verdict.progress.at(upgrade.stem).stagesDone, upgrade.LastStage()) << upgrade.stem;
  }

  for (const int tenths : {1, 3, 5, 7, 9}) {
    KillAndCheck("at " + std::to_string(tenths) + "/10 of the run",
                 [&](const std::filesystem::path&) { return Elapsed(duration * tenths / 10); });
  }
}

// The test build dies as a kill would before its N-th call on the game's files, for every N of a
// whole upgrade. Then the directory exactly as the kill left it is upgraded again, with no .new
// file shipped again and none taken away: it must end as one uninterrupted run ends. So must the
// directory where the operator ships the .new files again and runs the same upgrade once more,
// without putting anything back: every data file must end as its original's conversion. Where
// the kill left a temporary file, a rerun without any .new file must finish that file too. After
// the kill and after each rerun, every data, backup and installed name holds a whole file.
//
// A suite of its own, so that the large directory of the others is not held in memory, which
// every start of the program would copy.
struct SweepDirectory {
  const char* name;
  int records;
  std::map<std::string, int> counts;  // by stem, where not `records`
  // Inside a run of more than this many reads, writes and write-back hints (one big file
  // converted), only every `stride`-th call is a kill point, with the first and the last three;
  // 0: every call.
  std::size_t longWrite = 0;
  std::size_t stride = 0;
  // Kill points begin after this many exchanges (link, exchange, two stats): the calls before
  // are those of another row.
  int afterReplaces = 0;
  // The game directory is on a volume of its own through FUSE, which has no hard links and no
  // renames that refuse to replace; else in memory.
  std::optional<FuseVolume::Kind> volume = std::nullopt;
};

void PrintTo(const SweepDirectory& row, std::ostream* out) { *out << row.name; }

const SweepDirectory kSweepDirectories[] = {
    // Small files, but a user file of several write-behind blocks, so that kills land between
    // the writes of one conversion too.
    {"SmallFiles", 20, {{"users", 1000}}},
    // A v4.5a users file of 552 users fits v4.4a too, and 489 v4.7a rooms fit the v4.4a layout:
    // only the backup tells a half-done upgrade from a file to convert.
    {"CoincidingCounts", 20, {{"users", 552}, {"rooms", 489}}},
    // 22 MB of users: kill points spread over many write-behind blocks. The stride shares no
    // factor with the period of reads, writes and hints, so it lands on each kind. The five
    // files before users are those of SmallFiles.
    {"LargeUserFile", 20, {{"users", 20'000}}, 32, 17, 5},
    // Without hard links each file is put in place with two renames, each of which looks first
    // that its new name is free; on FAT with the counts that only the backup tells apart.
    {"OnFat", 20, {{"users", 552}, {"rooms", 489}}, 0, 0, 0, FuseVolume::Kind::Fat},
    {"OnExFat", 20, {{"users", 1000}}, 0, 0, 0, FuseVolume::Kind::ExFat},
};

// The sanitizer build runs the program some ten times slower: on a volume through FUSE, whose
// every call goes through its daemon too, it takes only every so many kill points.
#ifdef QUELBRA_SAMPLED_KILL_POINTS
constexpr std::size_t kEveryNthKillPointOnFuse = QUELBRA_SAMPLED_KILL_POINTS;
#else
constexpr std::size_t kEveryNthKillPointOnFuse = 1;
#endif

// The kill points of a run whose calls were `kinds`.
std::vector<long> KillPointsOf(const std::string& kinds, const SweepDirectory& row) {
  std::vector<long> points;
  std::size_t start = 0;
  for (int replaces = 0; replaces < row.afterReplaces; ++replaces) {
    start = kinds.find("nntt", start);
    if (start == std::string::npos) return points;
    start += 4;
  }
  for (std::size_t at = start; at < kinds.size();) {
    std::size_t end = at;
    while (end < kinds.size() && (kinds[end] == 'r' || kinds[end] == 'w' || kinds[end] == 'h')) ++end;
    if (end == at) {
      points.push_back(static_cast<long>(at) + 1);
      ++at;
      continue;
    }
    const std::size_t length = end - at;
    for (std::size_t i = 0; i < length; ++i) {
      if (row.stride == 0 || length <= row.longWrite || i < 3 || i + 3 >= length || i % row.stride == 0) {
        points.push_back(static_cast<long>(at + i) + 1);
      }
    }
    at = end;
  }
  if (row.volume && kEveryNthKillPointOnFuse > 1) {
    std::vector<long> sampled;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i % kEveryNthKillPointOnFuse == 0) sampled.push_back(points[i]);
    }
    points = std::move(sampled);
  }
  return points;
}

class KillPoints : public ::testing::TestWithParam<SweepDirectory> {
 protected:
  void SetUp() override {
    sweep_ = GenerateGameDirectory(source_.Path() / "sweep", GetParam().records, GetParam().counts);
    if (GetParam().volume) {
      volume_.emplace(place_.Path(), *GetParam().volume, "64M");
      if (!volume_->SkipReason().empty()) GTEST_SKIP() << volume_->SkipReason();
    }
  }

  // Where the runs of a test put their directories: the volume, or memory.
  const std::filesystem::path& Place() const { return volume_ ? volume_->Path() : place_.Path(); }

  // Those of the files as generated that `shipped` takes, into `directory`, replacing what is
  // there: in memory hard links, as the program never writes into a file that exists (it writes
  // a temporary file and puts it in place), and every check compares with the bytes held in
  // memory; copies on a volume of its own.
  void ShipSweepFiles(const std::filesystem::path& directory,
                      bool (*shipped)(const std::string& name)) const {
    for (const auto& [name, bytes] : sweep_.files) {
      if (!shipped(name)) continue;
      std::filesystem::remove(directory / name);
      if (volume_) {
        std::ofstream(directory / name, std::ios::binary) << bytes;
      } else {
        std::filesystem::create_hard_link(source_.Path() / "sweep" / name, directory / name);
      }
    }
  }

  // A copy of the directory `from` as it is, hard links included (a backup linked to its data
  // file is a state of its own), but for the entries that `dropped` names.
  void CopyDirectory(const std::filesystem::path& from, const std::filesystem::path& to,
                     bool (*dropped)(const std::string& name)) const {
    // FAT and exFAT have no owners to keep.
    ASSERT_EQ(RunCommand({"cp", volume_ ? "-R" : "-a", from.string(), to.string()}), 0);
    for (const auto& entry : std::filesystem::directory_iterator(to)) {
      if (dropped(entry.path().filename().string())) std::filesystem::remove(entry.path());
    }
  }

  // Where a rerun's end is not the upgrade of `finished` complete, with a whole file under every
  // name of the sweep's data files.
  std::vector<std::string> NotConverged(const GameDirectory& finished, const Snapshot& state) const {
    std::vector<std::string> problems = CheckConverged(finished, state);
    for (std::string& problem : CheckWholeFilesUnderNames(sweep_, state))
      problems.push_back(std::move(problem));
    return problems;
  }

  ScratchDir source_;
  GameDirectory sweep_;
  ScratchDir place_;
  std::optional<FuseVolume> volume_;
};

int FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Removes a directory with everything in it when the scope ends.
struct RemovedAfterwards {
  std::filesystem::path path;
  ~RemovedAfterwards() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// What a name holds, briefly: a stage of its data file's conversion, or so many bytes.
std::string Holding(const GameDirectory& game, const Snapshot& snapshot, const std::string& name) {
  const auto entry = snapshot.find(name);
  if (entry == snapshot.end()) return "absent";
  if (entry->second.kind != 'f') return std::string("of kind ") + entry->second.kind;
  for (const DataFileUpgrade& upgrade : game.dataFiles) {
    if (!name.starts_with(upgrade.stem + ".")) continue;
    for (std::size_t stage = 0; stage < upgrade.stages.size(); ++stage) {
      if (upgrade.stages[stage] == entry->second.bytes) return "stage " + std::to_string(stage);
    }
  }
  return std::to_string(entry->second.bytes.size()) + " bytes";
}

// The names whose entries differ in kind or bytes (FAT and exFAT make up the modes), with what
// each holds in `got` and in `want`.
std::vector<std::string> Differences(const GameDirectory& game, const Snapshot& got, const Snapshot& want) {
  std::set<std::string> names;
  for (const auto& [name, state] : got) names.insert(name);
  for (const auto& [name, state] : want) names.insert(name);
  std::vector<std::string> differences;
  for (const std::string& name : names) {
    const auto a = got.find(name);
    const auto b = want.find(name);
    if (a != got.end() && b != want.end() && a->second.kind == b->second.kind &&
        a->second.bytes == b->second.bytes) {
      continue;
    }
    differences.push_back(name + ": " + Holding(game, got, name) + ", not " + Holding(game, want, name));
  }
  return differences;
}

TEST_P(KillPoints, BeforeEachCallAndTheUpgradeRunAgainAsLeftAndWithTheNewFilesShippedAgain) {
  const auto everyFile = [](const std::string&) { return true; };
  const auto newFiles = [](const std::string& name) { return name.ends_with(".new"); };
  const auto nothing = [](const std::string&) { return false; };
  const auto whole = Place() / "whole";
  std::filesystem::create_directory(whole);
  ShipSweepFiles(whole, everyFile);
  RunOptions counted = ThroughPipe("Y1");
  counted.binary = QUELBRA_FAULTY_BINARY;
  counted.environment = {"QUELBRA_CALL_REPORT=" + (place_ / "report").string()};
  const RunResult undisturbed = RunProgram(whole, counted);
  ASSERT_EQ(undisturbed.exitStatus, 0) << undisturbed.Describe();
  const CallReport report = ReadReport(place_ / "report");
  ASSERT_GT(report.calls, 0);
  ASSERT_EQ(report.kinds.size(), static_cast<std::size_t>(report.calls));
  const Snapshot endState = ReadDirectory(whole);
  ASSERT_TRUE(CheckConverged(sweep_, endState).empty());
  ASSERT_TRUE(CheckWholeFilesUnderNames(sweep_, endState).empty());
  std::filesystem::remove_all(whole);

  int conversions = 0;
  for (const DataFileUpgrade& upgrade : sweep_.dataFiles) conversions += upgrade.LastStage();
  int temporaryLeft = 0;
  int failingKills = 0;
  const std::vector<long> killPoints = KillPointsOf(report.kinds, GetParam());
  for (const long killAt : killPoints) {
    if (failingKills >= kMaxFailingKills) break;
    const auto index = static_cast<std::size_t>(killAt - 1);
    SCOPED_TRACE("killed before call " + std::to_string(killAt) + " of " + std::to_string(report.calls) +
                 " (" + CallInContext(report, index) + ")");
    const int partsBefore = FailureCount();
    const RemovedAfterwards run{Place() / "run"};
    std::filesystem::create_directory(run.path);
    const auto directory = run.path / "game";
    std::filesystem::create_directory(directory);
    ShipSweepFiles(directory, everyFile);

    RunOptions killed = ThroughPipe("Y1");
    killed.binary = QUELBRA_FAULTY_BINARY;
    killed.environment = {"QUELBRA_KILL_AT=" + std::to_string(killAt)};
    const RunResult first = RunProgram(directory, killed);
    EXPECT_EQ(first.signal, SIGKILL) << first.Describe();
    const Snapshot left = ReadDirectory(directory);
    const NothingLostVerdict verdict = CheckNothingLost(sweep_, left, OutputLines(first.output));
    EXPECT_TRUE(verdict.problems.empty()) << ::testing::PrintToString(verdict.problems);
    const std::vector<std::string> partial = CheckWholeFilesUnderNames(sweep_, left);
    EXPECT_TRUE(partial.empty()) << ::testing::PrintToString(partial);

    // Run again on what the kill left: the end of one uninterrupted run.
    const auto asLeft = run.path / "as-left";
    ASSERT_NO_FATAL_FAILURE(CopyDirectory(directory, asLeft, nothing));
    const RunResult resumed = RunProgram(asLeft, ThroughPipe("Y1"));
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.Describe();
    const Snapshot resumedState = ReadDirectory(asLeft);
    const std::vector<std::string> unlikeOneRun = Differences(sweep_, resumedState, endState);
    EXPECT_TRUE(unlikeOneRun.empty())
        << "not the end of one uninterrupted run: " << ::testing::PrintToString(unlikeOneRun)
        << "\nleft by the kill: " << ::testing::PrintToString(Differences(sweep_, left, {}))
        << "\nafter the kill:\n"
        << first.output << "after the run as left:\n"
        << resumed.output;
    const std::vector<std::string> resumedPartial = CheckWholeFilesUnderNames(sweep_, resumedState);
    EXPECT_TRUE(resumedPartial.empty()) << ::testing::PrintToString(resumedPartial);

    // Where a temporary file is left, a rerun finishes that file without any .new file.
    std::vector<std::string> leftTemporary;
    for (const DataFileUpgrade& upgrade : sweep_.dataFiles) {
      if (left.count(upgrade.stem + ".tmp") != 0) leftTemporary.push_back(upgrade.stem);
    }
    if (!leftTemporary.empty()) {
      ++temporaryLeft;
      const auto unshipped = run.path / "unshipped";
      ASSERT_NO_FATAL_FAILURE(CopyDirectory(directory, unshipped, newFiles));
      const RunResult finished = RunProgram(unshipped, ThroughPipe("Y1"));
      EXPECT_EQ(finished.exitStatus, 0) << finished.Describe();
      GameDirectory interrupted = sweep_;
      std::erase_if(interrupted.dataFiles, [&](const DataFileUpgrade& upgrade) {
        return std::find(leftTemporary.begin(), leftTemporary.end(), upgrade.stem) == leftTemporary.end();
      });
      const std::vector<std::string> problems = NotConverged(interrupted, ReadDirectory(unshipped));
      EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\nafter the kill:\n"
                                    << first.output << "after the run without .new files:\n"
                                    << finished.output;
    }

    ShipSweepFiles(directory, newFiles);
    const RunResult second = RunProgram(directory, ThroughPipe("Y1"));
    EXPECT_EQ(second.exitStatus, 0) << second.Describe();
    const std::vector<std::string> problems = NotConverged(sweep_, ReadDirectory(directory));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\nafter the kill:\n"
                                  << first.output << "after the second run:\n"
                                  << second.output;

    if (FailureCount() != partsBefore) ++failingKills;
  }
  // The sweep met what it is for: at least one kill inside each conversion, with its temporary
  // file on the disk (a sweep cut short by its failures says nothing of it).
  if (failingKills < kMaxFailingKills) {
    EXPECT_GE(temporaryLeft,
              conversions / static_cast<int>(GetParam().volume ? kEveryNthKillPointOnFuse : 1));
  }
  RecordProperty("KillPoints", static_cast<int>(killPoints.size()));
}

INSTANTIATE_TEST_SUITE_P(Sweeps, KillPoints, ::testing::ValuesIn(kSweepDirectories),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal whose default action ends the process (termination, hang-up, interrupt, quit, the
// user and timer signals) while the program has the terminal in raw mode: it puts the mode back,
// says on one line what stopped it and what to do, and dies of the signal. The program runs in
// the foreground of a shell (a background job of sh would ignore SIGINT and SIGQUIT) whose watcher
// sends the signal once the moment has come. It dies of the signal, which a shell waiting for it
// gives as the status 128 + the signal's number.
struct SignalCase {
  const char* name;
  const char* signalName;  // as kill takes it
  int signal;
  bool duringConversion;  // else at the confirmation question
};

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }

class TerminalSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSignals, LeaveTheTerminalInItsPreviousModeAndSaySo) {
  const SignalCase& row = GetParam();
  // Waits for raw mode (the question) or for the first backup (a conversion under way).
  const std::string await = row.duringConversion
                                ? "while [ ! -e rooms.bkp ]; do :; done"
                                : "while stty -a <&3 | grep -q -- ' icanon'; do sleep 0.01; done";
  ScratchDir scratch;
  const auto directory = scratch / "game";
  const GameDirectory game = GenerateGameDirectory(directory, row.duringConversion ? kRecords : 1);
  RunOptions options = OnTerminal(row.duringConversion ? "Y1" : "");
  // The shell becomes the program, and its watcher sends the signal to it.
  options.wrapper = {"sh", "-c",
                     "exec 3<&0; (" + await + "; kill -" + row.signalName + " $$) & exec \"$0\" <&3"};

  RunResult result = RunProgram(directory, options);

  EXPECT_FALSE(result.timedOut) << result.Describe();
  EXPECT_EQ(result.signal, row.signal) << result.Describe();
  ASSERT_TRUE(result.modeBefore && result.modeAfter);
  EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
  const std::vector<std::string> lines = result.screen.Texts();
  ASSERT_FALSE(lines.empty()) << result.Describe();
  EXPECT_EQ(lines.back(), "quelbra: stopped by SIG" + std::string(row.signalName) + "; run Quelbra again")
      << result.Describe();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("quelbra:"); }),
            1)
      << result.Describe();
  ExpectNothingLost(game, directory, lines);
}

const SignalCase kSignalCases[] = {
    {"TermAtQuestion", "TERM", SIGTERM, false},
    {"HangUpAtQuestion", "HUP", SIGHUP, false},
    {"InterruptAtQuestion", "INT", SIGINT, false},
    {"TermDuringConversion", "TERM", SIGTERM, true},
    {"HangUpDuringConversion", "HUP", SIGHUP, true},
    {"InterruptDuringConversion", "INT", SIGINT, true},
    {"QuitDuringConversion", "QUIT", SIGQUIT, true},
    {"User1AtQuestion", "USR1", SIGUSR1, false},
    {"User2AtQuestion", "USR2", SIGUSR2, false},
    {"AlarmAtQuestion", "ALRM", SIGALRM, false},
    {"VirtualAlarmAtQuestion", "VTALRM", SIGVTALRM, false},
    {"ProfilingAlarmAtQuestion", "PROF", SIGPROF, false},
    {"User1DuringConversion", "USR1", SIGUSR1, true},
    {"User2DuringConversion", "USR2", SIGUSR2, true},
    {"AlarmDuringConversion", "ALRM", SIGALRM, true},
    {"VirtualAlarmDuringConversion", "VTALRM", SIGVTALRM, true},
    {"ProfilingAlarmDuringConversion", "PROF", SIGPROF, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
