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
  // Built by appending: g++ 12 at -O3 misreads the inlined insert of `"x" + std::string` as an
  // overlapping copy (-Wrestrict).
  std::string shown(1, value < 0 ? '-' : ' ');
  shown += std::to_string(value < 0 ? -value : value);
  shown += ' ';
  PutText(shown);
  PutLine("!");
  SetTextColor(7, 0);
  // The error number is the exit status, so that a calling script sees the failure.
  EndRun(value);
}

}  // namespace quelbra
