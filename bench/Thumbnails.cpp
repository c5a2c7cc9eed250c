// The browser's thumbnails: 100 parameter sets at 120 x 90, rendered one after another by one preview
// thread as a thumbnail run does, each calculation on 1, 4 or 8 threads (BM_ThumbnailRun/N). Beside it,
// the reference: `zvdriver doc-render` of the same sets at the same size, one process after another
// (BM_DocRenderEach/N). The run should take at most half the reference, and on 4 free cores the run on
// 4 threads at most 1 / 2.5 of the run on 1 thread. BM_CacheHit is one thumbnail found in the preview
// cache, from the request to the finished state; it should take under 1 ms.
// Run pinned, e.g. taskset -c 4-7 Thumbnails --benchmark_repetitions=3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchDriver.h"
#include "engine/FracLayerSettings.h"
#include "framework/GenFileTypes.h"
#include "tests/support/FormulaFolderHooks.h"
#include "ui/browser/core/PreviewThread.h"

namespace {

using namespace zv;

constexpr int SetCount = 100;

std::string SetName(int i) { return "View_" + std::to_string(i); }

// Views along the Mandelbrot set's boundary, of different depths and costs.
std::string SetsText() {
  std::ostringstream text;
  for (int i = 0; i < SetCount; ++i) {
    const double angle = i * 0.0628318;
    text << SetName(i) << " {\r\nfractal:\r\n  width=640 height=480 layers=1\r\nlayer:\r\n"
         << "  caption=\"Background\" opacity=100 method=multipass\r\nmapping:\r\n"
         << "  center=" << (-0.75 + 0.5 * std::cos(angle) * (1 - std::cos(angle))) << "/"
         << (0.5 * std::sin(angle) * (1 - std::cos(angle))) << " magn=" << (4 + i % 10 * 3) << "\r\n"
         << "formula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=" << (500 + 50 * (i % 7))
         << "\r\n}\r\n\r\n";
  }
  return text.str();
}

TBenchFolder& Folder() {
  static TBenchFolder folder("thumbnails", "Sets.zpr", SetsText());
  return folder;
}

// One preview thread and a wait for the end of each request.
struct TRun {
  TPreviewThread Thread;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Ended = false;

  explicit TRun(TPreviewCache* cache) : Thread(cache, 120, 90) {
    Thread.SetCallback([this] {
      const int state = Thread.GetResult().State;
      if (state != pvFinished && state != pvFailed) return;
      std::lock_guard lock(Lock);
      Ended = true;
      Changed.notify_all();
    });
  }
  ~TRun() { Thread.SetCallback(nullptr); }
  int Preview(const std::string& file, const std::string& entry) {
    {
      std::lock_guard lock(Lock);
      Ended = false;
    }
    Thread.RequestFile(file, entry, FileTypeList().GetFileType(TFileTypeIndex::ftParameter));
    std::unique_lock lock(Lock);
    Changed.wait(lock, [this] { return Ended; });
    return Thread.GetResult().State;
  }
};

void BM_ThumbnailRun(benchmark::State& state) {
  const std::string folder = Folder().Path.string();
  test::FormulaFolderHooks hooks(folder);
  SetLayerThreadCount(static_cast<int32_t>(state.range(0)));
  const std::string file = folder + "/Sets.zpr";
  TRun run(nullptr);
  for (auto _ : state)
    for (int i = 0; i < SetCount; ++i)
      if (run.Preview(file, SetName(i)) != pvFinished) state.SkipWithError("a thumbnail failed");
}

void BM_DocRenderEach(benchmark::State& state) {
  const std::string folder = Folder().Path.string();
  const std::string file = folder + "/Sets.zpr";
  const std::string out = folder + "/out/doc.png";
  for (auto _ : state)
    for (int i = 0; i < SetCount; ++i)
      RunDriver({"doc-render", file, SetName(i), "120", "90", out, "--threads", std::to_string(state.range(0)),
                 "--formulas", folder});
}

void BM_CacheHit(benchmark::State& state) {
  const std::string folder = Folder().Path.string();
  test::FormulaFolderHooks hooks(folder);
  SetLayerThreadCount(8);
  const std::string file = folder + "/Sets.zpr";
  TPreviewCache cache;
  cache.Load(folder + "/cache.dat", 120, 90, 1024);
  TRun run(&cache);
  // Two sets: a hit on one then the other, so each request really changes the preview.
  run.Preview(file, SetName(0));
  run.Preview(file, SetName(1));
  int i = 0;
  for (auto _ : state) {
    run.Preview(file, SetName(i++ & 1));
    if (run.Thread.Calculated()) state.SkipWithError("not found in the cache");
  }
}

BENCHMARK(BM_ThumbnailRun)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DocRenderEach)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
