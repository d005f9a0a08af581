/*
 * Tests record files through their public functions: numbered, fixed-length records counted from
 * 1, read and written singly or in runs. Most tests put bytes on disk, open the file with a record
 * length, and compare what the calls return or what is on disk after closing. Written data may be
 * held back until a flush, so the stored bytes are read only after the file is closed. The fault
 * hook and the set of open files are shared by the whole process, and the fixture resets both
 * after each test.
 */
#include "records/record_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/directory.h"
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
    // The hook is cleared before the files are closed, so that no injected fault can disturb the
    // cleanup.
    SetFaultHook(nullptr);
    CloseAllRecordFiles();
    ScratchDirectory::TearDown();
  }
};

TEST_F(RecordFileTest, ReadsPastTheEndAndOfAPartRecordAreZeroFilled) {
  WriteBytes("f.dat", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  RecordFile& file = OpenRecordFile(directory, "f.dat", 4);
  Bytes record(4);
  ReadRecord(file, 2, record);
  EXPECT_THAT(record, ElementsAre(5, 6, 7, 8));
  // Record 3 starts at byte 8 and finds only two bytes. The buffer still holds 5, 6, 7, 8 from the
  // read before, so a tail that is not cleared would show.
  ReadRecord(file, 3, record);
  EXPECT_THAT(record, ElementsAre(9, 10, 0, 0));
  ReadRecord(file, 4, record);
  EXPECT_THAT(record, ElementsAre(0, 0, 0, 0));
  ReadRecord(file, 32767, record);
  EXPECT_THAT(record, ElementsAre(0, 0, 0, 0));
  // Reading far past the end must not make the file longer.
  EXPECT_EQ(RecordFileLength(file), 10u);
}

TEST_F(RecordFileTest, RecordNumbersBelowOneRaise63) {
  WriteBytes("f.dat", {});
  RecordFile& file = OpenRecordFile(directory, "f.dat", 2);
  Bytes record(2);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(file, 0, record); }), ErrorNumber::BadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { WriteRecord(file, 0, record); }), ErrorNumber::BadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(file, -1, record); }), ErrorNumber::BadRecordNumber);
}

TEST_F(RecordFileTest, OpeningAMissingFileRaises53AndMakesNoFile) {
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(OpenRecordFile(directory, "gone.dat", 3)); }),
            ErrorNumber::FileNotFound);
  // An empty name means that the directory has no such file, so the failed open did not create
  // one.
  EXPECT_EQ(directory.FindFile("gone.dat"), "");
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

