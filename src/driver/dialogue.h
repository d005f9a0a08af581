#pragma once

#include <string>
#include <variant>

#include "driver/releases.h"
#include "platform/end_run.h"

namespace quelbra {

// Keys given in advance on the command line: each one is echoed as if it had been pressed; an
// empty one is asked for.
struct DialogueAnswers {
  std::string confirmation;
  std::string version;
};

// Explanation, confirmation key and version menu: the release answered, or how the run ends where
// the operator refuses (0) or the input ends first (3).
[[nodiscard]] std::variant<FromVersion, ExitStatus> OperatorDialogue(const DialogueAnswers& answers = {});

}  // namespace quelbra
