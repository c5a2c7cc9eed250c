#pragma once
// The thread-count settings for one test. Apart from the engine headers: the settings' header
// and the slot headers name some constants alike.
#include <cstdint>

namespace zv::test {

// The settings give every parallel document exactly this many threads while the object lives.
class TThreadCount {
public:
  explicit TThreadCount(int32_t count);
  ~TThreadCount();
  TThreadCount(const TThreadCount&) = delete;
  TThreadCount& operator=(const TThreadCount&) = delete;
  static void Set(int32_t count);

private:
  int32_t FMin, FMax;
};

}  // namespace zv::test
