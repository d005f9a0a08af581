#include "records/record_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ScratchDirectory;
using ::testing::ElementsAre;

using test::ErrorOf;

class RecordFileTest : public ScratchDirectory {
 protected:
  void TearDown() override {
    SetFaultHook(nullptr);
    CloseAllRecordFiles();
    ScratchDirectory::TearDown();
  }
};

TEST_F(RecordFileTest, ReadsPastTheEndAndOfAPartRecordAreZeroFilled) {
  WriteBytes("f.dat", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  RecordFile& file = OpenRecordFile("f.dat", 4);
  Bytes record(4);
  ReadRecord(file, 2, record);
  EXPECT_THAT(record, ElementsAre(5, 6, 7, 8));
  ReadRecord(file, 3, record);
  EXPECT_THAT(record, ElementsAre(9, 10, 0, 0));
  ReadRecord(file, 4, record);
  EXPECT_THAT(record, ElementsAre(0, 0, 0, 0));
  ReadRecord(file, 32767, record);
  EXPECT_THAT(record, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(RecordFileLength(file), 10u);
}

TEST_F(RecordFileTest, RecordNumbersBelowOneRaise63) {
  RecordFile& file = OpenRecordFile("f.dat", 2);
  Bytes record(2);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(file, 0, record); }), ErrorNumber::BadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { WriteRecord(file, 0, record); }), ErrorNumber::BadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(file, -1, record); }), ErrorNumber::BadRecordNumber);
}

