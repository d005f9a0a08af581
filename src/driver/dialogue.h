#pragma once

#include <cstdint>
#include <string>

namespace quelbra {

// The release that the existing data files come from.
enum class FromVersion : std::int16_t {
  V44a = 1,
  V45a = 2,
  V46a = 3,
  NewInstall = 4,  // converts what v4.6a converts, nothing; told apart only where it is named
};

// Keys given in advance on the command line: each one is echoed as if it had been pressed; an
// empty one is asked for.
struct DialogueAnswers {
  std::string confirmation;
  std::string version;
};

// Explanation, confirmation key and version menu. Any refusal ends the run.
[[nodiscard]] FromVersion OperatorDialogue(const DialogueAnswers& answers = {});

// The text of the next key press, never empty. When the input ends first, the line is ended and
// the run ends with status 3.
[[nodiscard]] std::string AwaitKey();

}  // namespace quelbra
