#include "foundation/GenRandom.h"

#include <atomic>
#include <chrono>

namespace zv {
namespace {

// SplitMix64: one 64-bit state that advances by a constant, so a draw is one atomic addition and
// threads that draw at the same time never share a number.
constexpr uint64_t Increment = 0x9E3779B97F4A7C15ull;
std::atomic<uint64_t> state{0x853C49E6748FEA9Bull};

uint64_t NextRandom() {
  uint64_t z = state.fetch_add(Increment, std::memory_order_relaxed) + Increment;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int32_t RandInt(int32_t range) {
  if (range <= 0) return 0;
  // The high 32 bits scaled to the range: no modulo bias worth speaking of, no division.
  return static_cast<int32_t>(((NextRandom() >> 32) * static_cast<uint64_t>(range)) >> 32);
}

double RandomFloat() { return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53; }

void SetRandomSeed(uint64_t seed) { state.store(seed, std::memory_order_relaxed); }

void RandomizeSeed() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                   std::chrono::system_clock::now().time_since_epoch().count();
  SetRandomSeed(static_cast<uint64_t>(now));
}

}  // namespace zv