TEST_F(RecordFileTest, AWriteBeyondTheEndExtendsTheFile) {
  WriteBytes("new.dat", {});
  RecordFile& file = OpenRecordFile(directory, "new.dat", 3);
  EXPECT_EQ(RecordFileLength(file), 0u);
  // Record 3 of length 3 covers bytes 6 to 8. The file grows from 0 to 9 bytes and the gap before
  // it reads as zeros.
  WriteRecord(file, 3, Bytes{7, 8, 9});
  // The length counts the new record although the file has not been closed yet.
  EXPECT_EQ(RecordFileLength(file), 9u);
  CloseRecordFile(file);
  EXPECT_EQ(ReadBytes("new.dat"), (Bytes{0, 0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST_F(RecordFileTest, ClosingTwiceIsHarmlessAndCloseAllClosesEveryFile) {
  WriteBytes("a.dat", {});
  WriteBytes("b.dat", {});
  RecordFile& first = OpenRecordFile(directory, "a.dat", 1);
  RecordFile& second = OpenRecordFile(directory, "b.dat", 1);
  WriteRecord(second, 1, Bytes{42});
  EXPECT_EQ(OpenRecordFileCount(), 2);
  CloseRecordFile(first);
  // The reference is used again after its close, so the object behind it has to outlive the first
  // call.
  CloseRecordFile(first);
  EXPECT_EQ(OpenRecordFileCount(), 1);
  CloseAllRecordFiles();
  CloseAllRecordFiles();
  EXPECT_EQ(OpenRecordFileCount(), 0);
  // The 42 was never flushed by the test itself; closing all files must have written it.
  EXPECT_EQ(ReadBytes("b.dat"), Bytes{42});
}

// Reads and writes in any order see exactly what a plain array of records would hold, however
// the blocks in between are filled and flushed.
TEST_F(RecordFileTest, MixedReadsAndWritesAgreeWithAModel) {
  constexpr int kLength = 1106;
  // A fixed seed makes the same sequence of reads and writes on every run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  Bytes model(kLength * 150);
  for (auto& byte : model) byte = static_cast<unsigned char>(random());
  WriteBytes("m.dat", model);
  // The file holds 150 records, but the model grows to 400 with zeros, just as records past the
  // end of the file read.
  model.resize(kLength * 400);

  RecordFile& file = OpenRecordFile(directory, "m.dat", kLength);
  Bytes record(kLength);
  for (int step = 0; step < 3000; ++step) {
    // Mostly sequential runs, as the frame makes them, with jumps between them.
    const int n = step % 40 == 0 ? static_cast<int>(random() % 400) + 1 : (step % 400) + 1;
    // Record 1 starts at offset 0 and record 3 at 2212.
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
  // The length reported before the close must be the length on disk. It may fall short of 400
  // records, so the comparison below runs over the stored bytes only.
  ASSERT_EQ(stored.size(), length);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), model.begin()));
}

TEST_F(RecordFileTest, RunsOfRecordsAreWholeAndAtMostTheCountAndWriteAsSingleRecordsWould) {
  // Longer than the read-ahead block, with records that do not divide it.
  constexpr int kLength = 1106;
  constexpr int kRecords = 700;
  std::mt19937 random(11);
  Bytes original(static_cast<std::size_t>(kLength) * kRecords);
  for (auto& byte : original) byte = static_cast<unsigned char>(random());
  WriteBytes("o.dat", original);

  RecordFile& source = OpenRecordFile(directory, "o.dat", kLength);
  RecordFile& copy = CreateRecordFile(directory, "c.dat", kLength, source);
  Bytes seen;
  int runs = 0;
  for (int r = 1; r <= kRecords;) {
    // The count varies from 1 to 97 and is cut to what is left: r = 1 asks for 2 records, r = 96
    // for 97, r = 700 for 1.
    const int wanted = std::min(1 + r % 97, kRecords - r + 1);
    const auto run = ReadRecords(source, r, wanted);
    ASSERT_EQ(run.size() % kLength, 0u);
    const auto records = static_cast<int>(run.size() / kLength);
    // Without at least one record r would not advance and the loop would not end.
    ASSERT_GE(records, 1);
    ASSERT_LE(records, wanted);
    seen.insert(seen.end(), run.begin(), run.end());
    WriteRecords(copy, r, run);
    // A run may be shorter than asked for, so the next one starts after the records received, not
    // after those wanted.
    r += records;
    ++runs;
  }
  EXPECT_EQ(seen, original);
  EXPECT_GT(runs, 1);
  CloseRecordFile(source);
  CloseRecordFile(copy);
  EXPECT_EQ(ReadBytes("c.dat"), original);
}

TEST_F(RecordFileTest, ARunEndsBeforeAPartRecordWhichThenReadsAloneZeroFilled) {
  WriteBytes("f.dat", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  RecordFile& file = OpenRecordFile(directory, "f.dat", 4);
  // Five records are asked for, but only two are whole; the two bytes left over must not be joined
  // to the run.
  const auto whole = ReadRecords(file, 1, 5);
  EXPECT_THAT(Bytes(whole.begin(), whole.end()), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  const auto part = ReadRecords(file, 3, 5);
  EXPECT_THAT(Bytes(part.begin(), part.end()), ElementsAre(9, 10, 0, 0));
  // Past the end the result is a single zero record, neither an empty run nor five records.
  const auto beyond = ReadRecords(file, 9, 5);
  EXPECT_THAT(Bytes(beyond.begin(), beyond.end()), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(RecordFileLength(file), 10u);
}

TEST_F(RecordFileTest, AReadOnlyFileIsOpenedForReadingOnly) {
  WriteBytes("ro.dat", {1, 2});
  MakeReadOnly("ro.dat");
  RecordFile& file = OpenRecordFile(directory, "ro.dat", 2);
  Bytes record(2);
  ReadRecord(file, 1, record);
  EXPECT_THAT(record, ElementsAre(1, 2));
  // Opening and reading succeed on the read-only file; the refusal comes with the write.
  EXPECT_EQ(ErrorOf([&] { WriteRecord(file, 1, record); }), ErrorNumber::PathFileAccessError);
}

TEST_F(RecordFileTest, NamesAreMatchedWithoutRegardToLetterCase) {
  WriteBytes("SPELLS.DAT", {5});
  RecordFile& file = OpenRecordFile(directory, "spells.dat", 1);
  EXPECT_EQ(RecordFileLength(file), 1u);
  CloseRecordFile(file);
  // The name on disk keeps its capitals and stands alone, so the open found the existing file and
  // made no second one.
  EXPECT_THAT(Names(), ElementsAre("SPELLS.DAT"));
}

}  // namespace
}  // namespace quelbra
