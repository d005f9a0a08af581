// Each stop that a plan can meet, as `--plan --json` tells it: the object's stop names its kind,
// number, operation, files and cause, quotes the line that standard error shows, and its status
// is the exit status, that of the text plan and that of the scripted run in the same place.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/background_run.h"
#include "e2e/held_lock.h"
#include "e2e/plan_and_run.h"
#include "e2e/plan_json_check.h"

namespace quelbra::test {
namespace {

// Gives exactly count records of length bytes each, so that a row's data file is whole by
// construction: Records(3, 258, 82) is 774 bytes. Both factors are widened before the
// multiplication, so the product isn't computed in int.
std::string Records(int count, int length, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(length), seed);
}

// Must stay above kStops: both are set up at run time, in the order they stand in this file, and
// the rows read these bytes while they are built.
const std::string kNew = PatternBytes(48, 80);

// What holds the directory or a data file while the plans run.
enum class Holder { None, Lock, UsersDat };

// The rows name their fields with designated initializers, which C++ accepts only in the order of
// declaration here. A field moved in this struct has to move in each row that names it.
struct StopCase {
  const char* name;
  DirectorySetup setup;
  std::string release;
  // Read only where RunAll starts the program itself; a row with special surroundings or a
  // file-size limit goes another way, and neither this nor holder has an effect there.
  std::vector<std::string> more = {};  // after --from, for each run
  Setting setting = {};
  Holder holder = Holder::None;
  // The object's stop.
  std::string kind;
  // Expected three times over: as the exit status of the JSON plan, as that of the text plan and
  // the scripted run, and as the stop's own status in the object.
  int status;
  // Without a value the object must hold a JSON null here, as in the two refusals; the same goes
  // for operation.
  std::optional<int> error;
  std::optional<std::string> operation;
  // Compared as a JSON array, so the order counts: BackupOnlyRefusal expects spells.dat before
  // spells.bkp.
  std::vector<std::string> files;
  std::string cause;
  std::string line;  // of standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

// Sizes are chosen to sit just past an edge. In Refusal, 2579 bytes is one short of ten records of
// 258; in TooManyRecords, 258 * 32768 is one record more than the 32,767 allowed. In DiskFull,
// spells.dat alone takes 51,600 bytes of a 64k disk, which leaves too little for spells.tmp.
const StopCase kStops[] = {
    {.name = "Refusal",
     .setup = {{File("spells.new", kNew), File("spells.dat", PatternBytes(2579, 81))}},
     .release = "4.4a",
     .kind = "refusal",
     .status = 4,
     .error = std::nullopt,
     .operation = std::nullopt,
     .files = {"spells.dat"},
     .cause = "release-contradicted",
     .line = "quelbra: spells.dat is no whole number of records of any release. Nothing was changed: see "
             "quelbra --plan (--force goes on all the same)."},
    {.name = "BackupOnlyRefusal",
     .setup = {{File("spells.new", kNew), File("spells.bkp", Records(3, 258, 82))}},
     .release = "4.4a",
     .kind = "refusal",
     .status = 4,
     .error = std::nullopt,
     .operation = std::nullopt,
     .files = {"spells.dat", "spells.bkp"},
     .cause = "release-contradicted",
     .line = "quelbra: spells.dat is absent, but spells.bkp holds whole records: to put it back, mv "
             "spells.bkp spells.dat and run Quelbra again. Nothing was changed (--force installs the new "
             "file)."},
    {.name = "TooManyRecords",
     .setup = {{File("spells.new", kNew), File("help.new", kNew)}, {}, {{"spells.dat", 258u * 32768}}},
     .release = "4.4a",
     .kind = "record-limit",
     .status = 6,
     .error = 6,
     .operation = std::nullopt,
     .files = {"spells.dat"},
     .cause = "record-limit",
     .line = "quelbra: spells.dat holds more than 32,767 records, more than a data file may hold"},
    {.name = "BackupNameTaken",
     .setup = {{File("rooms.new", kNew), File("rooms.dat", Records(2, 978, 83)), Directory("rooms.bkp")}},
     .release = "4.5a",
     .kind = "names",
     .status = 58,
     .error = 58,
     .operation = "rename",
     .files = {"rooms.dat", "rooms.bkp"},
     .cause = "exists",
     .line = "quelbra: cannot rename rooms.dat to rooms.bkp: a directory has that name"},
    {.name = "TemporaryNameTaken",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 84)),
                File("spells.bkp", PatternBytes(10, 85)), Directory("spells.tmp")}},
     .release = "4.4a",
     .kind = "names",
     .status = 58,
     .error = 58,
     .operation = "create",
     .files = {"spells.tmp"},
     .cause = "exists",
     .line = "quelbra: cannot create spells.tmp: a directory has that name"},
    {.name = "DiskFull",
     .setup = {{File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(200, 258, 86))}},
     .release = "4.4a",
     .setting = {.surroundings = Surroundings::SmallDisk, .diskSize = "64k"},
     .kind = "disk-full",
     .status = 61,
     .error = 61,
     .operation = "write",
     .files = {"spells.tmp"},
     .cause = "disk-full",
     .line = "quelbra: cannot write spells.tmp: No space left on device; free room on the disk (quelbra "
             "--plan says how much), then run Quelbra again"},
    {.name = "NoInodeLeft",
     .setup = {{File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(10, 258, 87)),
                File("users.new", kNew), File("users.dat", Records(3, 1104, 88))}},
     .release = "4.4a",
     .setting = {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 0},
     .kind = "disk-full",
     .status = 67,
     .error = 67,
     .operation = "create",
     .files = {"spells.tmp"},
     .cause = "disk-full",
     .line = "quelbra: cannot create spells.tmp: No space left on device; free an inode or some room on the "
             "disk (delete a file there), then run Quelbra again"},
    {.name = "Lock",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 89))}},
     .release = "4.4a",
     .holder = Holder::Lock,
     .kind = "lock",
     .status = 70,
     .error = 70,
     .operation = std::nullopt,
     .files = {},
     .cause = "locked",
     .line = "quelbra: another run of quelbra is upgrading this directory"},
    {.name = "HeldFile",
     .setup = {{File("spells.new", kNew), File("users.new", kNew), File("users.dat", Records(3, 1104, 90))}},
     .release = "4.4a",
     .holder = Holder::UsersDat,
     .kind = "held-file",
     .status = 70,
     .error = 70,
     .operation = std::nullopt,
     .files = {"users.dat"},
     .cause = "held",
     .line = "quelbra: users.dat is open in another program; stop the game and run Quelbra again."},
    {.name = "ReadOnlyOldBackup",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 91)),
                ReadOnlyFile("spells.bkp", kNew)}},
     .release = "4.4a",
     .kind = "read-only-file",
     .status = 75,
     .error = 75,
     .operation = "delete",
     .files = {"spells.bkp"},
     .cause = "read-only",
     .line = "quelbra: cannot delete spells.bkp: the file is read-only"},
    {.name = "ReadOnlyNewFile",
     .setup = {{File("spells.dat", Records(2, 258, 92)), ReadOnlyFile("spells.new", kNew)}},
     .release = "4.4a",
     .kind = "read-only-file",
     .status = 75,
     .error = 75,
     .operation = "delete",
     .files = {"spells.new"},
     .cause = "read-only",
     .line = "quelbra: cannot delete spells.new: the file is read-only"},
    {.name = "ReadOnlyVolume",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 93))}},
     .release = "4.4a",
     .setting = {.surroundings = Surroundings::ReadOnlyMount},
     .kind = "read-only-volume",
     .status = 70,
     .error = 70,
     .operation = "create",
     .files = {"spells.tmp"},
     .cause = "read-only-volume",
     .line = "quelbra: cannot create spells.tmp: Read-only file system"},
    {.name = "FileSizeLimit",
     .setup = {{File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(200, 258, 94))}},
     .release = "4.4a",
     .setting = {.fileSizeLimit = 4096},
     .kind = "file-size-limit",
     .status = 61,
     .error = 61,
     .operation = "write",
     .files = {"spells.tmp"},
     .cause = "too-large",
     .line = "quelbra: cannot write spells.tmp: File too large; raise the file-size limit (ulimit -f), then "
             "run Quelbra "
             "again"},
    {.name = "DirectoryNotEntered",
     .setup = {{File("spells.new", kNew)}},
     .release = "4.4a",
     .more = {"-C", "missing"},
     .kind = "directory",
     .status = 2,
     .error = std::nullopt,
     .operation = std::nullopt,
     .files = {"missing"},
     .cause = "not-found",
     .line = "quelbra: cannot enter directory 'missing': No such file or directory"},
};

