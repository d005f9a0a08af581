// The Windows build, run under wine through pipes (QUELBRA_TEST_BINARY names its quelbra.exe,
// QUELBRA_TEST_WRAPPER the wine command): its lines, files, error numbers and exit statuses are
// those of the Linux build. Skipped unless the Windows build is under test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "e2e/background_run.h"
#include "e2e/upgrade_runs.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  }
};

const std::string kOld = PatternBytes(96, 21);
const std::string kNew = PatternBytes(64, 22);

// Beside the generated game: a new file to install under an upper-case name, one to delete
// beside a counterpart that is none of the six, and a hidden one that counts as none.
void AddMixedEntries(const TempDir& dir) {
  dir.Create({File("EXTRA.NEW", kNew), File("readme.new", kNew), File("readme.dat", kOld),
              File(".hidden.new", kNew)});
}

class ReleaseChoice : public WindowsBuild, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReleaseChoice, LeavesTheLinesAndFilesOfTheLinuxBuild) {
  TempDir linux, windows;
  GenerateGameDirectory(linux.Path(), 6, 4);
  GenerateGameDirectory(windows.Path(), 6, 4);
  AddMixedEntries(linux);
  AddMixedEntries(windows);
  RunOptions onLinux = ThroughPipe("Y" + GetParam());
  onLinux.binary = QUELBRA_BINARY;
  onLinux.wrapper.clear();
  onLinux.crLineEnds = false;

  const RunResult expected = RunProgram(linux.Path(), onLinux);
  const RunResult result = RunProgram(windows.Path(), ThroughPipe("Y" + GetParam()));

  ExpectEndedNormally(expected, 0);
  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.output, expected.output);
  EXPECT_EQ(windows.Names(), linux.Names());
  EXPECT_EQ(EntriesByLowerName(windows), EntriesByLowerName(linux));
}

INSTANTIATE_TEST_SUITE_P(Keys, ReleaseChoice, ::testing::Values("1", "2", "3", "4"),
                         [](const auto& info) { return "Release" + info.param; });

TEST_F(WindowsBuild, AWholeUpgradeGivesTheOraclesFilesByteForByte) {
  TempDir dir;
  const GameDirectory before = GenerateGameDirectory(dir.Path(), 9, 14);

  const RunResult result = RunProgram(dir.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(result, 0);
  const auto after = EntriesByLowerName(dir);
  const auto texts = result.screen.Texts();
  for (const DataFileUpgrade& file : before.dataFiles) {
    const int last = file.LastStage();
    EXPECT_EQ(after.at(file.stem + ".dat"), file.stages[last]) << file.stem;
    EXPECT_EQ(after.at(file.stem + ".bkp"), file.stages[last - 1]) << file.stem;
    EXPECT_EQ(after.count(file.stem + ".new"), 0u) << file.stem;
    for (const std::string& message : file.messages) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), message), 1) << message;
    }
  }
}

