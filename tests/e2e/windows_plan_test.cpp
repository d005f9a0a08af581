// The plan of the Windows build under wine is its run: for each directory of the table,
// `--plan --from=R` changes nothing and ends with the status that `--yes --from=R` then ends
// with; the run prints the lines that the plan shows, and its operations, played on the
// directory as it was, give the directory that the run leaves. Skipped unless the Windows build
// is under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "e2e/background_run.h"
#include "e2e/e2e.h"
#include "e2e/plan_json_check.h"
#include "support/nothing_lost.h"

namespace quelbra::test {
namespace {

std::string Records(int count, int length, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(length), seed);
}

const std::string kNew = PatternBytes(48, 30);
const std::string kMine = PatternBytes(70, 31);

struct PlanCase {
  const char* name;
  std::vector<Entry> setup;
  std::string release;  // as --from takes it
  int status;           // what the plan foresees and the run ends with
  std::string planSays;
};

void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }

const PlanCase kCases[] = {
    // Windows folds every letter, not only A to Z: é.new has its data file in É.DAT, and is
    // only deleted.
    {"NonAsciiLetterCasePair",
     {File("é.new", kNew), File("É.DAT", kMine), File("данные.new", kNew), File("ДАННЫЕ.DAT", kMine),
      File("help.new", kNew)},
     "4.4a",
     0,
     "  delete é.new\n"},
    {"BackupNameTakenByADirectoryInAnotherLetterCase",
     {File("spells.new", kNew), File("spells.dat", Records(2, 258, 32)), Directory("SPELLS.BKP")},
     "4.4a",
     58,
     "  Critical error  58 !\n"},
    {"ReadOnlyOldBackup",
     {File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(2, 258, 33)),
      ReadOnlyFile("spells.bkp", kMine)},
     "4.4a",
     75,
     "  Critical error  75 !\n"},
    // Operations name the stored names: the old backup in upper case is deleted as SPELLS.BKP.
    {"MixedFrom44",
     {File("help.new", kNew), File("readme.new", kNew), File("readme.dat", kMine), File("spells.new", kNew),
      File("spells.dat", Records(3, 258, 34)), File("SPELLS.BKP", PatternBytes(5, 35)),
      File("monsters.new", kNew), File("Monsters.dat", Records(3, 186, 36)), File("treasure.new", kNew),
      File("treasure.dat"), File("users.new", kNew), File("users.dat", Records(3, 1104, 37))},
     "4.4a",
     0,
     "    delete SPELLS.BKP\n"
     "    create spells.tmp, 648 bytes\n"
     "    replace spells.dat with spells.tmp, keeping the previous file as spells.bkp\n"},
    {"EmptyDataFileBesideABackupThatHoldsData",
     {File("spells.new", kNew), File("spells.dat"), File("spells.bkp", Records(3, 258, 38))},
     "4.4a",
     0,
     "  keep spells.dat and spells.bkp as they are: spells.dat is empty beside spells.bkp"},
    // 43 records of 216 bytes are 36 of 258: the second .new file must not convert the first.
    {"DataFileInstalledInThisRun",
     {File("spells.new", Records(43, 216, 39)), File("spells.old.new", Records(43, 216, 40))},
     "4.4a",
     0,
     "  delete spells.old.new\n"},
};

RunOptions WithArguments(RunOptions options, std::vector<std::string> arguments) {
  options.arguments = std::move(arguments);
  return options;
}

std::string MenuKey(const std::string& release) {
  return release == "4.4a" ? "1" : release == "4.5a" ? "2" : release == "4.6a" ? "3" : "4";
}

// A directory as the operations see it: stored name to the kind and length of the entry, and
// the stored name it had before the run (empty for a file that the run made).
struct Seen {
  char kind = 'f';
  std::size_t length = 0;
  std::string before;

  bool operator==(const Seen& other) const { return kind == other.kind && length == other.length; }
};
using Listing = std::map<std::string, Seen>;

void PrintTo(const Seen& seen, std::ostream* out) { *out << seen.kind << " " << seen.length; }

Listing ListingOf(const Snapshot& snapshot) {
  Listing directory;
  for (const auto& [name, state] : snapshot) directory[name] = {state.kind, state.bytes.size(), name};
  return directory;
}

std::size_t Number(std::string digits) {
  std::erase(digits, ',');
  return std::stoul(digits);
}

struct Plan {
  std::vector<std::string> runLines;  // the lines that the run prints about files, and its last ones
  Listing after;                      // the directory as its operations leave it
};

