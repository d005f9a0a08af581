#pragma once

#include <cstdint>
#include <string>

namespace quelbra {

// The release that the existing data files come from.
enum class FromVersion : std::int16_t {
  V44a = 1,
  V45a = 2,
  V46aOrNewInstall = 3,
};

// Explanation, confirmation key and version menu. Any refusal ends the run.
FromVersion OperatorDialogue();

// The text of the next key press, never empty.
std::string AwaitKey();

}  // namespace quelbra
