// Record files on POSIX systems: permission bits, symbolic links and errno failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

class PosixRecordFileTest : public ScratchDirectory {
 protected:
  void TearDown() override {
    SetFaultHook(nullptr);
    CloseAllRecordFiles();
    ScratchDirectory::TearDown();
  }
};

struct TwoBytes {
  unsigned char bytes[2];
};

void CopyStep(const TwoBytes& oldRecord, TwoBytes& newRecord) { newRecord = oldRecord; }

TEST_F(PosixRecordFileTest, CreatingNeverOpensWhatExistsNorFollowsALink) {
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

TEST_F(PosixRecordFileTest, AFailedFlushIsReportedOnceAndNotRetriedOnClose) {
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

TEST_F(PosixRecordFileTest, AFailedSyncOnCloseReleasesTheFile) {
  RecordFile& file = OpenRecordFile("s.dat", 1);
  WriteRecord(file, 1, Bytes{1});
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::Sync ? EIO : 0; });
  EXPECT_EQ(ErrorOf([&] { CloseRecordFile(file); }), ErrorNumber::DeviceIoError);
  CloseAllRecordFiles();
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

TEST_F(PosixRecordFileTest, AReadOnlyDataFileIsConvertedAndTheNewFileIsWritable) {
  WriteBytes("data.dat", {1, 2});
  ASSERT_EQ(chmod("data.dat", 0440), 0);
  ConversionFrame<CopyStep>("data.dat", "data.bkp");
  struct stat status {};
  ASSERT_EQ(stat("data.dat", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(stat("data.bkp", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0440u);
}

}  // namespace
}  // namespace quelbra