// The part after "What quelbra --from=R would do:": lines of the run at two spaces, each followed
// by its operations at four, and operations of no line of their own at two.
Plan ReadPlan(const std::vector<std::string>& lines, Listing directory) {
  Plan plan;
  auto line = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& text) { return text.starts_with("What quelbra --from="); });
  if (line == lines.end()) {
    ADD_FAILURE() << "the plan shows no steps";
    return plan;
  }
  const auto take = [&](const std::string& name) -> std::optional<Seen> {
    const auto entry = directory.find(name);
    EXPECT_NE(entry, directory.end()) << "an operation on " << name << ", which is not there";
    if (entry == directory.end()) return std::nullopt;
    Seen seen = entry->second;
    directory.erase(entry);
    return seen;
  };
  for (++line; line != lines.end() && line->starts_with("  "); ++line) {
    const std::string text = line->substr(line->find_first_not_of(' '));
    const bool operation = line->starts_with("    ") || text.starts_with("delete ") ||
                           text.starts_with("rename ") || text.starts_with("create ") ||
                           text.starts_with("keep ") || text.starts_with("replace ");
    if (!operation) {
      plan.runLines.push_back(text);
    } else if (text.starts_with("delete ")) {
      take(text.substr(7));
    } else if (text.starts_with("rename ")) {
      const auto to = text.find(" to ");
      if (const auto seen = take(text.substr(7, to - 7))) directory[text.substr(to + 4)] = *seen;
    } else if (text.starts_with("create ")) {
      const auto comma = text.rfind(", ");
      EXPECT_NE(comma, std::string::npos) << "a file created with no length: " << text;
      if (comma == std::string::npos) continue;
      const std::string name = text.substr(7, comma - 7);
      EXPECT_EQ(directory.count(name), 0u) << "created over an entry: " << text;
      directory[name] = {'f', Number(text.substr(comma + 2, text.find(' ', comma + 2) - comma - 2)), ""};
    } else if (text.starts_with("replace ")) {
      // "replace D with T, keeping the previous file as B"
      const auto with = text.find(" with ");
      const auto keeping = text.find(", keeping the previous file as ");
      const std::string data = text.substr(8, with - 8);
      const auto previous = take(data);
      const auto replacement = take(text.substr(with + 6, keeping - with - 6));
      if (previous) directory[text.substr(keeping + 31)] = *previous;
      if (replacement) directory[data] = *replacement;
    } else {
      EXPECT_TRUE(text.starts_with("keep ")) << "an operation the test does not know: " << text;
    }
  }
  plan.after = std::move(directory);
  return plan;
}

// One run of quelbra in the game directory: what it showed, and the directory as it left it.
struct Outcome {
  RunResult result;
  Snapshot directory;
  std::map<std::string, long long> times;
};
using Place = std::function<Outcome(const std::vector<std::string>& arguments)>;

// The plan, then the run, each in the directory that `place` gives as `before` and `timesBefore`.
void ExpectThePlanForeseesTheRun(const PlanCase& row, const Place& place, const Snapshot& before,
                                 const std::map<std::string, long long>& timesBefore) {
  const Outcome plan = place({"--plan", "--from=" + row.release});

  ExpectEndedNormally(plan.result, row.status);
  EXPECT_NE(plan.result.output.find(row.planSays), std::string::npos) << plan.result.output;
  ASSERT_FALSE(plan.result.screen.Texts().empty());
  EXPECT_EQ(plan.result.screen.Texts().back(), "Nothing was changed: this was only a plan.");
  EXPECT_EQ(plan.directory, before) << "the plan changed the directory";
  EXPECT_EQ(plan.times, timesBefore) << "the plan changed a time";
  Plan foreseen = ReadPlan(plan.result.screen.Texts(), ListingOf(before));

  const Outcome run = place({"--yes", "--from=" + row.release});

  ExpectEndedNormally(run.result, row.status);
  const std::string& planOutput = plan.result.output;
  std::vector<std::string> expected = Texts(AcceptedDialogue(MenuKey(row.release)));
  if (row.status != 0) {
    // The scripted run plays its plan first: where that foresees a stop, it changes nothing and
    // shows the stop alone, with the reason that the plan gives last.
    ASSERT_FALSE(foreseen.runLines.empty()) << planOutput;
    expected.push_back(foreseen.runLines.back());
    EXPECT_EQ(run.result.screen.Texts(), expected) << "plan:\n" << planOutput;
    EXPECT_EQ(run.directory, before) << "a refused run changed the directory";
    const auto planReason = plan.result.errors.rfind("quelbra: ");
    ASSERT_NE(planReason, std::string::npos) << plan.result.errors;
    EXPECT_EQ(run.result.errors, plan.result.errors.substr(planReason));
    return;
  }
  // Lines on standard error are the same in the plan as in the run: a data file left as it is.
  EXPECT_EQ(plan.result.errors, run.result.errors);
  for (std::size_t at = 0; at < run.result.errors.size(); at = run.result.errors.find('\n', at) + 1) {
    EXPECT_EQ(run.result.errors.compare(at, 14, "quelbra: kept "), 0) << run.result.errors;
  }
  expected.insert(expected.end(), foreseen.runLines.begin(), foreseen.runLines.end());
  EXPECT_EQ(run.result.screen.Texts(), expected) << "plan:\n" << planOutput;
  EXPECT_EQ(ListingOf(run.directory), foreseen.after) << "plan:\n" << planOutput;
  // What the run kept, under its old name or a new one, holds the bytes it held.
  for (const auto& [name, seen] : foreseen.after) {
    if (seen.before.empty() || seen.kind != 'f' || run.directory.count(name) == 0) continue;
    EXPECT_EQ(run.directory.at(name).bytes, before.at(seen.before).bytes)
        << name << ", which was " << seen.before;
  }
}

