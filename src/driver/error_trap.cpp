#include "driver/error_trap.h"

#include <string>

#include "platform/console.h"
#include "platform/end_run.h"
#include "platform/terminal.h"
#include "records/record_file.h"

namespace quelbra {

void CriticalErrorHandler(ErrorNumber number) {
  EnterErrorTrap();
  CloseAllRecordFiles();
  RestoreKeyboardMode();
  const int value = static_cast<int>(number);
  SetTextColor(15, 0);
  PutText("Critical error ");
  PutText((value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ");
  PutLine("!");
  SetTextColor(7, 0);
  // The error number is the exit status, so that a calling script sees the failure.
  EndRun(value);
}

}  // namespace quelbra
