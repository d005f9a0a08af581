#include "platform/error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

namespace quelbra {
namespace {

struct MappingCase {
  int error;
  FileOperation operation;
  int number;
  friend std::ostream& operator<<(std::ostream& out, const MappingCase& c) {
    return out << "errno " << c.error << " in operation " << static_cast<int>(c.operation) << " -> "
               << c.number;
  }
};

class ErrorNumberTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ErrorNumberTest, MapsTheSystemErrorForTheOperation) {
  EXPECT_EQ(static_cast<int>(ErrorNumberFor(GetParam().error, GetParam().operation)), GetParam().number);
}

using enum FileOperation;
INSTANTIATE_TEST_SUITE_P(
    Mapping, ErrorNumberTest,
    ::testing::Values(
        MappingCase{ENOENT, Rename, 53}, MappingCase{ENOENT, Remove, 53}, MappingCase{EEXIST, Rename, 58},
        MappingCase{ENOTEMPTY, Rename, 58}, MappingCase{EISDIR, Rename, 58}, MappingCase{EXDEV, Rename, 5},
        MappingCase{EINVAL, Rename, 5}, MappingCase{EACCES, Rename, 75}, MappingCase{ENOSPC, Write, 61},
        MappingCase{EDQUOT, Write, 61}, MappingCase{EFBIG, Write, 61}, MappingCase{ENOSPC, Create, 67},
        MappingCase{EMFILE, Create, 67}, MappingCase{ENFILE, Open, 67}, MappingCase{EEXIST, Create, 58},
        MappingCase{EROFS, Remove, 70}, MappingCase{ETXTBSY, Open, 70}, MappingCase{EBUSY, Rename, 70},
        MappingCase{EACCES, Open, 75}, MappingCase{EPERM, Remove, 75}, MappingCase{ELOOP, Open, 75},
        MappingCase{EIO, Read, 57}, MappingCase{EIO, Search, 57}, MappingCase{EIO, Open, 57},
        // From a write or a flush, EIO is the disk's write fault.
        MappingCase{EIO, Write, 25},
        // A rename that needs a directory entry the disk cannot give.
        MappingCase{ENOSPC, Rename, 67}, MappingCase{EDQUOT, Rename, 67}, MappingCase{ENXIO, Open, 68},
        MappingCase{ENODEV, Search, 68}, MappingCase{ENOMEDIUM, Open, 71},
        MappingCase{EMEDIUMTYPE, Search, 72},
        // A search raises only the numbers of the disk itself.
        MappingCase{EACCES, Search, 57}, MappingCase{ENOSPC, Search, 57},
        // Except for no handle left to open the directory with.
        MappingCase{EMFILE, Search, 67}, MappingCase{ENFILE, Search, 67}));

}  // namespace
}  // namespace quelbra
