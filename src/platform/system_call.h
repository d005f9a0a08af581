// The one seam through which the platform layer calls the operating system, so that a test
// build can make any chosen call fail.
#pragma once

#include <cerrno>
#include <type_traits>

namespace quelbra {

enum class SystemCallKind {
  // Calls on the game's files and directory: the ones a fault test makes fail.
  Open,
  Read,
  Write,
  Sync,
  Close,
  Stat,
  Chmod,
  Chown,
  Rename,
  Remove,
  ReadDirectory,
  // Calls on the console.
  Terminal,
};

// Returns the errno to fail a call with, or 0 to make the call. Only tests install one.
using FaultHook = int (*)(SystemCallKind kind);
void SetFaultHook(FaultHook hook);
FaultHook CurrentFaultHook();

// Makes `call` unless the fault hook fails it; a failed call returns what the system call
// returns on failure (-1, or a null pointer) with errno set.
template <class Call>
auto SystemCall(SystemCallKind kind, Call&& call) -> decltype(call()) {
  using Result = decltype(call());
  if (const FaultHook hook = CurrentFaultHook()) {
    if (const int injected = hook(kind)) {
      errno = injected;
      if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
      } else {
        return static_cast<Result>(-1);
      }
    }
  }
  return call();
}

}  // namespace quelbra
