// The fault seam of the Windows build (QUELBRA_TEST_FAULTY_BINARY, run under the wrapper as the
// Windows build is): one failure of each kind of call in a v4.4a upgrade, each with a Windows
// error, ends in the trap with the number that the error maps to, loses nothing and leaves no
// file of the game open. Skipped unless the Windows build is under test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

// Windows error codes, as the system defines them.
constexpr int kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kCrc = 23, kSharingViolation = 32,
              kLockViolation = 33, kHandleDiskFull = 39, kBadNetPath = 53, kFileExists = 80,
              kInvalidParameter = 87, kDiskFull = 112, kAlreadyExists = 183, kNotReady = 21, kWriteFault = 29,
              kIoDevice = 1117, kUnrecognizedMedia = 1785;

struct FaultCase {
  const char* name;
  // The failed call: the first of kind `letter` at or after the first `anchor` in the calls of
  // an undisturbed run (letters as the test build reports them).
  const char* anchor;
  char letter;
  int error;
  int number;
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

// In the Windows build the directory is read once at the start (d d d ..., the last read ending
// the listing); a size test reads the directory as it was read and makes no call; the data file
// is judged, its identity read (t t), a conversion looks whether another program holds the data
// file (p p), then opens its files o t t t t a t r... (the source opened, its type and attributes,
// as only a file on a disk is opened, its identity, its attributes again for the new file created
// like it, the source's length, reads) and ends with w s c (write, flush, close) before the
// renames that put the new file in place.
const FaultCase kCases[] = {
    {"DirectoryReadNotReady", "", 'd', kNotReady, 71},
    {"DirectoryReadOfAnUnknownUnit", "", 'd', kBadNetPath, 68},
    {"DirectoryReadRefused", "dtt", 'd', kAccessDenied, 57},
    {"RenameTargetTaken", "", 'n', kAlreadyExists, 58},
    {"RenameOtherFailure", "", 'n', kInvalidParameter, 5},
    {"RenameOfAVanishedDataFile", "wsc", 'n', kFileNotFound, 53},
    {"RemoveRefused", "", 'x', kAccessDenied, 75},
    {"RemoveOfAVanishedFile", "", 'x', kPathNotFound, 53},
    {"OpenOfAFileHeldByAnother", "ppo", 'o', kSharingViolation, 70},
    {"OpenOfTheBackupFailsOtherwise", "ottttatr", 'o', kInvalidParameter, 75},
    {"TypeOfAnOpenedFileOnAFailingDevice", "ppo", 't', kIoDevice, 57},
    {"AttributesOfAnOpenedFileRefused", "ppot", 't', kAccessDenied, 75},
    {"CreateWithoutRoom", "", 'a', kDiskFull, 67},
    {"CreateOverAnExistingFile", "", 'a', kFileExists, 58},
    {"LengthOfAnUnknownMedium", "ppotttta", 't', kUnrecognizedMedia, 72},
    {"ReadFailsItsCheck", "", 'r', kCrc, 57},
    {"WriteOnAFullDisk", "", 'w', kHandleDiskFull, 61},
    {"WriteFault", "", 'w', kWriteFault, 25},
    {"FlushOnAFailingDevice", "", 's', kIoDevice, 25},
    {"CloseOfAWrittenFileOnAFullDisk", "sc", 'c', kDiskFull, 61},
    {"CloseOfALockedFile", "", 'c', kLockViolation, 70},
};

class WindowsFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    if (!TestingWindowsBuild()) return;
    source_ = new ScratchDir;
    game_ = new GameDirectory(GenerateGameDirectory(source_->Path() / "game", 4, 6));
    undisturbed_ = new CallReport(Run(0, 0).report);
  }
  static void TearDownTestSuite() {
    delete undisturbed_;
    delete game_;
    delete source_;
  }
  void SetUp() override {
    if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  }

  struct Outcome {
    RunResult result;
    CallReport report;
    bool nothingLost = false;
  };

  static Outcome Run(std::size_t failAt, int error) {
    ScratchDir run;
    std::filesystem::create_directory(run / "game");
    game_->WriteTo(run / "game");
    RunOptions options = Running(EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", ""));
    options.keys = "Y1";
    options.environment = FailingCall(static_cast<long>(failAt), error, run / "report");
    Outcome outcome;
    outcome.result = RunProgram(run / "game", options);
    outcome.report = ReadReport(run / "report");
    ExpectNothingLost(*game_, run / "game", OutputLines(outcome.result.output));
    return outcome;
  }

  static ScratchDir* source_;
  static GameDirectory* game_;
  static CallReport* undisturbed_;
};

ScratchDir* WindowsFaults::source_ = nullptr;
GameDirectory* WindowsFaults::game_ = nullptr;
CallReport* WindowsFaults::undisturbed_ = nullptr;

TEST_P(WindowsFaults, EndInTheTrapWithTheMappedNumber) {
  const FaultCase& row = GetParam();
  const std::string& kinds = undisturbed_->kinds;
  ASSERT_FALSE(kinds.empty()) << "the undisturbed run gave no report";
  const auto anchor = kinds.find(row.anchor);
  ASSERT_NE(anchor, std::string::npos) << row.anchor << " in " << kinds;
  const auto index = kinds.find(row.letter, anchor);
  ASSERT_NE(index, std::string::npos) << row.letter << " after " << row.anchor << " in " << kinds;

  const Outcome outcome = Run(index + 1, row.error);

  ExpectEndedNormally(outcome.result, row.number);
  EXPECT_EQ(outcome.report.failed, row.letter);
  const auto texts = outcome.result.screen.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), CriticalError(row.number).Text()) << outcome.result.Describe();
  EXPECT_EQ(outcome.report.open, "") << "files left open";
}

INSTANTIATE_TEST_SUITE_P(Calls, WindowsFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
