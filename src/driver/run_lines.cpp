/*
 * Shows a run's lines on the console, and judges steps on facts read from the directory at each
 * call.
 */
#include "driver/run_lines.h"

#include "platform/console.h"

namespace quelbra {

// The kind is ignored: the colour alone sets lines apart here.
void RunOnConsole::Line(Colour colour, std::string_view text, RunLineKind) {
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

void RunOnConsole::ErrorLine(std::string_view text) { PutErrorLine(text); }

UpgradeVerdict JudgeStep(Directory& directory, RunReport& report, const DataFile& file, std::size_t step) {
  const UpgradeVerdict verdict = JudgeUpgrade(ReadUpgradeFacts(directory, file), step);
  // Reported before the caller can act on it.
  report.Judged(file, step, verdict);
  return verdict;
}

}  // namespace quelbra
