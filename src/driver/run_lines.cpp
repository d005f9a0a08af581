#include "driver/run_lines.h"

#include "platform/console.h"

namespace quelbra {

namespace {
RunLineSink diverted = nullptr;
bool errorLinesDiverted = false;
}  // namespace

void ShowRunLine(Colour colour, std::string_view text, RunLineKind kind) {
  if (diverted != nullptr) return diverted(colour, text, kind);
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

void ShowRunErrorLine(std::string_view text) {
  if (!errorLinesDiverted) PutErrorLine(text);
}

void DivertRunLines(RunLineSink sink, bool errorLinesToo) {
  diverted = sink;
  errorLinesDiverted = sink != nullptr && errorLinesToo;
}

}  // namespace quelbra