class WindowsPlanAndRun : public ::testing::TestWithParam<PlanCase> {
 protected:
  void SetUp() override {
    if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  }
};

Place InTheDirectory(const TempDir& dir) {
  return [&dir](const std::vector<std::string>& arguments) {
    Outcome outcome;
    outcome.result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), arguments));
    outcome.directory = dir.Take();
    outcome.times = ModificationTimes(dir);
    return outcome;
  };
}

TEST_P(WindowsPlanAndRun, ThePlanForeseesTheLinesStatusAndFilesOfTheRun) {
  TempDir dir;
  dir.Create(GetParam().setup);
  // Data files that no interrupted run of ours wrote just now.
  for (const Entry& entry : GetParam().setup) {
    if (entry.kind != Entry::Kind::File || !entry.name.ends_with(".dat")) continue;
    const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.Path() / entry.name).c_str(), longAgo, 0), 0) << entry.name;
  }

  ExpectThePlanForeseesTheRun(GetParam(), InTheDirectory(dir), dir.Take(), ModificationTimes(dir));
}

INSTANTIATE_TEST_SUITE_P(WindowsPlan, WindowsPlanAndRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holds users.dat open and shares nothing: the plan's look at the file meets it
// as the run's open does.
TEST(WindowsPlanWithAHeldFile, ForeseesPermissionDenied) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  const PlanCase row = {
      "HeldFile",
      {File("help.new", kNew), File("users.new", kNew), File("users.dat", Records(3, 1104, 42))},
      "4.4a",
      70,
      "  Critical error  70 !\n"};
  TempDir dir;
  dir.Create(row.setup);
  const BackgroundRun holder(WindowsHelper("hold-file.exe", {(dir / "users.dat").string()}), dir.Path(),
                             "held");
  ASSERT_TRUE(holder.Ready());

  ExpectThePlanForeseesTheRun(row, InTheDirectory(dir), dir.Take(), ModificationTimes(dir));
}

// A run on a small tmpfs mounted on `disk` inside a mount namespace of its own, filled from
// `source`; what the run leaves is copied out to `out`.
RunOptions OnSmallDisk(RunOptions options, const TempDir& disk, const TempDir& source, const TempDir& out) {
  std::vector<std::string> wrapper = {
      "unshare", "-m", "sh", "-c",
      "set -e; mount -t tmpfs -o size=64k quelbra-test '" + disk.Path().string() + "'; cp -a '" +
          source.Path().string() + "/.' '" + disk.Path().string() + "/'; cd '" + disk.Path().string() +
          "'; status=0; \"$0\" \"$@\" || status=$?; cp -a . '" + out.Path().string() + "/'; exit $status"};
  wrapper.insert(wrapper.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = std::move(wrapper);
  // Wine's server opens the files: one of the namespace's own is started, which sees the tmpfs.
  options.environment.push_back("QUELBRA_WINE_OWN_SERVER=1");
  options.timeout = std::chrono::seconds(60);
  return options;
}

// The disk has room for the old files, but not for the converted spells.dat beside its backup
// once spells.new is deleted.
TEST(WindowsPlanOnASmallDisk, ForeseesTheDiskFull) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  const PlanCase row = {
      "DiskFull",
      {File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(155, 258, 41))},
      "4.4a",
      61,
      "  Critical error  61 !\n"};
  TempDir disk, source;
  source.Create(row.setup);
  {
    TempDir out;
    RunOptions probe = OnSmallDisk(ThroughPipe(""), disk, source, out);
    probe.binary = "true";
    probe.wrapper.resize(5);
    const RunResult probed = RunProgram(disk.Path(), probe);
    if (probed.exitStatus != 0) GTEST_SKIP() << "cannot mount a file system here: " << probed.errors;
  }
  const Place onTheDisk = [&](const std::vector<std::string>& arguments) {
    TempDir out;
    Outcome outcome;
    outcome.result =
        RunProgram(disk.Path(), OnSmallDisk(WithArguments(ThroughPipe(""), arguments), disk, source, out));
    outcome.directory = out.Take();
    outcome.times = ModificationTimes(out);
    return outcome;
  };

  ExpectThePlanForeseesTheRun(row, onTheDisk, source.Take(), ModificationTimes(source));
}

