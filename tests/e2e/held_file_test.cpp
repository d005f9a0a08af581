// A data file that another program holds open, as a running game holds its files: a run that
// would rewrite it stops with 70 before it changes it, with a line on standard error that names
// it, and the plan foresees that; a file that the run only reads, or leaves alone, stops nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/background_run.h"
#include "e2e/upgrade_runs.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

const std::string kNew = PatternBytes(48, 70);
const std::string kUsers44 = PatternBytes(3 * 1104, 71);
const std::string kUsers45 = PatternBytes(3 * 1106, 72);
const std::string kUsers47 = PatternBytes(3 * 1112, 73);
const std::string kSpells47 = PatternBytes(3 * 216, 74);
const std::string kHelp = PatternBytes(20, 75);
const std::string kHeldLine =
    "quelbra: users.dat is open in another program; stop the game and run Quelbra again.\n";

// Another program with the file open until it is dropped: a shell with the file on a descriptor,
// or for the Windows build a Windows program that opens it for reading and writing and shares
// both, as a game does.
RunOptions Holding(const std::filesystem::path& file) {
  if (TestingWindowsBuild()) return WindowsHelper("hold-file.exe", {file.string(), "shared"});
  RunOptions options;
  options.binary = "sh";
  options.arguments = {"-c", "exec 3<>\"$0\"; echo held; read line", file.string()};
  return options;
}

bool LinuxCannotTell() {
  if (TestingWindowsBuild()) return false;
  std::ifstream setting("/proc/sys/fs/leases-enable");
  int enabled = 1;
  setting >> enabled;
  return enabled == 0;
}

struct HeldCase {
  const char* name;
  std::vector<Entry> setup;
  const char* held;
  std::vector<std::string> arguments;
  std::string keys;
  int status;
  bool refused;  // the line naming users.dat on standard error
  std::map<std::string, std::string> entriesAfter;
};

void PrintTo(const HeldCase& row, std::ostream* out) { *out << row.name; }

// spells.new comes before users.new: its deletion is done when users.dat is found held, and
// users.new stays, so that the run made again once the game is stopped converts users.dat.
// spells.dat is the new release's file, installed before from the same spells.new: a v4.7a file
// of its own would contradict v4.4a, with no backup of an earlier upgrade here.
const std::vector<Entry> kBeside = {File("spells.new", kSpells47), File("spells.dat", kSpells47),
                                    File("users.new", kNew)};

std::vector<Entry> With(Entry users, std::optional<Entry> more = std::nullopt) {
  std::vector<Entry> setup = kBeside;
  setup.push_back(std::move(users));
  if (more) setup.push_back(std::move(*more));
  return setup;
}

