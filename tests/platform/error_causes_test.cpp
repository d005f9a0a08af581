#include <gtest/gtest.h>

#include <string>

#include "platform/error_numbers.h"

namespace quelbra {
namespace {

// Each operation's numbers for the causes in their order, the same on every system.
std::string NumbersOf(FileOperation operation) {
  std::string numbers;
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
  EXPECT_EQ(NumbersOf(Rename), "53 58 58 75 67 5 5 57 25 57 68 71 72 70 70 5");
  EXPECT_EQ(NumbersOf(Remove), "53 75 75 75 75 75 75 57 25 57 68 71 72 70 70 75");
  EXPECT_EQ(NumbersOf(Inspect), "53 75 75 75 75 75 75 57 25 57 68 71 72 70 70 75");
}

TEST(ErrorCauses, ACodeOfNoKnownCauseIsOther) { EXPECT_EQ(CauseOf(0), ErrorCause::Other); }

}  // namespace
}  // namespace quelbra
