// The one seam through which the platform layer calls the operating system, so that a test
// build can make any chosen call fail.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace quelbra {

enum class SystemCallKind {
  // Calls on the game's files and directory: the ones a fault test makes fail.
  Open,
  Create,  // creating a new file
  Read,
  Write,
  Sync,  // flushing a file or the directory to stable storage
  Hint,  // asking the system to start writing back, which may be refused
  Close,
  Stat,   // lengths, modes, attributes
  Chmod,  // permission bits, or attributes
  Chown,
  Rename,
  Remove,
  ReadDirectory,
  Lock,   // the lock that keeps a second run out of the directory
  Probe,  // the look whether another program holds a file open, which may be refused
  // Calls on the console.
  Terminal,
};

// Returns the platform's error code to fail a call with (an errno value, or a Windows error
// code), or 0 to make the call. Only tests install one.
using FaultHook = int (*)(SystemCallKind kind);
void SetFaultHook(FaultHook hook);
[[nodiscard]] FaultHook CurrentFaultHook();

// The times that the system gives of a file may be changed by a test too, as Linux cannot set a
// birth time: the hook gets the file's name on the disk and the times found.
struct FileTimes;
using TimesHook = void (*)(const std::string& name, FileTimes& times);
void SetTimesHook(TimesHook hook);
[[nodiscard]] TimesHook CurrentTimesHook();

// Sets the error that the platform reports for the last failed call (errno, or the Windows
// last-error value).
void SetPlatformError(int error);
// That error, as the last failed call left it.
[[nodiscard]] int LastPlatformError();

// Makes `call` unless the fault hook fails it; a failed call returns `failure`, with the hook's
// error as the platform's last error.
template <class Call, class Result = std::invoke_result_t<Call&>>
Result SystemCall(SystemCallKind kind, Result failure, Call&& call) {
  if (const FaultHook hook = CurrentFaultHook()) {
    if (const int injected = hook(kind)) {
      SetPlatformError(injected);
      return failure;
    }
  }
  return call();
}

// The same for calls that fail as POSIX calls do: with -1, or a null pointer.
template <class Call>
auto SystemCall(SystemCallKind kind, Call&& call) -> std::invoke_result_t<Call&> {
  using Result = std::invoke_result_t<Call&>;
  if constexpr (std::is_pointer_v<Result>) {
    return SystemCall(kind, Result{nullptr}, std::forward<Call>(call));
  } else {
    return SystemCall(kind, static_cast<Result>(-1), std::forward<Call>(call));
  }
}

}  // namespace quelbra