// `--plan --json` of the Windows build: one line ended by CR LF that the checker accepts, its
// status the exit status and the text plan's, and a stop that quotes its line of standard error.
struct JsonCase {
  const char* name;
  std::vector<Entry> setup;  // empty: a game directory of make-game-dir
  bool holdUsers;            // another program holds users.dat open, sharing it, as a game does
  int status;
  std::string stopKind;  // empty: no stop
  std::vector<std::string> stopFiles = {};
  std::string stopCause = {};
};

void PrintTo(const JsonCase& row, std::ostream* out) { *out << row.name; }

const JsonCase kJsonCases[] = {
    {"GameDirectory", {}, false, 0, ""},
    {"HeldFile",
     {File("help.new", kNew), File("users.new", kNew), File("users.dat", Records(3, 1104, 43))},
     true,
     70,
     "held-file",
     {"users.dat"},
     "held"},
    {"Refusal",
     {File("spells.new", kNew), File("spells.dat", PatternBytes(2579, 44))},
     false,
     4,
     "refusal",
     {"spells.dat"},
     "release-contradicted"},
};

class WindowsPlanJson : public ::testing::TestWithParam<JsonCase> {
 protected:
  void SetUp() override {
    if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  }
};

TEST_P(WindowsPlanJson, IsOneCheckedLineWithThePlansStatus) {
  const JsonCase& row = GetParam();
  TempDir dir;
  if (row.setup.empty()) {
    RunOptions make;
    make.binary = MAKE_GAME_DIR_BINARY;
    make.arguments = {dir.Path().string()};
    const RunResult made = RunProgram(dir.Path(), make);
    ASSERT_EQ(made.exitStatus, 0) << made.Describe();
  } else {
    dir.Create(row.setup);
  }
  std::optional<BackgroundRun> holder;
  if (row.holdUsers) {
    holder.emplace(WindowsHelper("hold-file.exe", {(dir / "users.dat").string(), "shared"}), dir.Path(),
                   "held");
    ASSERT_TRUE(holder->Ready());
  }
  const Snapshot before = dir.Take();

  const RunResult json =
      RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan", "--json", "--from=4.4a"}));
  const RunResult text = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"}));

  ExpectEndedNormally(json, row.status);
  EXPECT_EQ(text.exitStatus, json.exitStatus) << text.Describe();
  EXPECT_EQ(json.errors, text.errors);
  EXPECT_EQ(dir.Take(), before) << "the plan changed the directory";
  const auto object = PlanObject(json);
  ASSERT_TRUE(object);
  EXPECT_EQ(CheckerFaults(json.output), "");
  EXPECT_EQ((*object)["status"], json.exitStatus);
  EXPECT_EQ((*object)["release"], "4.4a");
  const nlohmann::json& stop = (*object)["stop"];
  if (row.stopKind.empty()) {
    EXPECT_TRUE(stop.is_null()) << json.output;
    EXPECT_EQ(json.errors, "");
    return;
  }
  ASSERT_TRUE(stop.is_object()) << json.output;
  EXPECT_EQ(stop["kind"], row.stopKind);
  EXPECT_EQ(stop["status"], row.status);
  EXPECT_EQ(stop["files"], nlohmann::json(row.stopFiles));
  EXPECT_EQ(stop["cause"], row.stopCause);
  const std::vector<std::string> errorLines = OutputLines(json.errors);
  ASSERT_FALSE(errorLines.empty());
  EXPECT_EQ(stop["line"], errorLines.back());
}

INSTANTIATE_TEST_SUITE_P(WindowsPlanJson, WindowsPlanJson, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
