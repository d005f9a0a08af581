#include "driver/startup.h"

#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "driver/command_line.h"
#include "driver/dialogue.h"
#include "driver/directory_lock.h"
#include "driver/dispatch.h"
#include "driver/error_trap.h"
#include "driver/installation.h"
#include "driver/plan.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/process.h"
#include "platform/run_time_error.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

// What the run keeps through the error trap, which tells them of its stop: its report, its
// directory once entered, and a plan's state.
struct RunState {
  RunOnConsole console;
  std::optional<SystemDirectory> directory;
  std::optional<Plan> plan;
};

ExitStatus UsageError(const std::string& problem) {
  // An argument need not be UTF-8: its stray bytes are shown escaped.
  PutErrorLine("quelbra: " + EscapedText(problem));
  PutErrorLine("Try 'quelbra --help'.");
  return ExitStatus::BadCommandLine();
}

// The directory as the command line gives it: each -C from the one before.
std::string GivenDirectory(const std::vector<std::string>& directories) {
  std::string given = ".";
  for (const std::string& directory : directories) {
    given = given == "." || directory.starts_with('/') ? directory : given + "/" + directory;
  }
  return given;
}

ExitStatus Upgrade(const CommandLine& line, RunState& state) {
  std::optional<Plan>& plan = state.plan;
  // Scripted runs and plans stop where the data files contradict the release chosen.
  const bool refuseContradictions = (line.yes || line.action == Action::Plan) && !line.force;
  if (line.action == Action::Plan)
    plan.emplace(refuseContradictions, line.json, GivenDirectory(line.directories), line.from);
  // Standard output is the plan's object alone.
  if (line.json) MuteConsole();
  for (const std::string& directory : line.directories) {
    if (const auto failure = EnterDirectory(directory)) {
      const std::string problem = "cannot enter directory '" + directory + "': " + failure->reason;
      if (plan) plan->DirectoryNotEntered(failure->cause, "quelbra: " + EscapedText(problem));
      return UsageError(problem);
    }
  }
  // Read at its first operation: the directory entered last.
  SystemDirectory& directory = state.directory.emplace();
  state.console.directory = &directory;

  StartTerminal();
  SetTextColor(Colour::White, Colour::Black);
  PutLine("Quelbra for v4.7a:");
  if (plan) return plan->Present(directory);
  // Before the search, so that no key is asked in vain.
  KeepOtherRunsOut(state.console);
  if (const auto end = EndIfNothingToInstall(directory, state.console)) return *end;
  DialogueAnswers answers;
  if (line.yes) answers.confirmation = "Y";
  if (line.from != nullptr) answers.version = line.from->key;
  const auto answered = OperatorDialogue(answers);
  if (const auto* end = std::get_if<ExitStatus>(&answered)) return *end;
  const FromVersion fromVersion = std::get<FromVersion>(answered);
  // A scripted run is its plan applied: it changes nothing unless that can end normally.
  if (line.yes) PlayBeforeRunning(directory, fromVersion, refuseContradictions);
  return InstallNewFiles(directory, state.console, fromVersion);
}

ExitStatus Run(const std::vector<std::string>& arguments, RunState& state) {
  SecureStandardStreams();
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.problem.empty()) return UsageError(parsed.problem);
  const CommandLine& line = parsed.line;
  if (line.action == Action::Help) {
    for (const std::string_view text : UsageLines()) PutLine(text);
    return ExitStatus::Done();
  }
  if (line.action == Action::Version) {
    PutLine("quelbra " QUELBRA_VERSION " (data files v4.7a)");
    return ExitStatus::Done();
  }
  return Upgrade(line, state);
}

}  // namespace

void RunQuelbra(const std::vector<std::string>& arguments) {
  // The run's report and a plan's state outlive the error trap, which tells them of its stop.
  RunState state;
  ExitStatus status = ExitStatus::Done();
  // The error trap: every failure of the run, from the first operation on, ends here, and so
  // does an allocation that fails. The record lengths are constants of the layouts, fixed before
  // the run starts.
  try {
    status = Run(arguments, state);
  } catch (const RunTimeError& error) {
    status = CriticalErrorHandler(error, state.plan ? &*state.plan : nullptr, state.console,
                                  state.directory ? &*state.directory : nullptr);
  } catch (const std::bad_alloc&) {
    status = OutOfMemoryHandler();
  }
  if (state.plan) {
    state.plan->Finish(status);
  } else {
    CloseAllRecordFiles();
  }
  EndRun(status);
}

}  // namespace quelbra
