// The ends of the run.
#pragma once

#include <optional>
#include <string>

#include "platform/run_time_error.h"

namespace quelbra {

// How the run ends, as its exit status: 0 done (whatever was done or refused by the operator),
// 1 done but output lost, 2 a bad command line, 3 the input ended before both answers, 4 a
// release that the data files contradict, 255 out of memory; or the error number of the stop.
class ExitStatus {
 public:
  static constexpr ExitStatus Done() { return ExitStatus(0); }
  static constexpr ExitStatus OutputLost() { return ExitStatus(1); }
  static constexpr ExitStatus BadCommandLine() { return ExitStatus(2); }
  static constexpr ExitStatus InputEnded() { return ExitStatus(3); }
  static constexpr ExitStatus ReleaseContradicted() { return ExitStatus(4); }
  static constexpr ExitStatus Failed() { return ExitStatus(255); }
  static constexpr ExitStatus Stopped(ErrorNumber number) {
    return ExitStatus(static_cast<int>(number), number);
  }

  [[nodiscard]] constexpr int Value() const { return value_; }
  // The error number where the run stopped on one.
  [[nodiscard]] constexpr std::optional<ErrorNumber> Error() const { return error_; }
  [[nodiscard]] constexpr bool IsDone() const { return value_ == 0; }

 private:
  constexpr explicit ExitStatus(int value, std::optional<ErrorNumber> error = std::nullopt)
      : value_(value), error_(error) {}
  int value_;
  std::optional<ErrorNumber> error_;
};

// Leaves the terminal as it was found, and ends the process with the status; when output was
// lost, first says so on standard error and ends with status 1 instead of 0.
[[noreturn]] void EndRun(ExitStatus status);

// From here on a failure is not raised but ends the run with the first error's report: its line
// on standard error and its status. Entered again, the report is replaced by this one (a plan
// can find the stop to be another run's).
void EnterErrorTrap(ExitStatus status, std::string reasonLine);
[[nodiscard]] bool InErrorTrap();
// The report's line on standard error, unless it is there already.
void PutTrapReport();
// Ends a run that failed inside the error trap: the terminal as it was found, the report's line
// on standard error and its status; a clean-up that failed adds nothing.
[[noreturn]] void EndInsideTheTrap();

}  // namespace quelbra
