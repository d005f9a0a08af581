// A test build of quelbra whose system-call seam can be told, through the environment, to fail
// the N-th call on the game's files with a chosen errno. The shipped program reads no setting.
#include <cerrno>
#include <cstdlib>

#include "driver/startup.h"
#include "platform/system_call.h"

namespace {

long failAt = 0;
int failErrno = EIO;
long callCount = 0;

int FailNthFileCall(quelbra::SystemCallKind kind) {
  if (kind == quelbra::SystemCallKind::Terminal) return 0;
  return ++callCount == failAt ? failErrno : 0;
}

}  // namespace

int main() {
  if (const char* at = std::getenv("QUELBRA_FAIL_AT")) failAt = std::strtol(at, nullptr, 10);
  if (const char* error = std::getenv("QUELBRA_FAIL_ERRNO")) failErrno = static_cast<int>(std::strtol(error, nullptr, 10));
  quelbra::SetFaultHook(&FailNthFileCall);
  quelbra::RunQuelbra();
}
