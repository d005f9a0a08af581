#include "platform/system_call.h"

#include <atomic>

namespace quelbra {

namespace {
std::atomic<FaultHook> faultHook{nullptr};
}

void SetFaultHook(FaultHook hook) { faultHook.store(hook); }
FaultHook CurrentFaultHook() { return faultHook.load(std::memory_order_relaxed); }

}  // namespace quelbra
