// The error number that an operation raised, for in-process tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/run_time_error.h"

namespace quelbra::test {

inline ErrorNumber ErrorOf(auto&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    if (error.number) return *error.number;
    ADD_FAILURE() << "a refusal, not an error: " << error.reason;
    return ErrorNumber{0};
  }
  ADD_FAILURE() << "no error raised";
  return ErrorNumber{0};
}

}  // namespace quelbra::test
