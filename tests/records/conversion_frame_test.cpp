#include "records/conversion_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <numeric>
#include <ostream>
#include <vector>

#include "platform/run_time_error.h"
#include "records/data_file.h"
#include "records/record_count.h"
#include "records/record_file.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::ElementsAre;

// The test's own step: new record (4 bytes) = old bytes 0 and 1, then old byte 0 + 1, and one
// marker byte at a position that depends on the record, so an unassigned byte left over from
// an earlier record shows.
struct TwoBytes {
  std::array<unsigned char, 2> bytes;
};
struct FourBytes {
  std::array<unsigned char, 4> bytes;
};

void TestStep(const TwoBytes& oldRecord, FourBytes& newRecord) {
  newRecord.bytes[0] = oldRecord.bytes[0];
  newRecord.bytes[1] = oldRecord.bytes[1];
  newRecord.bytes[2 + oldRecord.bytes[0] % 2] = static_cast<unsigned char>(oldRecord.bytes[0] + 1);
}

constexpr std::array kTestSteps = {StepOf<TestStep>("v1", "v2")};
const DataFile kTestFile{"data.dat", "data.bkp", "data.tmp", "data.new", kTestSteps};

Bytes Sequence(std::size_t size, unsigned char first = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

class ConversionFrameTest : public test::ScratchDirectory {
 protected:
  void TearDown() override {
    CloseAllRecordFiles();
    ScratchDirectory::TearDown();
  }
  void Convert() { static_cast<void>(ConversionFrame(directory, kTestFile, 0)); }
};

TEST_F(ConversionFrameTest, RewritesEveryRecordAndKeepsThePreviousFileAsTheBackup) {
  WriteBytes("data.dat", {4, 40, 5, 50, 6, 60});
  Convert();
  EXPECT_EQ(ReadBytes("data.bkp"), (Bytes{4, 40, 5, 50, 6, 60}));
  // Record 2's marker sits in byte 3, so byte 2 must be zero again, as in every record.
  EXPECT_EQ(ReadBytes("data.dat"), (Bytes{4, 40, 5, 0, 5, 50, 0, 6, 6, 60, 7, 0}));
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

TEST_F(ConversionFrameTest, AnEarlierBackupIsReplacedByThePreviousDataFile) {
  WriteBytes("data.dat", {1, 2});
  WriteBytes("data.bkp", Sequence(100));
  Convert();
  EXPECT_EQ(ReadBytes("data.bkp"), (Bytes{1, 2}));
  EXPECT_THAT(Names(), ElementsAre("data.bkp", "data.dat"));
}

struct CountCase {
  std::size_t backupLength;  // with old records of 2 bytes
  std::size_t newLength;     // with new records of 4 bytes
  friend std::ostream& operator<<(std::ostream& out, const CountCase& c) {
    return out << c.backupLength << " bytes of 2-byte records";
  }
};

class RecordCountTest : public ConversionFrameTest, public ::testing::WithParamInterface<CountCase> {};

// Half records round to the even count: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2; a missing
// half of a record reads as zeros.
TEST_P(RecordCountTest, CountsRecordsRoundedHalfToEven) {
  WriteBytes("data.dat", Sequence(GetParam().backupLength, 10));
  Convert();
  EXPECT_EQ(ReadBytes("data.dat").size(), GetParam().newLength);
}

INSTANTIATE_TEST_SUITE_P(HalfRecords, RecordCountTest,
                         ::testing::Values(CountCase{0, 0}, CountCase{1, 0}, CountCase{3, 8}, CountCase{5, 8},
                                           CountCase{7, 16}, CountCase{4, 8}));

TEST_F(ConversionFrameTest, TheHalfRecordOfOneAndAHalfIsCompletedWithZeros) {
  WriteBytes("data.dat", {3, 30, 7});
  Convert();
  EXPECT_EQ(ReadBytes("data.dat"), (Bytes{3, 30, 0, 4, 7, 0, 0, 8}));
}

TEST(RecordCount, RoundsHalfToEvenAndOverflowsAbove32767) {
  EXPECT_EQ(CheckRecordCount(0, 978), 0);
  EXPECT_EQ(CheckRecordCount(32767ull * 1112, 1112), 32767);
  EXPECT_EQ(CheckRecordCount(32766ull * 1112 + 556, 1112), 32766);
  EXPECT_EQ(CheckRecordCount(32766ull * 1112 + 557, 1112), 32767);
  // 32,767.5 rounds to 32,768; lengths past 4 GiB must not wrap around to a small count.
  struct Overflowing {
    std::uint64_t length;
    int recordLength;
  };
  const Overflowing overflowing[] = {
      {32767ull * 1112 + 556, 1112}, {4'000'000ull * 1104, 1104}, {(1ull << 32) + 2, 1}};
  for (const Overflowing& entry : overflowing) {
    EXPECT_EQ(test::ErrorOf([&] { static_cast<void>(CheckRecordCount(entry.length, entry.recordLength)); }),
              ErrorNumber::Overflow)
        << entry.length;
    // The count itself is only a question: it raises nothing.
    EXPECT_GT(RecordCount(entry.length, entry.recordLength), 32767u) << entry.length;
  }
}

TEST_F(ConversionFrameTest, MoreThan32767RecordsRaiseOverflowBeforeAnythingChanges) {
  const Bytes original = Sequence(32768 * 2);
  WriteBytes("data.dat", original);
  WriteBytes("data.bkp", {9});
  EXPECT_EQ(test::ErrorOf([&] { Convert(); }), ErrorNumber::Overflow);
  CloseAllRecordFiles();
  EXPECT_EQ(ReadBytes("data.dat"), original);
  EXPECT_EQ(ReadBytes("data.bkp"), Bytes{9});
  EXPECT_THAT(Names(), ElementsAre("data.bkp", "data.dat"));
}

TEST_F(ConversionFrameTest, ConvertsExactly32767Records) {
  WriteBytes("data.dat", Sequence(32767 * 2));
  Convert();
  EXPECT_EQ(ReadBytes("data.dat").size(), 32767u * 4);
}

TEST_F(ConversionFrameTest, AnUndeletableBackupStopsTheFrameBeforeAnythingChanges) {
  WriteBytes("data.dat", {1, 2});
  WriteBytes("data.bkp", {9});
  MakeReadOnly("data.bkp");
  EXPECT_EQ(test::ErrorOf([&] { Convert(); }), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(ReadBytes("data.dat"), (Bytes{1, 2}));
  EXPECT_EQ(ReadBytes("data.bkp"), Bytes{9});
}

}  // namespace
}  // namespace quelbra
