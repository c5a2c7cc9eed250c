#pragma once
// Events threads wait on.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Objects.h"

namespace zv {

enum TWaitResult { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };

// An unnamed event, initially not signalled; automatic reset lets one waiter through per set.
class TCommonEvent : public TObject {
public:
  explicit TCommonEvent(bool autoReset);
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitForever();
  TWaitResult WaitFor(uint32_t milliseconds);

private:
  const bool FAutoReset;
  bool FSignaled = false;  // guarded by FLock
  std::mutex FLock;
  std::condition_variable FCondition;
};

}  // namespace zv
