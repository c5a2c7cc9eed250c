// How long a running formula takes to return once its calculation is stopped: from the store of the stop
// flag to the return of the run, for an endless WHILE loop and for deep recursion (whose skipped frames
// are freed on the way out), in milliseconds. The goal is 100 ms.
//
//   taskset -c 2 build/default/bench/StopLatency --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

const char* const WhileLoop = R"(init:
  float x = 1
  while true
    x = x * 0.5 + 1
  endwhile
  z = x
loop:
bailout:
  false)";

// 2^5000 calls at most 5000 frames deep, each with an array and a float argument.
const char* const Recursion = R"(init:
  float func tree(int n, float x)
    float a[]
    setlength(a, 4)
    a[3] = x
    if n <= 0
      return a[3]
    endif
    return tree(n - 1, a[3]) + tree(n - 1, x)
  endfunc
  z = tree(5000, 1)
loop:
bailout:
  false)";

void StopLatency(benchmark::State& state, const char* formulaText, uint8_t floatType) {
  testing::TRunnable formula(formulaText, 10, floatType, 100);
  for (auto _ : state) {
    formula.Context->Common.Stop.store(0);
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point returned;
    std::thread thread([&] {
      formula.Run();
      returned = std::chrono::steady_clock::now();
      done = true;
    });
    // Long enough for the loop to run and the recursion to go deep.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto stopped = std::chrono::steady_clock::now();
    formula.Context->Common.Stop.store(1, std::memory_order_relaxed);
    thread.join();
    if (!done) state.SkipWithError("the run did not return");
    state.SetIterationTime(std::chrono::duration<double>(returned - stopped).count());
  }
}

void BM_StopWhileLoopDouble(benchmark::State& state) { StopLatency(state, WhileLoop, ftDouble); }
void BM_StopRecursionDouble(benchmark::State& state) { StopLatency(state, Recursion, ftDouble); }
void BM_StopRecursionArbitrary100(benchmark::State& state) { StopLatency(state, Recursion, ftArbitrary); }

BENCHMARK(BM_StopWhileLoopDouble)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopRecursionDouble)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopRecursionArbitrary100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace zv

BENCHMARK_MAIN();
