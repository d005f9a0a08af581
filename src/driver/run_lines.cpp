#include "driver/run_lines.h"

#include "platform/console.h"

namespace quelbra {

void RunOnConsole::Line(Colour colour, std::string_view text, RunLineKind) {
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

void RunOnConsole::ErrorLine(std::string_view text) { PutErrorLine(text); }

RunReport* Report() { return dynamic_cast<RunReport*>(InstalledChanges()); }

void ShowRunLine(Colour colour, std::string_view text, RunLineKind kind) {
  if (RunReport* report = Report()) return report->Line(colour, text, kind);
  SetTextColor(colour, Colour::Black);
  PutLine(text);
}

void ShowRunErrorLine(std::string_view text) {
  if (RunReport* report = Report()) return report->ErrorLine(text);
  PutErrorLine(text);
}

void TellKept(std::string_view name, std::string_view backupName, std::string_view keyword,
              std::string_view reason) {
  if (RunReport* report = Report()) report->Kept(name, backupName, keyword, reason);
}

UpgradeVerdict JudgeStep(const DataFile& file, std::size_t step) {
  const UpgradeVerdict verdict = JudgeUpgrade(ReadUpgradeFacts(file), step);
  TellJudged(file, step, verdict);
  return verdict;
}

void TellJudged(const DataFile& file, std::size_t step, const UpgradeVerdict& verdict) {
  if (RunReport* report = Report()) report->Judged(file, step, verdict);
}

bool RefusingContradictedReleases() {
  const RunReport* report = Report();
  return report != nullptr && report->RefusesContradictions();
}

}  // namespace quelbra
