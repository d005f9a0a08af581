#include "driver/startup.h"

#include "driver/dialogue.h"
#include "driver/error_trap.h"
#include "driver/installation.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/process.h"
#include "platform/run_time_error.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

void RunQuelbra() {
  // The error trap: every failure of the run, from the first operation on, ends here. The
  // record lengths are constants of the layouts, fixed before the run starts.
  try {
    SecureStandardStreams();
    SetEndRunCleanup(&CloseAllRecordFiles);
    StartTerminal();
    SetTextColor(15, 0);
    PutLine("Quelbra for v4.7a:");
    if (FindFirstMatch("*.new").empty()) {
      SetTextColor(14, 0);
      PutLine("No new data files found.");
      SetTextColor(7, 0);
      PutLine("Exiting to system.");
      EndRun(0);
    }
    InstallNewFiles(OperatorDialogue());
  } catch (const RunTimeError& error) {
    CriticalErrorHandler(error.number);
  }
}

}  // namespace quelbra