// The three ways one row is run. Where skipped is set the results are only defaults, so a caller
// has to look at it before anything else.
struct Runs {
  std::optional<std::string> skipped = std::nullopt;
  RunResult json = {};
  RunResult text = {};
  RunResult scripted = {};
};

// Special surroundings and limits are left to PlayPlanAndRun; for the other rows the directory is
// built here, held if the row asks for it, and all three runs are made in it one after another.
Runs RunAll(const StopCase& row) {
  Runs runs;
  if (row.setting.surroundings != Surroundings::Plain || row.setting.fileSizeLimit != 0) {
    // A copy takes --json, so that row.setting can serve unchanged for the text plan below.
    Setting json = row.setting;
    json.planArguments = {"--json"};
    PlayedPlanAndRun withJson = PlayPlanAndRun(row.setup, row.release, json);
    if (withJson.skipped) return {.skipped = withJson.skipped};
    // Played a second time from the same setup for the text plan alone; the scripted result comes
    // from the first playing.
    PlayedPlanAndRun asText = PlayPlanAndRun(row.setup, row.release, row.setting);
    if (asText.skipped) return {.skipped = asText.skipped};
    EXPECT_EQ(withJson.afterPlan, withJson.before) << "the plan changed the directory";
    return {.json = withJson.plan, .text = asText.plan, .scripted = withJson.run};
  }
  // Declared before the lock and the holder, and so destroyed after them: the directory outlives
  // whatever holds it.
  TempDir dir;
  Build(dir.Path(), row.setup);
  // Both stay empty unless the row names a holder. Once filled they last until the function
  // returns, and so span all three runs.
  std::optional<HeldLock> lock;
  std::optional<BackgroundRun> holder;
  if (row.holder == Holder::Lock) lock.emplace(dir.Path());
  if (row.holder == Holder::UsersDat) {
    RunOptions holding;
    holding.binary = "sh";
    // The path goes in as the script's $0, so no character in it needs quoting. The redirection
    // 3<> opens the file for reading and writing without truncating it, and read then keeps the
    // shell, and with it the open file, alive.
    holding.arguments = {"-c", "exec 3<>\"$0\"; echo held; read line", (dir / "users.dat").string()};
    holder.emplace(holding, dir.Path(), "held");
    // No plan may start before the file is open, or it would meet no holder and the row would fail
    // for the wrong reason.
    if (!holder->Ready()) return {.skipped = "cannot hold users.dat open"};
  }
  // Taken once the holder is in place, so that a difference found later is the plan's doing.
  const Listing before = Look(dir.Path());
  // The mode comes first, then the release, then the row's own arguments: DirectoryNotEntered runs
  // as --plan --json --from=4.4a -C missing.
  const auto running = [&](std::vector<std::string> arguments) {
    RunOptions options = ThroughPipe("");
    options.arguments = std::move(arguments);
    options.arguments.push_back("--from=" + row.release);
    options.arguments.insert(options.arguments.end(), row.more.begin(), row.more.end());
    return RunProgram(dir.Path(), options);
  };
  // The scripted run has to come last, since it is the one that may change the directory; both
  // plans must see it as it was built.
  runs.json = running({"--plan", "--json"});
  EXPECT_EQ(Look(dir.Path()), before) << "the plan changed the directory";
  runs.text = running({"--plan"});
  runs.scripted = running({"--yes"});
  return runs;
}

