// Failures during the installation end the run through the error trap: one line with the error
// number in colour 15, colour 7 left behind, the error number as exit status.

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace quelbra::test {
namespace {

const std::string kNew = PatternBytes(64, 11);
const std::string kOld = PatternBytes(96, 12);
const std::string kSpells = PatternBytes(2580, 13);  // ten spell records of the v4.4a layout

struct ErrorCase {
  const char* name;
  std::vector<Entry> setup;
  int errorNumber;
  std::map<std::string, std::string> entriesAfter;
};

void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

const ErrorCase kCases[] = {
    // A read-only file may not be deleted.
    {"ReadOnlyNewFileBesideItsCounterpart",
     {ReadOnlyFile("readme.new", kNew), File("readme.dat", kOld)},
     75,
     {{"readme.dat", kOld}, {"readme.new", kNew}}},
    // The existence test sees no file, so the rename runs and finds the name taken.
    {"DirectoryInTheRenameTargetsPlace",
     {File("help.new", kNew), Directory("help.dat")},
     58,
     {{"help.dat", kIsDirectory}, {"help.new", kNew}}},
};

class ErrorTrap : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTrap, ReportsTheNumberAndEnds) {
  const ErrorCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, row.errorNumber);
  EXPECT_EQ(result.screen.lines, Join({AcceptedDialogue("1"), {CriticalError(row.errorNumber)}}))
      << result.Describe();
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(EntriesByLowerName(dir), row.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorTrap, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the binary in a private mount namespace, in a small tmpfs mounted on dir/disk, filled
// from dir/source and then made read-only.
RunOptions OnReadOnlyDisk(const TempDir& dir, std::string binary) {
  std::string disk = (dir / "disk").string();
  std::string source = (dir / "source").string();
  RunOptions options = ThroughPipe("Y1");
  options.binary = std::move(binary);
  options.wrapper = {"unshare", "-m", "sh", "-c",
                     "set -e; mount -t tmpfs -o size=1m quelbra-test '" + disk + "'; cp -a '" + source +
                         "/.' '" + disk + "/'; mount -o remount,ro '" + disk + "'; cd '" + disk +
                         "'; exec \"$0\""};
  return options;
}

TEST(ErrorTrapOnDisk, WriteProtectedDiskGivesPermissionDenied) {
  TempDir dir;
  dir.MakeDirectory("source");
  dir.MakeDirectory("disk");
  dir.Write("source/spells.new", kNew);
  dir.Write("source/spells.dat", kSpells);
  RunResult probe = RunProgram(dir.Path(), OnReadOnlyDisk(dir, "true"));
  if (probe.exitStatus != 0) GTEST_SKIP() << "cannot mount a file system here: " << probe.errors;

  RunResult result = RunProgram(dir.Path(), OnReadOnlyDisk(dir, QUELBRA_BINARY));

  ExpectEndedNormally(result, 70);
  EXPECT_EQ(result.output, PlainText(Join({AcceptedDialogue("1"), {CriticalError(70)}})))
      << result.Describe();
}

}  // namespace
}  // namespace quelbra::test
