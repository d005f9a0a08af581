#include "driver/startup.h"

#include <new>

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

// Status of a bad command line: no error number of the program, so scripts can tell them apart.
constexpr int kUsageError = 2;

[[noreturn]] void UsageError(const std::string& problem) {
  // An argument need not be UTF-8: its stray bytes are shown escaped.
  PutErrorLine("quelbra: " + EscapedText(problem));
  PutErrorLine("Try 'quelbra --help'.");
  EndRun(kUsageError);
}

}  // namespace

void RunQuelbra(const std::vector<std::string>& arguments) {
  // The error trap: every failure of the run, from the first operation on, ends here, and so
  // does an allocation that fails. The record lengths are constants of the layouts, fixed before
  // the run starts.
  try {
    SecureStandardStreams();
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.problem.empty()) UsageError(parsed.problem);
    const CommandLine& line = parsed.line;
    if (line.action == Action::Help) {
      for (const std::string_view text : UsageLines()) PutLine(text);
      EndRun(0);
    }
    if (line.action == Action::Version) {
      PutLine("quelbra " QUELBRA_VERSION " (data files v4.7a)");
      EndRun(0);
    }
    for (const std::string& directory : line.directories) {
      const std::string reason = EnterDirectory(directory);
      if (!reason.empty()) UsageError("cannot enter directory '" + directory + "': " + reason);
      // Whatever was read of the directory left behind is no picture of this one.
      ForgetDirectory();
    }

    SetEndRunCleanup(&CloseAllRecordFiles);
    StartTerminal();
    SetTextColor(Colour::White, Colour::Black);
    PutLine("Quelbra for v4.7a:");
    RefuseContradictedReleases((line.yes || line.action == Action::Plan) && !line.force);
    if (line.action == Action::Plan) ShowPlan(line.from);
    // Before the search, so that no key is asked in vain.
    KeepOtherRunsOut();
    EndRunIfNothingToInstall();
    DialogueAnswers answers;
    if (line.yes) answers.confirmation = "Y";
    if (line.from != nullptr) answers.version = line.from->key;
    const FromVersion fromVersion = OperatorDialogue(answers);
    // A scripted run is its plan applied: it changes nothing unless that can end normally.
    if (line.yes) PlayBeforeRunning(fromVersion);
    InstallNewFiles(fromVersion);
  } catch (const RunTimeError& error) {
    CriticalErrorHandler(error);
  } catch (const std::bad_alloc&) {
    OutOfMemoryHandler();
  }
}

}  // namespace quelbra
