/*
 * Checks which run-time error number each Windows system error becomes. A table of error,
 * operation and expected number feeds one parameterized test of ErrorNumberFor. The operation is
 * part of the key because one error can end in different numbers: ERROR_ACCESS_DENIED gives 57 for
 * Search but 75 for Remove. A second test holds the refusal derived from volume flags against the
 * error that a write-protected volume reports.
 */
#include "platform/error_numbers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>

#include "platform/windows/win32.h"

namespace quelbra {
namespace {

// The stream operator gives GoogleTest a readable text for a failing case; the operation shows as
// its integer value.
struct MappingCase {
  DWORD error;
  FileOperation operation;
  int number;
  friend std::ostream& operator<<(std::ostream& out, const MappingCase& c) {
    return out << "Windows error " << c.error << " in operation " << static_cast<int>(c.operation) << " -> "
               << c.number;
  }
};

class WindowsErrorNumberTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(WindowsErrorNumberTest, MapsTheSystemErrorForTheOperation) {
  EXPECT_EQ(static_cast<int>(ErrorNumberFor(static_cast<int>(GetParam().error), GetParam().operation)),
            GetParam().number);
}

using enum FileOperation;
// ERROR_DISK_FULL stands here for three operations: Create and Rename expect 67, Read expects 75.
// A change to the mapping has to keep such pairs apart.
INSTANTIATE_TEST_SUITE_P(
    Mapping, WindowsErrorNumberTest,
    ::testing::Values(
        MappingCase{ERROR_INVALID_PARAMETER, Rename, 5}, MappingCase{ERROR_WRITE_FAULT, Read, 25},
        MappingCase{ERROR_IO_DEVICE, Write, 25}, MappingCase{ERROR_GEN_FAILURE, Write, 25},
        MappingCase{ERROR_FILE_NOT_FOUND, Rename, 53}, MappingCase{ERROR_PATH_NOT_FOUND, Remove, 53},
        MappingCase{ERROR_IO_DEVICE, Read, 57}, MappingCase{ERROR_CRC, Open, 57},
        MappingCase{ERROR_ACCESS_DENIED, Search, 57}, MappingCase{ERROR_FILE_EXISTS, Rename, 58},
        MappingCase{ERROR_ALREADY_EXISTS, Create, 58}, MappingCase{ERROR_HANDLE_DISK_FULL, Write, 61},
        MappingCase{ERROR_DISK_FULL, Create, 67}, MappingCase{ERROR_TOO_MANY_OPEN_FILES, Open, 67},
        MappingCase{ERROR_DISK_FULL, Rename, 67}, MappingCase{ERROR_BAD_NETPATH, Search, 68},
        MappingCase{ERROR_NETNAME_DELETED, Read, 68}, MappingCase{ERROR_SHARING_VIOLATION, Open, 70},
        MappingCase{ERROR_LOCK_VIOLATION, Write, 70}, MappingCase{ERROR_WRITE_PROTECT, Create, 70},
        MappingCase{ERROR_NOT_READY, Search, 71}, MappingCase{ERROR_UNRECOGNIZED_MEDIA, Open, 72},
        MappingCase{ERROR_SECTOR_NOT_FOUND, Write, 72}, MappingCase{ERROR_ACCESS_DENIED, Remove, 75},
        MappingCase{ERROR_ACCESS_DENIED, Rename, 75}, MappingCase{ERROR_DISK_FULL, Read, 75},
        MappingCase{ERROR_INVALID_PARAMETER, Inspect, 75}, MappingCase{ERROR_TOO_MANY_OPEN_FILES, Search, 67},
        MappingCase{ERROR_FILE_TOO_LARGE, Write, 61}));

// A plan foresees a read-only volume by its flags; the run meets ERROR_WRITE_PROTECT from every
// change there. Both must end in 70.
TEST(WindowsReadOnlyVolume, ThePlanForeseesTheErrorNumberThatTheRunMeets) {
  EXPECT_EQ(os::VolumeRefusal(0), 0);
  // Flags that say nothing about writing must leave the result at 0, which stands for no refusal.
  EXPECT_EQ(os::VolumeRefusal(FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK), 0);
  // The second flag makes sure that the read-only bit is found among others, not by comparing the
  // whole value.
  const int refusal = os::VolumeRefusal(FILE_READ_ONLY_VOLUME | FILE_CASE_PRESERVED_NAMES);
  for (const FileOperation operation : {Remove, Rename, Create, Write}) {
    SCOPED_TRACE(static_cast<int>(operation));
    EXPECT_EQ(ErrorNumberFor(refusal, operation), ErrorNumber::PermissionDenied);
    EXPECT_EQ(ErrorNumberFor(static_cast<int>(ERROR_WRITE_PROTECT), operation),
              ErrorNumber::PermissionDenied);
  }
}

}  // namespace
}  // namespace quelbra