const HeldCase kCases[] = {
    {"FromTheFirstRelease",
     With(File("users.dat", kUsers44)),
     "users.dat",
     {},
     "Y1",
     70,
     true,
     {{"spells.dat", kSpells47}, {"users.dat", kUsers44}, {"users.new", kNew}}},
    {"FromTheSecondRelease",
     With(File("users.dat", kUsers45)),
     "users.dat",
     {},
     "Y2",
     70,
     true,
     {{"spells.dat", kSpells47}, {"users.dat", kUsers45}, {"users.new", kNew}}},
    // A scripted run plays its plan first: it stops before its first change.
    {"ScriptedRun",
     With(File("users.dat", kUsers44)),
     "users.dat",
     {"--yes", "--from=4.4a"},
     "",
     70,
     true,
     {{"spells.dat", kSpells47}, {"spells.new", kSpells47}, {"users.dat", kUsers44}, {"users.new", kNew}}},
    // Changes withheld, the plan looks as the run does and changes nothing.
    {"Plan",
     With(File("users.dat", kUsers44)),
     "users.dat",
     {"--plan", "--from=4.4a"},
     "",
     70,
     true,
     {{"spells.dat", kSpells47}, {"spells.new", kSpells47}, {"users.dat", kUsers44}, {"users.new", kNew}}},
    // What the run does not convert it does not look at: an upgraded file, one of a release
    // that the answer converts nothing of, a file that is no data file.
    {"AlreadyUpgraded",
     With(File("users.dat", kUsers47)),
     "users.dat",
     {},
     "Y1",
     0,
     false,
     {{"spells.dat", kSpells47}, {"users.dat", kUsers47}}},
    {"ReleaseNotConverted",
     With(File("users.dat", kUsers44)),
     "users.dat",
     {},
     "Y3",
     0,
     false,
     {{"spells.dat", kSpells47}, {"users.dat", kUsers44}}},
    // A rerun that puts an interrupted run's conversion in place rewrites the data file's name.
    {"ConversionOfAnInterruptedRunPutInPlace",
     With(File("users.dat", kUsers44), File("users.tmp", Convert(Conversion::UsersV44ToV45, kUsers44))),
     "users.dat",
     {},
     "Y1",
     70,
     true,
     {{"spells.dat", kSpells47},
      {"spells.new", kSpells47},
      {"users.dat", kUsers44},
      {"users.new", kNew},
      {"users.tmp", Convert(Conversion::UsersV44ToV45, kUsers44)}}},
    {"NoDataFile",
     {File("help.new", kNew), File("help.dat", kHelp)},
     "help.dat",
     {},
     "Y1",
     0,
     false,
     {{"help.dat", kHelp}}},
};

class HeldFile : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldFile, StopsARunThatWouldRewriteItBeforeItChangesIt) {
  const HeldCase& row = GetParam();
  if (row.refused && LinuxCannotTell())
    GTEST_SKIP() << "leases are turned off on this machine (fs.leases-enable)";
  TempDir dir;
  dir.Create(row.setup);
  RunOptions options = ThroughPipe(row.keys);
  options.arguments = row.arguments;
  RunResult result;
  {
    const BackgroundRun holder(Holding(dir / row.held), dir.Path(), "held");
    ASSERT_TRUE(holder.Ready());
    result = RunProgram(dir.Path(), options);
  }

  ExpectEndedNormally(result, row.status);
  std::string errors = result.errors;
  std::erase(errors, '\r');
  EXPECT_EQ(errors, row.refused ? kHeldLine : "") << result.Describe();
  if (row.status == 70) {
    EXPECT_NE(result.output.find("Critical error  70 !"), std::string::npos) << result.Describe();
  }
  // Answered by keys, the run shows only its dialogue before the stop, as ever.
  if (row.status == 70 && !row.keys.empty()) {
    std::string output = result.output;
    std::erase(output, '\r');
    EXPECT_EQ(output, PlainText(Join({AcceptedDialogue(row.keys.substr(1)), {CriticalError(70)}})))
        << result.Describe();
  }
  EXPECT_EQ(EntriesByLowerName(dir), row.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A runner who is neither the file's owner nor has CAP_LEASE cannot be told whether another
// program holds it: the run goes on as it did.
TEST(HeldFileOfAnotherOwner, CannotBeToldAndTheRunGoesOn) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine runs as the user who started it";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}) != 0) {
    GTEST_SKIP() << "setpriv cannot take the user nobody here";
  }
  TempDir dir;
  dir.Create({File("users.new", kNew), File("users.dat", kUsers45)});
  // The runner may change the directory; users.dat stays root's.
  ASSERT_EQ(chown(dir.Path().c_str(), 65534, 65534), 0);
  RunOptions options = ThroughPipe("Y2");
  options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  RunResult result;
  {
    const BackgroundRun holder(Holding(dir / "users.dat"), dir.Path(), "held");
    ASSERT_TRUE(holder.Ready());
    result = RunProgram(dir.Path(), options);
  }

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.errors, "") << result.Describe();
  const auto entries = EntriesByLowerName(dir);
  EXPECT_EQ(entries.at("users.bkp"), kUsers45);
  EXPECT_EQ(entries.at("users.dat").size(), 3u * 1112);
}

}  // namespace
}  // namespace quelbra::test
