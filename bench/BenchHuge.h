#pragma once
// What the arbitrary-precision loop benchmarks share: the sixteen pixels they run, the numbers of an MPFR
// reference loop, and the bodies that time a loop alone or beside its MPFR reference. Items are
// iterations, so the time per item is per iteration; counts are compared before any timing.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zv::bench {

using TPixels = std::vector<std::pair<double, double>>;

// Sixteen pixels of a 16 x 16 grid, every fourth in both directions: at 1000 digits a pass takes long enough.
inline TPixels HugePixels(const TPixels& grid) {
  TPixels pixels;
  for (int32_t j = 1; j < 16; j += 4)
    for (int32_t i = 1; i < 16; i += 4) pixels.push_back(grid[static_cast<size_t>(j * 16 + i)]);
  return pixels;
}

// The numbers of an MPFR loop at the bits of `digits` decimal digits: z, c and three temporaries.
class TMpfrNumbers {
public:
  explicit TMpfrNumbers(int32_t digits) {
    const auto bits = static_cast<mpfr_prec_t>(digits * 3.3219280948873623) + 1;
    for (mpfr_ptr v : {x, y, cr, ci, t, u, s}) mpfr_init2(v, bits);
  }
  ~TMpfrNumbers() {
    for (mpfr_ptr v : {x, y, cr, ci, t, u, s}) mpfr_clear(v);
  }
  TMpfrNumbers(const TMpfrNumbers&) = delete;
  TMpfrNumbers& operator=(const TMpfrNumbers&) = delete;

  // c := the pixel, rounded to nearest; z := 0.
  void Start(double re, double im) {
    mpfr_set_d(cr, re, MPFR_RNDN);
    mpfr_set_d(ci, im, MPFR_RNDN);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
  }

protected:
  mpfr_t x, y, cr, ci, t, u, s;
};

// Times `run(re, im)` (which returns the iteration count) over the pixels, `iterations` items a pass.
template <class Run>
void TimeHugeLoop(benchmark::State& state, const TPixels& pixels, int64_t iterations, Run&& run) {
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(run(re, im));
  state.SetItemsProcessed(state.iterations() * iterations);
}

// The MPFR loop `Loop` (constructed from the digits in the benchmark's argument) alone.
template <class Loop>
void RunMpfr(benchmark::State& state, const TPixels& pixels) {
  Loop loop(static_cast<int32_t>(state.range(0)));
  int64_t iterations = 0;
  for (const auto& [re, im] : pixels) iterations += loop.Run(re, im);
  TimeHugeLoop(state, pixels, iterations, [&](double re, double im) { return loop.Run(re, im); });
}

// `run(re, im)` beside the MPFR loop `Loop` at the benchmark argument's digits: a count that differs from
// the reference ends the benchmark with an error before any timing.
template <class Loop, class Run>
void RunAgainstMpfr(benchmark::State& state, const TPixels& pixels, Run&& run) {
  Loop reference(static_cast<int32_t>(state.range(0)));
  int64_t iterations = 0;
  for (const auto& [re, im] : pixels) {
    const int32_t n = run(re, im), expected = reference.Run(re, im);
    if (n != expected) {
      const std::string text = "iteration counts differ from the MPFR loop at " + std::to_string(re) + ", " +
                               std::to_string(im) + ": " + std::to_string(n) + " for " + std::to_string(expected);
      state.SkipWithError(text.c_str());
      return;
    }
    iterations += n;
  }
  TimeHugeLoop(state, pixels, iterations, run);
}

}  // namespace zv::bench
