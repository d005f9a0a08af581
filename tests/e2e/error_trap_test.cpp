// Failures during the installation end the run through the error trap: one line with the error
// number in colour 15, then the reason on standard error, colour 7 left behind, the error number
// as exit status.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/upgrade_runs.h"
#include "support/conversion_oracle.h"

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
  std::string reason;
};

void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

const ErrorCase kCases[] = {
    // A read-only file may not be deleted.
    {"ReadOnlyNewFileBesideItsCounterpart",
     {ReadOnlyFile("readme.new", kNew), File("readme.dat", kOld)},
     75,
     {{"readme.dat", kOld}, {"readme.new", kNew}},
     "cannot delete readme.new: the file is read-only"},
    // The existence test sees no file, so the rename runs and finds the name taken.
    {"DirectoryInTheRenameTargetsPlace",
     {File("help.new", kNew), Directory("help.dat")},
     58,
     {{"help.dat", kIsDirectory}, {"help.new", kNew}},
     "cannot rename help.new to help.dat: a directory has that name"},
};

class ErrorTrap : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTrap, ReportsTheNumberAndEnds) {
  const ErrorCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, row.errorNumber);
  EXPECT_EQ(result.screen.lines,
            Join({AcceptedDialogue("1"), {CriticalError(row.errorNumber), StopReason(row.reason)}}))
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
  EXPECT_EQ(result.errors, "quelbra: cannot create spells.tmp: Read-only file system\n");
}

// A failure of the system, met through the fault-test build at the first call of a kind, is
// reported with the operation, its files and the system's own words; once a data file's first
// change is made, with what to do next.
struct FailedCallCase {
  const char* name;
  char kind;  // the letter of the call in the test build's report
  int error;
  int errorNumber;
  std::string reason;
};

void PrintTo(const FailedCallCase& row, std::ostream* out) { *out << row.name; }

const FailedCallCase kFailedCalls[] = {
    {"RenameOfAFileGone", 'n', ENOENT, 53, "cannot rename help.new to help.dat: No such file or directory"},
    {"RenameRefusedOtherwise", 'n', EXDEV, 5,
     "cannot rename help.new to help.dat: Invalid cross-device link"},
    {"WriteFault", 'w', EIO, 25,
     "cannot write spells.tmp: Input/output error; run Quelbra again, which finishes the upgrade of "
     "spells.dat begun in spells.tmp"},
    {"FlushWithoutMedium", 's', ENOMEDIUM, 71, "cannot flush the directory to the disk: No medium found"},
    {"UnreadableDirectory", 'd', EIO, 57, "cannot read the directory: Input/output error"},
    {"ReadOfTheDataFile", 'r', EMEDIUMTYPE, 72,
     "cannot read spells.dat: Wrong medium type; run Quelbra again, which finishes the upgrade of spells.dat "
     "begun in spells.tmp"},
    // Nothing of the file was changed yet: the reason is what to mend.
    {"NoHandleToCreateWith", 'a', EMFILE, 67, "cannot create spells.tmp: Too many open files"},
    {"DiskGoneAtTheDirectorysFlush", 'o', ENXIO, 68,
     "cannot open the directory to flush it: No such device or address"},
};

class FailedCall : public ::testing::TestWithParam<FailedCallCase> {};

