#include "platform/system_call.h"

#include <atomic>

namespace quelbra {

namespace {
std::atomic<FaultHook> faultHook{nullptr};
std::atomic<TimesHook> timesHook{nullptr};
}  // namespace

void SetFaultHook(FaultHook hook) { faultHook.store(hook); }
FaultHook CurrentFaultHook() { return faultHook.load(std::memory_order_relaxed); }
void SetTimesHook(TimesHook hook) { timesHook.store(hook); }
TimesHook CurrentTimesHook() { return timesHook.load(std::memory_order_relaxed); }

}  // namespace quelbra
