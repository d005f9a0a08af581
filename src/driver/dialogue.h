#pragma once

#include <string>

#include "driver/releases.h"

namespace quelbra {

// Keys given in advance on the command line: each one is echoed as if it had been pressed; an
// empty one is asked for.
struct DialogueAnswers {
  std::string confirmation;
  std::string version;
};

// Explanation, confirmation key and version menu. Any refusal ends the run.
FromVersion OperatorDialogue(const DialogueAnswers& answers = {});

// The text of the next key press, never empty. When the input ends first, the line is ended and
// the run ends with status 3.
std::string AwaitKey();

}  // namespace quelbra