TEST_P(FailedCall, SaysWhichOperationFailedAndWhy) {
  const FailedCallCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << "the fault-test build is a Linux program";
  TempDir dir, reports;
  dir.Create({File("help.new", kNew), File("spells.new", kNew), File("spells.dat", kSpells)});
  const auto runFailing = [&](long failAt) {
    TempDir copy;
    for (const std::string& name : dir.Names()) copy.Write(name, dir.Read(name));
    RunOptions options = ThroughPipe("");
    options.arguments = {"--yes", "--from=4.4a"};
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = FailingCall(failAt, row.error, reports / "report");
    return RunProgram(copy.Path(), options);
  };
  ASSERT_EQ(runFailing(0).exitStatus, 0);
  const std::string kinds = ReadReport(reports / "report").kinds;
  const auto first = kinds.find(row.kind);
  ASSERT_NE(first, std::string::npos) << kinds;

  const RunResult result = runFailing(static_cast<long>(first) + 1);

  ExpectEndedNormally(result, row.errorNumber);
  EXPECT_TRUE(result.output.ends_with(PlainText({CriticalError(row.errorNumber)}))) << result.Describe();
  EXPECT_EQ(result.errors, "quelbra: " + row.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCall, ::testing::ValuesIn(kFailedCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop right after a complete replace, at its flush of the directory: the advice names what is
// on the disk (no temporary file is left), and the .new that tells the rerun to finish is there.
TEST(FailedCall, AfterACompleteReplaceAdvisesFromTheFilesOnTheDisk) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the fault-test build is a Linux program";
  TempDir dir, reports;
  dir.Create({File("spells.new", kNew), File("spells.dat", kSpells)});
  const auto runFailing = [&](long failAt) {
    RunOptions options = ThroughPipe("Y1");
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = FailingCall(failAt, EIO, reports / "report");
    return RunProgram(dir.Path(), options);
  };
  {
    TempDir copy;
    for (const std::string& name : dir.Names()) copy.Write(name, dir.Read(name));
    RunOptions options = ThroughPipe("Y1");
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = FailingCall(0, EIO, reports / "report");
    ASSERT_EQ(RunProgram(copy.Path(), options).exitStatus, 0);
  }
  const std::string kinds = ReadReport(reports / "report").kinds;
  // The .new goes right after the replace, whose last call is its flush of the directory.
  const auto newFileDeleted = kinds.rfind('x');
  ASSERT_NE(newFileDeleted, std::string::npos) << kinds;
  const auto replaceFlushed = kinds.rfind('s', newFileDeleted);
  ASSERT_NE(replaceFlushed, std::string::npos) << kinds;

  const RunResult result = runFailing(static_cast<long>(replaceFlushed) + 1);

  ExpectEndedNormally(result, 25);
  EXPECT_EQ(result.errors,
            "quelbra: cannot flush the directory to the disk: Input/output error; run Quelbra again\n");
  EXPECT_EQ(EntriesByLowerName(dir),
            (std::map<std::string, std::string>{{"spells.bkp", kSpells},
                                                {"spells.dat", Convert(Conversion::Spells, kSpells)},
                                                {"spells.new", kNew}}));
  const RunResult rerun = RunProgram(dir.Path(), ThroughPipe("Y1"));
  ExpectEndedNormally(rerun, 0);
  EXPECT_NE(rerun.output.find("Spells.dat file already upgraded from v4.4a to v4.7a."), std::string::npos)
      << rerun.Describe();
  EXPECT_EQ(EntriesByLowerName(dir),
            (std::map<std::string, std::string>{{"spells.bkp", kSpells},
                                                {"spells.dat", Convert(Conversion::Spells, kSpells)}}));
}

// A disk that goes on failing: from a failed call on, every write, flush and close fails too.
// The trap gives the record files up without writing or flushing anything more, so the first
// error's line and status stand, and a rerun without the .new file ends as one uninterrupted
// run. The call is the n-th of its kind after the temporary file's creation.
struct LastingFaultCase {
  const char* name;
  const char* stem;
  const char* stepResult;  // the file of an uninterrupted run that holds the step's result
  char kind;
  int nth;
  int error;
  int errorNumber;
  std::string reason;
};

void PrintTo(const LastingFaultCase& row, std::ostream* out) { *out << row.name; }

const LastingFaultCase kLastingFaults[] = {
    // The second block read of 2,000 spells: the converted records of the first are still
    // buffered.
    {"SecondReadOfTheDataFile", "spells", "spells.dat", 'r', 2, EIO, 57,
     "cannot read spells.dat: Input/output error; run Quelbra again, which finishes the upgrade of "
     "spells.dat begun in spells.tmp"},
    // The fourth block read of the users, with blocks of the conversion written before it.
    {"ReadAfterBlocksWereWritten", "users", "users.bkp", 'r', 4, EIO, 57,
     "cannot read users.dat: Input/output error; run Quelbra again, which finishes the upgrade of "
     "users.dat begun in users.tmp"},
    // A full disk: the source is still open, the block that failed is given up.
    {"WriteOfABlock", "users", "users.bkp", 'w', 2, ENOSPC, 61,
     "cannot write users.tmp: No space left on device; free room on the disk (quelbra --plan says how much), "
     "then run Quelbra again, which finishes the upgrade "
     "of users.dat begun in users.tmp"},
};

class LastingFault : public ::testing::TestWithParam<LastingFaultCase> {};

TEST_P(LastingFault, TheTrapWritesNothingMoreAndReportsTheFirstError) {
  const LastingFaultCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << "the fault-test build is a Linux program";
  ScratchDir scratch;
  GenerateGameDirectory(scratch / "game", 2000);
  const std::string stem = row.stem;
  const auto copyOfTheFile = [&](const std::string& name) {
    const auto directory = scratch / name;
    std::filesystem::create_directory(directory);
    for (const std::string extension : {".dat", ".new"}) {
      std::filesystem::copy_file(scratch / "game" / (stem + extension), directory / (stem + extension));
    }
    return directory;
  };
  const auto bytesOf = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::string original = bytesOf(scratch / "game" / (stem + ".dat"));
  const auto run = [&](const std::filesystem::path& directory, std::vector<std::string> environment) {
    RunOptions options = ThroughPipe("");
    options.arguments = {"--yes", "--from=4.4a"};
    options.binary = QUELBRA_FAULTY_BINARY;
    environment.push_back("QUELBRA_CALL_REPORT=" + (scratch / "report").string());
    options.environment = std::move(environment);
    return RunProgram(directory, options);
  };
  const auto whole = copyOfTheFile("whole");
  ASSERT_EQ(run(whole, {}).exitStatus, 0);
  const std::string kinds = ReadReport(scratch / "report").kinds;
  std::size_t at = kinds.find('a');
  for (int n = 0; n < row.nth && at != std::string::npos; ++n) at = kinds.find(row.kind, at + 1);
  ASSERT_NE(at, std::string::npos) << kinds;
  const auto failing = copyOfTheFile("failing");

  const RunResult result =
      run(failing, {"QUELBRA_FAIL_AT=" + std::to_string(at + 1),
                    "QUELBRA_FAIL_ERRNO=" + std::to_string(row.error), "QUELBRA_FAIL_KINDS=wsc"});

  ExpectEndedNormally(result, row.errorNumber);
  EXPECT_TRUE(result.output.ends_with(PlainText({CriticalError(row.errorNumber)}))) << result.Describe();
  EXPECT_EQ(result.errors, "quelbra: " + row.reason + "\n");
  const CallReport report = ReadReport(scratch / "report");
  EXPECT_EQ(report.kinds.substr(at + 1).find_first_of("ws"), std::string::npos)
      << "written or flushed after the failure: " << CallInContext(report, at);
  EXPECT_EQ(report.open, "") << "a file left open";
  EXPECT_EQ(bytesOf(failing / (stem + ".dat")), original);
  ASSERT_TRUE(std::filesystem::exists(failing / (stem + ".tmp")));
  EXPECT_TRUE(bytesOf(whole / row.stepResult).starts_with(bytesOf(failing / (stem + ".tmp"))))
      << "the temporary file is no part of the conversion";

  const RunResult rerun = RunProgram(failing, ThroughPipe("Y1"));
  EXPECT_EQ(rerun.exitStatus, 0) << rerun.Describe();
  EXPECT_EQ(ReadDirectory(failing), ReadDirectory(whole)) << rerun.Describe();
}

INSTANTIATE_TEST_SUITE_P(Faults, LastingFault, ::testing::ValuesIn(kLastingFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// An allocation that fails ends the run as any failure does, but with status 255, as no error
// number means it: the first allocation after the first call of a kind (the first letter of a
// run of calls) fails. The keys are typed only where the failing run asks for them: typed into a
// run that has already given the terminal back, they would be echoed.
struct FailedAllocationCase {
  const char* name;
  const char* calls;
  Lines shownBefore;
  const char* keys;
  // From the call after it on, every write, flush and close fails too: the trap's clean-up
  // fails, and adds nothing.
  bool diskFailsFromThen = false;
};

void PrintTo(const FailedAllocationCase& row, std::ostream* out) { *out << row.name; }

const FailedAllocationCase kFailedAllocations[] = {
    {"WhileTheDirectoryIsListed", "d", Banner(), ""},
    // The temporary file's creation, which its writing follows: the first allocation after its
    // first write may come only once the replace is done.
    {"WhileTheTemporaryFileIsWritten", "a", AcceptedDialogue("1"), "Y1"},
    {"WithTheDiskFailingFromThen", "a", AcceptedDialogue("1"), "Y1", true},
    // The data file's opening, which the open-file table takes in.
    {"WhileTheDataFileIsOpened", "ottta", AcceptedDialogue("1"), "Y1"},
};

class OutOfMemory : public ::testing::TestWithParam<FailedAllocationCase> {};

TEST_P(OutOfMemory, EndsTheRunAsAnyFailureWithStatus255) {
  const FailedAllocationCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << "the fault-test build is a Linux program";
  TempDir reports;
  const auto runFailing = [&](long failAt, TempDir& copy) {
    copy.Create({File("spells.new", kNew), File("spells.dat", kSpells)});
    RunOptions options = OnTerminal(failAt == 0 ? "Y1" : row.keys);
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment = {"QUELBRA_FAIL_ALLOCATION_AT=" + std::to_string(failAt),
                           "QUELBRA_CALL_REPORT=" + (reports / "report").string()};
    if (row.diskFailsFromThen && failAt != 0) {
      options.environment.push_back("QUELBRA_FAIL_AT=" + std::to_string(failAt + 1));
      options.environment.push_back("QUELBRA_FAIL_KINDS=wsc");
    }
    return RunProgram(copy.Path(), options);
  };
  TempDir whole;
  ASSERT_EQ(runFailing(0, whole).exitStatus, 0);
  const auto first = ReadReport(reports / "report").kinds.find(row.calls);
  ASSERT_NE(first, std::string::npos);
  TempDir dir;

  const RunResult result = runFailing(static_cast<long>(first) + 1, dir);

  ExpectEndedNormally(result, 255);
  EXPECT_EQ(result.screen.lines, Join({row.shownBefore, {StopReason("out of memory")}})) << result.Describe();
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(ReadReport(reports / "report").open, "") << "a file left open";
  EXPECT_EQ(dir.Read("spells.dat"), kSpells);
}

INSTANTIATE_TEST_SUITE_P(Allocations, OutOfMemory, ::testing::ValuesIn(kFailedAllocations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
