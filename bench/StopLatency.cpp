// How long a running formula takes to return once its calculation is stopped: from the store of the stop
// flag to the return of the run, for an endless WHILE loop and for deep recursion (whose skipped frames
// are freed on the way out), in milliseconds; and how long a layer's Stop takes while its strips of an
// endless formula run on two threads and on one or three loopback render servers. The goal is 100 ms.
//
//   taskset -c 2 build/default/bench/StopLatency --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "foundation/anim/AnimController.h"
#include "tests/compiler/RunnableFormula.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/FixedPolicy.h"
#include "tests/support/LoopbackServer.h"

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
  harness::TRunnable formula(formulaText, 10, floatType, 100);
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

// ---- a layer with render servers

const char* const EndlessEntry = R"(Endless {
init:
  float x = 1
  while true
    x = x * 0.5 + 1
  endwhile
  z = x
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= 4
}
)";

const char* const EndlessLayer = R"(Bench {
layer:
  method=linear
mapping:
  center=-0.6/0 magn=1
formula:
  filename="Endless.zfm" entry="Endless" maxiter=100
}
)";

void ReadLayer(TLayer& layer, const char* text) {
  TParReader reader;
  reader.LoadText(text);
  layer.SetSize(96, 64);
  layer.ReadItem(reader, nullptr);
}

// From the call of Stop to its return, once every server has taken a strip of the new calculation.
void BM_StopLayerWithServers(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zv-stoplatency-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Endless.zfm") << EndlessEntry;
  {
    test::FormulaFolderHooks hooks(folder.string());
    SetLayerThreadCount(2);
    TAnimationController controller;
    TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
    test::TFixedPolicy policy;
    std::vector<std::unique_ptr<TUpdateRectList>> updates;
    std::vector<std::unique_ptr<TLayer>> servers;
    std::vector<TIntfRef<test::TLoopbackConnection>> connections;
    for (int64_t i = 0; i < state.range(0); ++i) {
      updates.push_back(std::make_unique<TUpdateRectList>());
      servers.push_back(std::make_unique<TLayer>(&container, 0, &policy, updates.back().get()));
      TLayer& server = *servers.back();
      server.BeginUpdate();  // never calculates itself
      ReadLayer(server, EndlessLayer);
      server.SelectPrecision();
      server.UpdateConstants();
      connections.emplace_back(new test::TLoopbackConnection(test::CalculateOnLayer(server)));
      connections.back()->Connect();
    }
    updates.push_back(std::make_unique<TUpdateRectList>());
    TLayer layer(&container, 0, &policy, updates.back().get());
    std::vector<int32_t> taken(connections.size(), 0);
    layer.BeginUpdate();
    ReadLayer(layer, EndlessLayer);
    layer.EndUpdate();
    for (auto _ : state) {
      for (size_t i = 0; i < connections.size(); ++i)
        while (connections[i]->StripsTaken.load() == taken[i]) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the servers are deep in their strips
      const auto stopped = std::chrono::steady_clock::now();
      layer.Stop();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
      for (size_t i = 0; i < connections.size(); ++i) taken[i] = connections[i]->StripsTaken.load();
      layer.Resume();  // applied at once: the layer is in no update
    }
    layer.Stop();
    for (auto& connection : connections) connection->Disconnect();
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_StopLayerWithServers)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK(BM_StopWhileLoopDouble)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopRecursionDouble)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopRecursionArbitrary100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace zv

BENCHMARK_MAIN();
