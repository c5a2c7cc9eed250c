/*
 * Holds the configured minimum and maximum thread counts at one number and puts the earlier pair
 * back on destruction.
 */
#include "tests/engine/ThreadCountSupport.h"

#include "framework/GenSetup.h"

namespace zv::test {

TThreadCount::TThreadCount(int32_t count)
    : FMin(ConfigManager().Fractal->MinThreads), FMax(ConfigManager().Fractal->MaxThreads) {
  // Runs after the initializers have saved both old limits.
  Set(count);
}

TThreadCount::~TThreadCount() {
  ConfigManager().Fractal->MinThreads = FMin;
  ConfigManager().Fractal->MaxThreads = FMax;
}

void TThreadCount::Set(int32_t count) {
  ConfigManager().Fractal->MinThreads = count;
  ConfigManager().Fractal->MaxThreads = count;
}

}  // namespace zv::test
