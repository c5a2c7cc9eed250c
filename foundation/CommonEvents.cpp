/*
 * Lets threads sleep until another thread sets a shared flag. Both waits test the flag under the
 * lock, so a set made before the wait is not lost.
 */
#include "foundation/CommonEvents.h"

#include <chrono>

namespace zv {

TCommonEvent::TCommonEvent(bool autoReset) : FAutoReset(autoReset) {}

void TCommonEvent::SetEvent() {
  {
    std::lock_guard guard(FLock);
    FSignaled = true;
  }
  if (FAutoReset)
    FCondition.notify_one();
  else
    FCondition.notify_all();
}

void TCommonEvent::ResetEvent() {
  std::lock_guard guard(FLock);
  FSignaled = false;
}

TWaitResult TCommonEvent::WaitForever() {
  std::unique_lock guard(FLock);
  FCondition.wait(guard, [this] { return FSignaled; });
  // Cleared under the same lock that saw it set, so two waiters cannot both take one set.
  if (FAutoReset) FSignaled = false;
  return wrSignaled;
}

TWaitResult TCommonEvent::WaitFor(uint32_t milliseconds) {
  std::unique_lock guard(FLock);
  if (!FCondition.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return FSignaled; }))
    return wrTimeout;
  if (FAutoReset) FSignaled = false;
  return wrSignaled;
}

}  // namespace zv
