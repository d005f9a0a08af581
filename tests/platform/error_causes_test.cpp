/*
 * Checks the way from a failed system call to the error that is raised: the platform's code
 * becomes a cause, and the cause and the operation together pick the number. One test spells out
 * the numbers as a row of text for each operation, while others catch a raised error and look at
 * its fields. The platform's error is shared state, so it is set right before the call that reads
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error_numbers.h"
#include "platform/system_call.h"

namespace quelbra {
namespace {

// Each operation's numbers for the causes in their order, the same on every system.
std::string NumbersOf(FileOperation operation) {
  std::string numbers;
  // The casts need the causes to run from 0 without a gap, up to and including Other. A cause put
  // in before Other makes the rows expected below one number longer.
  for (int cause = 0; cause <= static_cast<int>(ErrorCause::Other); ++cause) {
    if (!numbers.empty()) numbers += ' ';
    numbers += std::to_string(static_cast<int>(ErrorNumberFor(static_cast<ErrorCause>(cause), operation)));
  }
  return numbers;
}

TEST(ErrorCauses, GiveTheSameNumbersOnEverySystem) {
  using enum FileOperation;
  EXPECT_EQ(NumbersOf(Search), "57 57 57 57 57 57 67 57 25 57 68 71 72 70 70 57");
  EXPECT_EQ(NumbersOf(Open), "53 75 75 75 75 75 67 57 25 57 68 71 72 70 70 75");
  EXPECT_EQ(NumbersOf(Create), "53 58 75 75 67 75 67 57 25 57 68 71 72 70 70 75");
  EXPECT_EQ(NumbersOf(Read), "53 75 75 75 75 75 75 57 25 57 68 71 72 70 70 75");
  EXPECT_EQ(NumbersOf(Write), "53 75 75 75 61 61 75 25 25 57 68 71 72 70 70 75");
  // NoSpace is the fifth cause, so its number is 67 here and 61 in the row for Write.
  EXPECT_EQ(NumbersOf(Rename), "53 58 58 75 67 5 5 57 25 57 68 71 72 70 70 5");
  EXPECT_EQ(NumbersOf(Remove), "53 75 75 75 75 75 75 57 25 57 68 71 72 70 70 75");
  EXPECT_EQ(NumbersOf(Inspect), "53 75 75 75 75 75 75 57 25 57 68 71 72 70 70 75");
}

TEST(ErrorCauses, ACodeOfNoKnownCauseIsOther) { EXPECT_EQ(CauseOf(0), ErrorCause::Other); }

// Returns a copy, as the caught reference does not outlive the handler. An exception of another
// type passes through and fails the test.
RunTimeError Raised(auto&& raise) {
  try {
    raise();
  } catch (const RunTimeError& error) {
    return error;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a placeholder must still
  // be returned.
  ADD_FAILURE() << "no error raised";
  return {ErrorNumber{}, {}, ErrorCause::Other};
}

// A plan names the cause by its keyword, beside the operation and its files.
TEST(ErrorCauses, AFailedCallRaisesItsCauseWithTheOperationAndItsFiles) {
  SetPlatformError(DiskFullError());
  const RunTimeError rename = Raised([] { RaiseForErrno(FileOperation::Rename, "USERS.NEW", "users.dat"); });
  EXPECT_EQ(rename.number, ErrorNumber::TooManyFiles);
  EXPECT_EQ(rename.cause, ErrorCause::NoSpace);
  EXPECT_EQ(CauseKeyword(rename.cause), "disk-full");
  EXPECT_EQ(rename.operation, FileOperation::Rename);
  EXPECT_EQ(rename.name, "USERS.NEW");
  EXPECT_EQ(rename.newName, "users.dat");
  EXPECT_EQ(rename.reason, "cannot rename USERS.NEW to users.dat: " + SystemErrorText(DiskFullError()));

  // Too large and disk full share the number 61 for a write, so only the cause tells them apart.
  // The caller's phrase stands in the message where a file would, and the name stays empty.
  SetPlatformError(FileTooLargeError());
  const RunTimeError flush = Raised([] { RaiseForErrnoDoing(FileOperation::Write, "flush the directory"); });
  EXPECT_EQ(flush.number, ErrorNumber::DiskFull);
  EXPECT_EQ(CauseKeyword(flush.cause), "too-large");
  EXPECT_EQ(flush.operation, FileOperation::Write);
  EXPECT_EQ(flush.name, "");
  EXPECT_EQ(flush.reason, "cannot flush the directory: " + SystemErrorText(FileTooLargeError()));
}

TEST(ErrorCauses, TheProgramsOwnFindingsHaveKeywordsOfTheirOwn) {
  EXPECT_EQ(CauseKeyword(ErrorCause::HeldByAnother), "held");
  EXPECT_EQ(CauseKeyword(ErrorCause::Locked), "locked");
  EXPECT_EQ(CauseKeyword(ErrorCause::ReleaseContradicted), "release-contradicted");
  // Only a system's causes have numbers of their own for each operation.
  EXPECT_EQ(ErrorNumberFor(ErrorCause::RecordLimit, FileOperation::Read), ErrorNumber::PathFileAccessError);
}

}  // namespace
}  // namespace quelbra
