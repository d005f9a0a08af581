// Record files on POSIX systems: permission bits, symbolic links and errno failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/directory.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "records/conversion_frame.h"
#include "records/record_file.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ErrorOf;
using test::ScratchDirectory;

// Each test may leave a fault hook set and files open, so the teardown undoes both.
class PosixRecordFileTest : public ScratchDirectory {
 protected:
  void TearDown() override {
    // The hook goes first: closing files can flush and sync, and a fault still injected there
    // would fail the cleanup. The files are closed before the base class tears down the directory.
    SetFaultHook(nullptr);
    CloseAllRecordFiles();
    ScratchDirectory::TearDown();
  }
};

struct TwoBytes {
  unsigned char bytes[2];
};

// Old and new layout are the same, so a conversion with this step leaves the bytes alone and the
// test can look at the file modes.
void CopyStep(const TwoBytes& oldRecord, TwoBytes& newRecord) { newRecord = oldRecord; }

TEST_F(PosixRecordFileTest, CreatingNeverOpensWhatExistsNorFollowsALink) {
  WriteBytes("like.bkp", {1});
  ASSERT_EQ(chmod("like.bkp", 0640), 0);
  WriteBytes("taken.dat", {9, 9});
  WriteBytes("elsewhere", {8});
  ASSERT_EQ(symlink("elsewhere", "link.dat"), 0);
  RecordFile& like = OpenRecordFile(directory, "like.bkp", 1);

  EXPECT_EQ(ErrorOf([&] { static_cast<void>(CreateRecordFile(directory, "taken.dat", 1, like)); }),
            ErrorNumber::FileAlreadyExists);
  // The link's target exists and could be opened, so only a creation that refuses the link itself
  // leaves "elsewhere" with its 8.
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(CreateRecordFile(directory, "link.dat", 1, like)); }),
            ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ReadBytes("taken.dat"), (Bytes{9, 9}));
  EXPECT_EQ(ReadBytes("elsewhere"), Bytes{8});

  RecordFile& created = CreateRecordFile(directory, "fresh.dat", 1, like);
  CloseRecordFile(created);
  struct stat status {};
  ASSERT_EQ(stat("fresh.dat", &status), 0);
  // The mask drops the file type bits from st_mode. The new file has the 0640 of the file it was
  // modelled on.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(PosixRecordFileTest, AFailedFlushIsReportedOnceAndNotRetriedOnClose) {
  WriteBytes("full.dat", {});
  RecordFile& file = OpenRecordFile(directory, "full.dat", 1000);
  static int writes = 0;
  // The counter is static because the hook captures nothing, so it has to be set back to 0 in case
  // the test runs again in the same process.
  writes = 0;
  // Only the first write fails; a return of 0 injects no fault. A retry would therefore succeed
  // unnoticed but for the count, which would reach 2.
  SetFaultHook(
      [](SystemCallKind kind) { return kind == SystemCallKind::Write && ++writes == 1 ? ENOSPC : 0; });
  const Bytes record(1000, 0xAB);
  // The records add up to 1,000,000 bytes, enough for a flush, and so the error, to come before
  // the loop ends.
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
TEST_F(PosixRecordFileTest, ARefusedWriteBackHintChangesNothing) {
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
    WriteBytes("big.dat", {});
    RecordFile& file = OpenRecordFile(directory, "big.dat", 1000);
    Bytes record(1000);
    for (int n = 1; n <= 3000; ++n) {
      // Each record is filled with its number modulo 256, so record 257 holds ones. A misplaced
      // block shows in the check below.
      std::fill(record.begin(), record.end(), static_cast<unsigned char>(n));
      WriteRecord(file, n, record);
    }
    CloseRecordFile(file);
    SetFaultHook(nullptr);
    // More than one hint shows that a refusal does not keep later ones from being tried.
    EXPECT_GE(hints, 2);
    const Bytes written = ReadBytes("big.dat");
    ASSERT_EQ(written.size(), 3'000'000u);
    // The last byte of each record stands for the whole: n = 0 looks at byte 999 and expects 1.
    for (std::size_t n = 0; n < 3000; ++n)
      ASSERT_EQ(written[n * 1000 + 999], static_cast<unsigned char>(n + 1));
    std::filesystem::remove("big.dat");
    // The file was removed without going through the directory object, which must not rely on what
    // it knew when the next round makes the same name.
    directory.Forget();
  }
}

TEST_F(PosixRecordFileTest, AFailedSyncOnCloseReleasesTheFile) {
  WriteBytes("s.dat", {});
  RecordFile& file = OpenRecordFile(directory, "s.dat", 1);
  WriteRecord(file, 1, Bytes{1});
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::Sync ? EIO : 0; });
  EXPECT_EQ(ErrorOf([&] { CloseRecordFile(file); }), ErrorNumber::DeviceFault);
  // The sync fault is still set here, so this call must get by without raising it again.
  CloseAllRecordFiles();
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

TEST_F(PosixRecordFileTest, AReadOnlyDataFileIsConvertedAndTheNewFileIsWritable) {
  WriteBytes("data.dat", {1, 2});
  ASSERT_EQ(chmod("data.dat", 0440), 0);
  constexpr std::array kCopySteps = {StepOf<CopyStep>("v1", "v2")};
  static_cast<void>(
      ConversionFrame(directory, DataFile{"data.dat", "data.bkp", "data.tmp", "data.new", kCopySteps}, 0));
  struct stat status {};
  ASSERT_EQ(stat("data.dat", &status), 0);
  // The owner's write bit is added to the old mode, 0440 | 0200 = 0640, while the backup keeps
  // 0440 because it is the previous file itself.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(stat("data.bkp", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0440u);
}

}  // namespace
}  // namespace quelbra
