// A layer calculated on 4 local threads, alone and with one render server of 4 calculations (4 client
// connections to a server in this process, over the loopback), from the start of the calculation to its
// end. The goal is 1.7 times faster with the server; "bytes/pixel" counts what the client sent and
// received per pixel of the layer. The same layer on 8 local threads shows what the engine itself
// makes of 8 processors: the most a server on this machine could add (skipped when the server runs in
// a process of its own, since the bench then has only 4 processors).
//
//   taskset -c 0-7 build/default/bench/NetRender --benchmark_repetitions=5
//
// Pinned, with the server in a process of its own on the other cores (ZV_NET_SERVER names it):
//   taskset -c 4-7 build/default/tests/driver/zvdriver net-serve 8691 &
//   ZV_NET_SERVER=127.0.0.1:8691 taskset -c 0-3 build/default/bench/NetRender --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "foundation/anim/AnimController.h"
#include "network/NetClient.h"
#include "network/NetServer.h"
#include "tests/support/FixedPolicy.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv {
namespace {

constexpr int32_t Width = 640;
constexpr int32_t Height = 480;

const char* const FormulaFile = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";

const char* const LayerText = R"(Bench {
layer:
  method=multipass
mapping:
  center=-0.7454/0.1130 magn=150
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=4000 percheck=0
}
)";

void Render(benchmark::State& state, int32_t connections, int32_t threads = 4) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zv-netrender-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Builtin.zfm") << FormulaFile;
  {
    test::FormulaFolderHooks hooks(folder.string());
    SetLayerThreadCount(threads);
    TServerSettings settings;
    TServerManager server(settings);
    std::vector<TIntfRef<TNetworkClientThread>> clients;
    if (connections > 0) {
      std::string host = "127.0.0.1";
      uint16_t port = 0;
      if (const char* outside = std::getenv("ZV_NET_SERVER")) {
        const std::string address = outside;
        host = address.substr(0, address.find(':'));
        port = static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
      } else {
        server.Start(0);
        port = server.GetPort();
      }
      for (int32_t i = 0; i < connections; ++i) {
        clients.emplace_back(new TNetworkClientThread(host, port, ""));
        clients.back()->Start();
        if (!clients.back()->WaitConnected()) state.SkipWithError("no connection");
      }
    }
    TAnimationController controller;
    TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
    test::TFixedPolicy policy;
    for (auto _ : state) {
      TUpdateRectList updates;
      TLayer layer(&container, 0, &policy, &updates);
      layer.BeginUpdate();
      TParReader reader;
      reader.LoadText(LayerText);
      layer.SetSize(Width, Height);
      layer.ReadItem(reader, nullptr);
      const auto started = std::chrono::steady_clock::now();
      layer.EndUpdate();
      while (layer.GetCalculationState() == lsCalculating) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      if (!layer.IsComplete()) state.SkipWithError("the calculation did not complete");
      layer.Stop();
    }
    int64_t bytes = 0;
    int64_t strips = 0;
    int64_t served = 0;
    for (auto& client : clients) {
      bytes += client->BytesSent() + client->BytesReceived();
      strips += client->StripsDone();
      served += client->PixelsDone();
      client->Terminate();
    }
    const double pixels = double(Width) * Height * static_cast<double>(state.iterations());
    state.counters["bytes/pixel"] = pixels > 0 ? static_cast<double>(bytes) / pixels : 0;
    state.counters["server strips"] = static_cast<double>(strips) / static_cast<double>(state.iterations());
    state.counters["server share"] = pixels > 0 ? static_cast<double>(served) / pixels : 0;
    server.Stop();
  }
  std::filesystem::remove_all(folder);
}

void BM_Local4Threads(benchmark::State& state) { Render(state, 0); }
void BM_Local4ThreadsWithServer4(benchmark::State& state) { Render(state, 4); }
void BM_Local8Threads(benchmark::State& state) {
  if (std::getenv("ZV_NET_SERVER") != nullptr) {
    state.SkipWithError("the server runs on the other processors");
    return;
  }
  Render(state, 0, 8);
}

BENCHMARK(BM_Local4Threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Local4ThreadsWithServer4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Local8Threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zv

BENCHMARK_MAIN();
