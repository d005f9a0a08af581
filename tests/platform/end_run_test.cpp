// A failure inside the error trap (its clean-up on a disk that goes on failing) ends the run with
// the first error's report: its line on standard error once, and its status.
#include "platform/end_run.h"

#include <gtest/gtest.h>

#include "platform/run_time_error.h"

namespace quelbra {
namespace {

constexpr char kFirstLine[] = "quelbra: cannot read spells.dat: Input/output error";

void FailInsideTheTrap(bool linePutBefore) {
  EnterErrorTrap(ExitStatus::Stopped(ErrorNumber::DeviceIoError), kFirstLine);
  if (linePutBefore) PutTrapReport();
  Raise(ErrorNumber::DiskFull, ErrorCause::NoSpace, "cannot write spells.tmp: No space left on device");
}

TEST(ErrorTrapDeathTest, AFailureAfterTheReportKeepsItsLineAndStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FailInsideTheTrap(true), ::testing::ExitedWithCode(57),
              "^quelbra: cannot read spells\\.dat: Input/output error\n$");
}

TEST(ErrorTrapDeathTest, AFailureBeforeTheLineIsPutStillPutsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FailInsideTheTrap(false), ::testing::ExitedWithCode(57),
              "^quelbra: cannot read spells\\.dat: Input/output error\n$");
}

}  // namespace
}  // namespace quelbra