TEST_F(RecordFileTest, OpeningAMissingFileCreatesItEmptyAndAWriteBeyondTheEndExtendsIt) {
  RecordFile& file = OpenRecordFile("new.dat", 3);
  EXPECT_EQ(RecordFileLength(file), 0u);
  WriteRecord(file, 3, Bytes{7, 8, 9});
  EXPECT_EQ(RecordFileLength(file), 9u);
  CloseRecordFile(file);
  EXPECT_EQ(ReadBytes("new.dat"), (Bytes{0, 0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST_F(RecordFileTest, ClosingTwiceIsHarmlessAndCloseAllClosesEveryFile) {
  RecordFile& first = OpenRecordFile("a.dat", 1);
  RecordFile& second = OpenRecordFile("b.dat", 1);
  WriteRecord(second, 1, Bytes{42});
  EXPECT_EQ(OpenRecordFileCount(), 2);
  CloseRecordFile(first);
  CloseRecordFile(first);
  EXPECT_EQ(OpenRecordFileCount(), 1);
  CloseAllRecordFiles();
  CloseAllRecordFiles();
  EXPECT_EQ(OpenRecordFileCount(), 0);
  EXPECT_EQ(ReadBytes("b.dat"), Bytes{42});
}

// Reads and writes in any order see exactly what a plain array of records would hold, however
// the blocks in between are filled and flushed.
TEST_F(RecordFileTest, MixedReadsAndWritesAgreeWithAModel) {
  constexpr int kLength = 1106;
  std::mt19937 random(7);
  Bytes model(kLength * 150);
  for (auto& byte : model) byte = static_cast<unsigned char>(random());
  WriteBytes("m.dat", model);
  model.resize(kLength * 400);

  RecordFile& file = OpenRecordFile("m.dat", kLength);
  Bytes record(kLength);
  for (int step = 0; step < 3000; ++step) {
    // Mostly sequential runs, as the frame makes them, with jumps between them.
    const int n = step % 40 == 0 ? static_cast<int>(random() % 400) + 1 : (step % 400) + 1;
    const auto offset = static_cast<std::size_t>(n - 1) * kLength;
    if (random() % 2 == 0) {
      ReadRecord(file, n, record);
      ASSERT_TRUE(std::equal(record.begin(), record.end(), model.begin() + static_cast<long>(offset)))
          << "record " << n;
    } else {
      for (auto& byte : record) byte = static_cast<unsigned char>(random());
      WriteRecord(file, n, record);
      std::copy(record.begin(), record.end(), model.begin() + static_cast<long>(offset));
    }
  }
  const auto length = RecordFileLength(file);
  CloseRecordFile(file);
  const Bytes stored = ReadBytes("m.dat");
  ASSERT_EQ(stored.size(), length);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), model.begin()));
}

TEST_F(RecordFileTest, AReadOnlyFileIsOpenedForReadingOnly) {
  WriteBytes("ro.dat", {1, 2});
  ASSERT_EQ(chmod("ro.dat", 0444), 0);
  RecordFile& file = OpenRecordFile("ro.dat", 2);
  Bytes record(2);
  ReadRecord(file, 1, record);
  EXPECT_THAT(record, ElementsAre(1, 2));
  EXPECT_EQ(ErrorOf([&] { WriteRecord(file, 1, record); }), ErrorNumber::PathFileAccessError);
}

TEST_F(RecordFileTest, NamesAreMatchedWithoutRegardToLetterCase) {
  WriteBytes("SPELLS.DAT", {5});
  RecordFile& file = OpenRecordFile("spells.dat", 1);
  EXPECT_EQ(RecordFileLength(file), 1u);
  CloseRecordFile(file);
  EXPECT_THAT(Names(), ElementsAre("SPELLS.DAT"));
}

TEST_F(RecordFileTest, CreatingNeverOpensWhatExistsNorFollowsALink) {
  WriteBytes("like.bkp", {1});
  ASSERT_EQ(chmod("like.bkp", 0640), 0);
  WriteBytes("taken.dat", {9, 9});
  WriteBytes("elsewhere", {8});
  ASSERT_EQ(symlink("elsewhere", "link.dat"), 0);
  RecordFile& like = OpenRecordFile("like.bkp", 1);

  EXPECT_EQ(ErrorOf([&] { CreateRecordFile("taken.dat", 1, like); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ErrorOf([&] { CreateRecordFile("link.dat", 1, like); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ReadBytes("taken.dat"), (Bytes{9, 9}));
  EXPECT_EQ(ReadBytes("elsewhere"), Bytes{8});

  RecordFile& created = CreateRecordFile("fresh.dat", 1, like);
  CloseRecordFile(created);
  struct stat status {};
  ASSERT_EQ(stat("fresh.dat", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(RecordFileTest, AFailedFlushIsReportedOnceAndNotRetriedOnClose) {
  RecordFile& file = OpenRecordFile("full.dat", 1000);
  static int writes = 0;
  writes = 0;
  SetFaultHook(
      [](SystemCallKind kind) { return kind == SystemCallKind::Write && ++writes == 1 ? ENOSPC : 0; });
  const Bytes record(1000, 0xAB);
  EXPECT_EQ(ErrorOf([&] {
              for (int n = 1; n <= 1000; ++n) WriteRecord(file, n, record);
            }),
            ErrorNumber::DiskFull);
  CloseAllRecordFiles();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

// Some file systems and sandboxes refuse the early write-back; the closing flush alone makes
// the data durable.
TEST_F(RecordFileTest, ARefusedWriteBackHintChangesNothing) {
  for (const int refusal : {ENOSYS, EINVAL, ESPIPE, EOPNOTSUPP, EIO}) {
    SCOPED_TRACE(refusal);
    static int hints;
    static int refusalToGive;
    hints = 0;
    refusalToGive = refusal;
    SetFaultHook([](SystemCallKind kind) {
      if (kind != SystemCallKind::Hint) return 0;
      ++hints;
      return refusalToGive;
    });
    RecordFile& file = OpenRecordFile("big.dat", 1000);
    Bytes record(1000);
    for (int n = 1; n <= 3000; ++n) {
      std::fill(record.begin(), record.end(), static_cast<unsigned char>(n));
      WriteRecord(file, n, record);
    }
    CloseRecordFile(file);
    SetFaultHook(nullptr);
    EXPECT_GE(hints, 2);
    const Bytes written = ReadBytes("big.dat");
    ASSERT_EQ(written.size(), 3'000'000u);
    for (std::size_t n = 0; n < 3000; ++n)
      ASSERT_EQ(written[n * 1000 + 999], static_cast<unsigned char>(n + 1));
    std::filesystem::remove("big.dat");
  }
}

TEST_F(RecordFileTest, AFailedSyncOnCloseReleasesTheFile) {
  RecordFile& file = OpenRecordFile("s.dat", 1);
  WriteRecord(file, 1, Bytes{1});
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::Sync ? EIO : 0; });
  EXPECT_EQ(ErrorOf([&] { CloseRecordFile(file); }), ErrorNumber::DeviceFault);
  CloseAllRecordFiles();
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

}  // namespace
}  // namespace quelbra