// The object's stop is the row's, and quotes the line that standard error shows.
void ExpectTheStop(const RunResult& plan, const StopCase& row, const std::string& line) {
  // The assertions below leave only this function when they fail; the calling test goes on.
  const auto object = PlanObject(plan);
  ASSERT_TRUE(object);
  // The checker gets the raw output, not the parsed object, so it judges the very bytes the
  // program wrote.
  EXPECT_EQ(CheckerFaults(plan.output), "");
  EXPECT_EQ((*object)["status"], plan.exitStatus);
  const nlohmann::json& stop = (*object)["stop"];
  ASSERT_TRUE(stop.is_object()) << plan.output;
  EXPECT_EQ(stop["kind"], row.kind);
  EXPECT_EQ(stop["status"], row.status);
  // Both arms are made JSON values so that a missing number is compared with null. The Lock row,
  // for one, expects 70 here and null for the operation.
  EXPECT_EQ(stop["error"], row.error ? nlohmann::json(*row.error) : nlohmann::json(nullptr));
  EXPECT_EQ(stop["operation"], row.operation ? nlohmann::json(*row.operation) : nlohmann::json(nullptr));
  // An empty list becomes an empty array, not null, as the Lock row needs.
  EXPECT_EQ(stop["files"], nlohmann::json(row.files));
  EXPECT_EQ(stop["cause"], row.cause);
  EXPECT_EQ(stop["line"], line);
}

class PlanJsonStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(PlanJsonStops, TheObjectTellsTheStopAsTheRunMeetsIt) {
  const StopCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's stops are in windows_plan_test";

  const Runs runs = RunAll(row);

  // Must precede the checks, which would otherwise judge empty results.
  if (runs.skipped) GTEST_SKIP() << *runs.skipped;
  ExpectEndedNormally(runs.json, row.status);
  EXPECT_EQ(runs.text.exitStatus, runs.json.exitStatus) << runs.text.Describe();
  EXPECT_EQ(runs.scripted.exitStatus, runs.json.exitStatus) << runs.scripted.Describe();
  EXPECT_EQ(runs.json.errors, runs.text.errors) << "the JSON changed standard error";
  const std::vector<std::string> errorLines = OutputLines(runs.json.errors);
  // A bad command line ends with its hint.
  const std::size_t stopLine = errorLines.size() - (row.status == 2 ? 2 : 1);
  // The index is unsigned: one line of errors with status 2 gives 1 - 2, which wraps to a huge
  // value, and this check then fails before anything is indexed. With two lines it is 0, the line
  // before the hint.
  ASSERT_GT(errorLines.size(), stopLine) << runs.json.Describe();
  EXPECT_EQ(errorLines[stopLine], row.line);
  ExpectTheStop(runs.json, row, errorLines[stopLine]);
}

// The row's name becomes the end of the test's name, so it has to be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Stops, PlanJsonStops, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// Another run takes the lock after the plan has tested it, and the plan then meets a stop of its
// own (a read-only backup): what it read may be that run's doing, so the stop is the lock's, in
// the object as on standard error.
TEST(PlanJsonStop, IsTheLockTakenSinceThePlanLookedOverTheErrorMet) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the lock is taken by flock(1)";
  if (RunCommand({"sh", "-c", "command -v flock >/dev/null"}) != 0) GTEST_SKIP() << "flock is missing";
  TempDir scratch;
  scratch.MakeDirectory("game");
  // The game directory is one level down, so that the holder's pid file can lie beside it and not
  // among the files the plan looks at.
  const auto game = scratch / "game";
  Build(game, {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 95)),
                ReadOnlyFile("spells.bkp", kNew)}});
  const std::string pidFile = (scratch / "holder").string();
  // After the plan's test of the lock, its first two calls, a holder takes the lock and keeps it.
  RunOptions options = ThroughPipe("");
  options.binary = QUELBRA_FAULTY_BINARY;
  options.arguments = {"--plan", "--json", "--from=4.4a"};
  // The shell writes its pid and then becomes sleep, so the pid stays good for the kill below, and
  // the lock lasts as long as sleep does. The loop returns only when a shared lock is refused,
  // that is, once the exclusive one is held. The redirections keep the background holder off the
  // run's output pipes, which it would otherwise hold open for up to 30 seconds.
  options.environment = {"QUELBRA_COMMAND_AT=3", "QUELBRA_COMMAND=flock -x . sh -c 'echo $$ > \"" + pidFile +
                                                     "\"; exec sleep 30' </dev/null >/dev/null 2>&1 & "
                                                     "while flock -n -s . true; do sleep 0.01; done"};

  const RunResult plan = RunProgram(game, options);

  // Stays 0 if the pid file is missing or unreadable. The test for more than 0 matters, as kill
  // with pid 0 signals the caller's whole process group.
  pid_t holder = 0;
  std::ifstream(pidFile) >> holder;
  // Comes before the first assertion, so that a failing test doesn't leave the holder running.
  if (holder > 0) kill(holder, SIGTERM);
  ASSERT_GT(holder, 0) << plan.Describe();
  // The lock's 70, where the same read-only backup gives 75 in the ReadOnlyOldBackup row.
  ExpectEndedNormally(plan, 70);
  // Borrows the expected stop from the table, so kStops has to keep a row of kind "lock": the
  // result is dereferenced directly.
  const StopCase& lock = *std::find_if(std::begin(kStops), std::end(kStops),
                                       [](const StopCase& row) { return row.kind == "lock"; });
  // The whole of standard error is compared, so a line about the read-only backup beside the
  // lock's would fail too.
  EXPECT_EQ(plan.errors, lock.line + "\n");
  ExpectTheStop(plan, lock, lock.line);
}

}  // namespace
}  // namespace quelbra::test
