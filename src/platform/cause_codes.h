// Each system's error codes by the cause that they say (inside the platform layer).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>

#include "platform/run_time_error.h"

namespace quelbra {

// A row takes its cause and the codes that say it: a row without a code, or with more than a row
// holds, fails to compile.
template <class Code>
struct CauseCodes {
  static constexpr std::size_t kMostCodes = 4;

  ErrorCause cause;
  std::array<Code, kMostCodes> codes;  // 0, no error, after the last

  template <std::convertible_to<Code>... Codes>
  consteval CauseCodes(ErrorCause rowCause, Codes... rowCodes)
      : cause(rowCause), codes{static_cast<Code>(rowCodes)...} {
    static_assert(sizeof...(Codes) >= 1 && sizeof...(Codes) <= kMostCodes, "one code or more, up to four");
  }
};

// The cause of `code` in the rows, or Other.
template <class Code, std::size_t Rows>
[[nodiscard]] constexpr ErrorCause CauseIn(const CauseCodes<Code> (&rows)[Rows], Code code) {
  if (code == Code{}) return ErrorCause::Other;
  for (const auto& row : rows) {
    for (const Code known : row.codes) {
      if (known == code) return row.cause;
    }
  }
  return ErrorCause::Other;
}

}  // namespace quelbra
