/*
 * Checks two small rules on which the choice of files to convert rests: whether a file's length is
 * an exact multiple of a record length, and which .dat name a .new file leads to. The size cases
 * each make a file of a given length on disk and ask about it, so only the length counts, not the
 * bytes. The name cases work on strings alone and need no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "driver/dispatch.h"
#include "driver/installation.h"
#include "platform/run_time_error.h"
#include "records/record_file.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

enum class Verdict { Whole, NotWhole };

struct SizeCase {
  std::uint64_t length;
  int recordLength;
  Verdict verdict;
  friend std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
    return out << c.length << " bytes of " << c.recordLength;
  }
};

// ScratchDirectory already brings the googletest fixture base, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class HasWholeRecordsTest : public test::ScratchDirectory, public ::testing::WithParamInterface<SizeCase> {};

// Files are made sparse, so lengths of gigabytes cost nothing.
TEST_P(HasWholeRecordsTest, IsExactOnTheFilesLength) {
  { std::ofstream create("users.dat"); }
  // resize_file needs an existing file, hence the stream that creates it and closes first.
  std::filesystem::resize_file("users.dat", GetParam().length);
  const SizeCase& row = GetParam();
  EXPECT_EQ(HasWholeRecords(directory, "users.dat", row.recordLength), row.verdict == Verdict::Whole);
  // Neither verdict may leave a record file open.
  EXPECT_EQ(OpenRecordFileCount(), 0);
}

// 610,512 bytes are whole for both user layouts: 553 records of 1104 or 552 of 1106. The last row
// is 4,294,967,376 bytes, which cut to 32 bits would be 80 and not whole.
INSTANTIATE_TEST_SUITE_P(
    Lengths, HasWholeRecordsTest,
    ::testing::Values(SizeCase{0, 1104, Verdict::Whole}, SizeCase{2580, 258, Verdict::Whole},
                      SizeCase{2579, 258, Verdict::NotWhole}, SizeCase{2581, 258, Verdict::NotWhole},
                      SizeCase{1104 * 5, 1106, Verdict::NotWhole}, SizeCase{610'512, 1104, Verdict::Whole},
                      SizeCase{610'512, 1106, Verdict::Whole},
                      // Past 16,777,216 bytes a single-precision length would round: 30,339
                      // records of 1106 bytes are whole all the same.
                      SizeCase{30'339ull * 1106, 1106, Verdict::Whole},
                      SizeCase{30'339ull * 1106 + 1, 1106, Verdict::NotWhole},
                      // The record limit is the conversion's own check, not the size test's.
                      SizeCase{32'767ull * 258, 258, Verdict::Whole},
                      SizeCase{32'768ull * 258, 258, Verdict::Whole},
                      SizeCase{32'768ull * 258 + 1, 258, Verdict::NotWhole},
                      // Past 4 GiB the length must not wrap around.
                      SizeCase{4'000'000ull * 1104, 1104, Verdict::Whole},
                      SizeCase{4'000'000ull * 1104, 1106, Verdict::NotWhole},
                      SizeCase{3'890'369ull * 1104, 1104, Verdict::Whole}));

struct TargetCase {
  const char* newName;
  const char* targetName;
  friend std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.newName; }
};

class TargetNameTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetNameTest, CutsAtTheFirstFullStop) {
  EXPECT_EQ(TargetNameOf(GetParam().newName), GetParam().targetName);
}

// Cutting "a.b.new" at its last stop would give "a.b.dat"; "..new" has nothing before its first
// stop, so only the extension remains.
INSTANTIATE_TEST_SUITE_P(Names, TargetNameTest,
                         ::testing::Values(TargetCase{"spells.new", "spells.dat"},
                                           TargetCase{"a.b.new", "a.dat"}, TargetCase{"x.new", "x.dat"},
                                           TargetCase{"..new", ".dat"}, TargetCase{"a..new", "a.dat"}));

}  // namespace
}  // namespace quelbra