TEST_F(WindowsBuild, UsersFromV44aTakeBothStepsInOneDispatch) {
  TempDir dir;
  const std::string users = PatternBytes(7 * 1104, 23);
  dir.Create({File("users.dat", users), File("users.new", kNew), File("Users.old.new", kNew)});

  const RunResult result = RunProgram(dir.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(result, 0);
  const std::string v45 = Convert(Conversion::UsersV44ToV45, users);
  const auto texts = result.screen.Texts();
  const Lines dialogue = AcceptedDialogue("1");
  ASSERT_EQ(texts.size(), dialogue.size() + 4) << result.Describe();
  EXPECT_EQ(texts[dialogue.size()], "Users.dat file upgraded from v4.4a to v4.5a.");
  EXPECT_EQ(texts[dialogue.size() + 1], "Users.dat file upgraded from v4.5a to v4.7a.");
  EXPECT_EQ(EntriesByLowerName(dir),
            (std::map<std::string, std::string>{{"users.bkp", v45},
                                                {"users.dat", Convert(Conversion::UsersV45ToV47, v45)}}));
}

struct TrapCase {
  const char* name;
  std::vector<Entry> setup;
  int errorNumber;
  std::map<std::string, std::string> entriesAfter;
};

void PrintTo(const TrapCase& row, std::ostream* out) { *out << row.name; }

const std::string kSpells = PatternBytes(2580, 24);

const TrapCase kTrapCases[] = {
    {"ReadOnlyNewFileBesideItsCounterpart",
     {ReadOnlyFile("readme.new", kNew), File("readme.dat", kOld)},
     75,
     {{"readme.dat", kOld}, {"readme.new", kNew}}},
    {"ReadOnlyBackup",
     {File("spells.new", kNew), File("spells.dat", kSpells), ReadOnlyFile("spells.bkp", kOld)},
     75,
     {{"spells.dat", kSpells}, {"spells.bkp", kOld}, {"spells.new", kNew}}},
};

class WindowsTrap : public WindowsBuild, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(WindowsTrap, EndsWithTheLinuxBuildsLineAndStatus) {
  const TrapCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  const RunResult result = RunProgram(dir.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(result, row.errorNumber);
  EXPECT_EQ(result.screen.Texts(), Texts(Join({AcceptedDialogue("1"), {CriticalError(row.errorNumber)}})))
      << result.Describe();
  EXPECT_EQ(EntriesByLowerName(dir), row.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Failures, WindowsTrap, ::testing::ValuesIn(kTrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsBuild, AFileThatAnotherProgramHoldsEndsTheRunWithPermissionDenied) {
  TempDir dir;
  const std::string users = PatternBytes(3 * 1104, 25);
  dir.Create({File("users.dat", users), File("users.new", kNew)});
  RunResult result;
  {
    // Holds the file open without sharing until it is dropped.
    const BackgroundRun holder(WindowsHelper("hold-file.exe", {(dir / "users.dat").string()}), dir.Path(),
                               "held");
    ASSERT_TRUE(holder.Ready());
    result = RunProgram(dir.Path(), ThroughPipe("Y1"));
  }

  ExpectEndedNormally(result, 70);
  EXPECT_EQ(result.screen.Texts(), Texts(Join({AcceptedDialogue("1"), {CriticalError(70)}})))
      << result.Describe();
  // The data file was found held before the shipped file went.
  EXPECT_EQ(EntriesByLowerName(dir),
            (std::map<std::string, std::string>{{"users.dat", users}, {"users.new", kNew}}));
}

// Wine lists a FIFO or a device of the Linux side as a file, which the run opens only to find
// that it is no file on a disk (on Windows a link or any other reparse point is refused the same
// way, which wine cannot make): the run stops as the Linux build stops on such an open, reads
// nothing from it and leaves it in place.
TEST_F(WindowsBuild, ADataFilesNameHoldingNoFileOnADiskStopsTheRunWithAccessError) {
  struct SpecialCase {
    const char* name;
    mode_t type;
  };
  for (const auto& [name, type] : {SpecialCase{"Fifo", S_IFIFO}, SpecialCase{"CharacterDevice", S_IFCHR}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.Create({File("spells.new", kNew)});
    const auto data = dir / "spells.dat";
    ASSERT_EQ(mknod(data.c_str(), type | 0644, type == S_IFCHR ? makedev(1, 3) : 0), 0) << name;

    const RunResult result = RunProgram(dir.Path(), ThroughPipe("Y1"));

    ExpectEndedNormally(result, 75);
    EXPECT_EQ(result.screen.Texts(), Texts(Join({AcceptedDialogue("1"), {CriticalError(75)}})))
        << result.Describe();
    // Nothing of the file was changed, its .new included: the reason is what to mend.
    EXPECT_EQ(result.errors, "quelbra: cannot open spells.dat: not a regular file\n");
    EXPECT_TRUE(dir.IsFile("spells.new"));
    struct stat status {};
    ASSERT_EQ(lstat(data.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, type);
  }
}

}  // namespace
}  // namespace quelbra::test
