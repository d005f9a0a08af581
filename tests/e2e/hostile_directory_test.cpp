// Directories that a careless or hostile hand prepared (e2e/hostile_directories.h): each has one
// clear outcome, and none hangs, crashes or loses data.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/hostile_directories.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;
using namespace hostile;

class HostileDirectory : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDirectory, HasOneClearOutcome) {
  const HostileCase& row = GetParam();
  TempDir dir;
  row.setup(dir.Path());

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, row.exitStatus);
  ExpectLines(result.screen, AcceptedDialogue("1"), row.fileLines,
              row.exitStatus == 0 ? Closing() : Lines{CriticalError(row.exitStatus), StopReason(row.reason)});
  ExpectTidyTerminalEnd(result);
  // Nothing from a name reaches the terminal as a control byte: the line ends are the only ones.
  for (const char control : std::string("\x07\x08\x09\x0b\x0c\x7f")) {
    EXPECT_EQ(result.output.find(control), std::string::npos) << result.Describe();
  }
  EXPECT_EQ(result.output.find("\x1b]"), std::string::npos) << result.Describe();
  EXPECT_EQ(result.output.find("\x1b[2J"), std::string::npos) << result.Describe();
  EXPECT_EQ(ReadDirectory(dir.Path()), row.after);
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileDirectory, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(ReadOnly, HostileDirectory, ::testing::Values(ReadOnlyUsersFile()),
                         [](const auto& info) { return std::string(info.param.name); });

// Data files one byte short of, equal to and one byte over a whole number of records: only the
// whole one is converted; the others stay as they are, silently, their .new files gone.
class RecordMultiples : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordMultiples, OnlyWholeRecordsAreConverted) {
  const LengthCase& row = GetParam();
  const std::string found = DataFileOf(row);
  TempDir dir;
  PutLengthCase(dir.Path(), row);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectTidyTerminalEnd(result);
  if (row.byteOver != 0) {
    ExpectLines(result.screen, AcceptedDialogue("1"), {}, Closing());
    EXPECT_EQ(ReadDirectory(dir.Path()), (Snapshot{{row.stem + ".dat", RegularFile(found)}}));
    return;
  }
  const DataFileUpgrade upgrade = UpgradeFromV44a(row.stem, found);
  Lines messages;
  for (const std::string& message : upgrade.messages) messages.push_back(Upgraded(message));
  ExpectLines(result.screen, AcceptedDialogue("1"), messages, Closing());
  const auto last = static_cast<std::size_t>(upgrade.LastStage());
  EXPECT_EQ(ReadDirectory(dir.Path()),
            (Snapshot{{row.stem + ".dat", RegularFile(upgrade.stages[last])},
                      {row.stem + ".bkp", RegularFile(upgrade.stages[last - 1])}}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordMultiples, ::testing::ValuesIn(LengthCases()),
                         [](const auto& info) { return NameOf(info.param); });

TEST(HostileDataFiles, EmptyDataFilesAreConvertedToEmptyFiles) {
  TempDir dir;
  Lines messages;
  Snapshot after;
  PutEmptyDataFiles(dir.Path());
  for (const std::string& stem : DataFileStems()) {
    for (const std::string& message : UpgradeFromV44a(stem, "").messages)
      messages.push_back(Upgraded(message));
    after[stem + ".dat"] = RegularFile("");
    after[stem + ".bkp"] = RegularFile("");
  }

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue("1"), messages, Closing());
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(ReadDirectory(dir.Path()), after);
}

// Cut to 32 bits, the length of the oversized users file would be no whole number of records and
// the file would be left alone. The length passes the size test, which stops the run with overflow
// before anything is changed.
TEST(HostileDataFiles, UserFileOverFourGibibytesOverflowsTheRecordCount) {
  constexpr off_t kLength = kOversizedLength;
  const std::string& head = kOversizedHead;
  const std::string& tail = kOversizedTail;
  TempDir dir;
  PutOversizedUsersFile(dir.Path());
  struct stat before {};
  ASSERT_EQ(stat((dir / "users.dat").c_str(), &before), 0);
  ASSERT_EQ(before.st_size, kLength);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 6);
  ExpectLines(result.screen, AcceptedDialogue("1"), {},
              {CriticalError(6),
               StopReason("users.dat holds more than 32,767 records, more than a data file may hold")});
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"users.dat", "users.new"}));
  // The data file is the very file it was, whole.
  struct stat after {};
  ASSERT_EQ(stat((dir / "users.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, kLength);
  const int descriptor = open((dir / "users.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  std::string readHead(head.size(), '\0'), readTail(tail.size(), '\0');
  EXPECT_EQ(pread(descriptor, readHead.data(), readHead.size(), 0), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(pread(descriptor, readTail.data(), readTail.size(), kLength - static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(descriptor);
  EXPECT_EQ(readHead, head);
  EXPECT_EQ(readTail, tail);
}

}  // namespace
}  // namespace quelbra::test
