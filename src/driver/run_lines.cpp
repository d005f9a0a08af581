#include "driver/run_lines.h"

#include "platform/console.h"

namespace quelbra {

namespace {
RunLineSink diverted = nullptr;
}

void ShowRunLine(int colour, std::string_view text, RunLineKind kind) {
  if (diverted != nullptr) return diverted(colour, text, kind);
  SetTextColor(colour, 0);
  PutLine(text);
}

void DivertRunLines(RunLineSink sink) { diverted = sink; }

}  // namespace quelbra
