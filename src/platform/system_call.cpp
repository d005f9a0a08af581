#include "platform/system_call.h"

#include <atomic>

namespace quelbra {

namespace {
// The test build's hook into the system calls: a fault to fail a call with, and the times that a
// file is to seem to have.
struct Hooks {
  std::atomic<FaultHook> fault{nullptr};
  std::atomic<TimesHook> times{nullptr};
};
Hooks faultHook;
}  // namespace

void SetFaultHook(FaultHook hook) { faultHook.fault.store(hook); }
FaultHook CurrentFaultHook() { return faultHook.fault.load(std::memory_order_relaxed); }
void SetTimesHook(TimesHook hook) { faultHook.times.store(hook); }
TimesHook CurrentTimesHook() { return faultHook.times.load(std::memory_order_relaxed); }

}  // namespace quelbra
