// A render job of 2000 x 1500 with 2 x 2 anti-aliasing ("Quick", and without a threshold) on 8 threads, beside the displayed document
// calculated at 4000 x 3000 (about the same number of samples), each run as `zvdriver render-job` and
// `zvdriver doc-render` processes. The job's bands, data files, anti-aliasing pass and read-back should
// cost little beside the calculation. Run pinned, e.g. taskset -c 0-7 RenderJob --benchmark_repetitions=3.
// The "Cpu" pair compares the CPU of a job without anti-aliasing with the displayed document's at the
// job's number of sample points, on 1 and 4 threads, both drawing in one pass so that both calculate
// the same points; each prints the points it calculated and their iterations (counters "points" and
// "iterations"). --benchmark_enable_random_interleaving=true spreads a loaded machine's swings over both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDriver.h"
namespace {

const char* DocumentText =
    "Bench {\nfractal:\n  width=2000 height=1500 layers=1\nlayer:\n  caption=\"L\" opacity=100\nmapping:\n"
    "  center=-0.745/0.11 magn=40\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=400 "
    "percheck=0\n}\n";

// The same document drawn in one pass, in a file of its own: a job renders every set of its file.
const char* OnePassText =
    "Bench {\nfractal:\n  width=2000 height=1500 layers=1\nlayer:\n  caption=\"L\" opacity=100 method=linear\n"
    "mapping:\n  center=-0.745/0.11 magn=40\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" "
    "maxiter=400 percheck=0\n}\n";

TBenchFolder& Folder() {
  static TBenchFolder folder("render", "bench.par", DocumentText);
  static const bool made = [] {
    std::filesystem::create_directories(folder.Path / "sys");
    std::ofstream(folder.Path / "onepass.par", std::ios::binary) << OnePassText;
    return true;
  }();
  (void)made;
  return folder;
}

void RunJob(const std::string& threshold) {
  const std::string dir = Folder().Path.string();
  RunDriver({"render-job", dir + "/bench.par", dir + "/out", "--system", dir + "/sys", "--size", "2000", "1500",
             "--aa", "1", "--aa-threshold", threshold, "--threads", "8", "--formulas", dir});
}

// The render dialog's 2 x 2 choice ("Quick": depth 1, 2 x 2, threshold 0.3).
void BM_RenderJob2000x1500AA2x2(benchmark::State& state) {
  for (auto _ : state) RunJob("0.3");
}

// Threshold 0 subdivides every cell: three more samples per pixel, none of them guessed, where the
// displayed document guesses most of the inside. The dialog offers this only as a custom setting.
void BM_RenderJob2000x1500AA2x2NonAdaptive(benchmark::State& state) {
  for (auto _ : state) RunJob("0");
}

void BM_DocRender4000x3000(benchmark::State& state) {
  TBenchFolder& folder = Folder();
  const std::string dir = folder.Path.string();
  for (auto _ : state)
    RunDriver({"doc-render", dir + "/bench.par", "Bench", "4000", "3000", dir + "/out/doc.png", "--threads", "8",
               "--formulas", dir});
}

// The CPU the driver processes spend (user and system, all threads), which is the time these report;
// "user_ms" is the user part alone, "wall" the elapsed time; "points" and "iterations" the work of the
// last run.
template <typename Run>
void TimeCpu(benchmark::State& state, Run run) {
  double wall = 0, user = 0;
  TWork work;
  for (auto _ : state) {
    const TChildCpu before = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work = run();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TChildCpu after = ChildCpuSeconds();
    user += after.User - before.User;
    state.SetIterationTime(after.User - before.User + after.System - before.System);
  }
  state.counters["wall_ms"] = benchmark::Counter(wall * 1000, benchmark::Counter::kAvgIterations);
  state.counters["user_ms"] = benchmark::Counter(user * 1000, benchmark::Counter::kAvgIterations);
  ShowWork(state, work);
}

// Without anti-aliasing a job's bands, data files and read-back are all that it adds to the
// calculation of the same document, on the argument's threads. Both draw in one pass: guessing inside
// a band cannot guess across the band's top and bottom rows, and a band starts its passes at smaller
// blocks than the whole image, so with guessing the job calculated 8% to 13% more points (12% to 27%
// more iterations) than the document, and the pair compared unequal work. The job calculates the
// (W + 1) x (H + 1) corners of its pixels, so the document beside it is calculated at 2001 x 1501:
// the same points, and iterations within 0.2% (its view is a pixel wider). No band calculates its
// first row again: it is copied.
void BM_RenderJob2000x1500Cpu(benchmark::State& state) {
  const std::string dir = Folder().Path.string();
  const std::string threads = std::to_string(state.range(0));
  TimeCpu(state, [&] {
    return RunDriverWork({"render-job", dir + "/onepass.par", dir + "/out", "--system", dir + "/sys", "--size", "2000",
                          "1500", "--threads", threads, "--formulas", dir});
  });
}

void BM_DocRender2001x1501Cpu(benchmark::State& state) {
  const std::string dir = Folder().Path.string();
  const std::string threads = std::to_string(state.range(0));
  TimeCpu(state, [&] {
    return RunDriverWork({"doc-render", dir + "/onepass.par", "Bench", "2001", "1501", dir + "/out/doc.png",
                          "--threads", threads, "--formulas", dir});
  });
}

BENCHMARK(BM_DocRender2001x1501Cpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RenderJob2000x1500Cpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DocRender4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderJob2000x1500AA2x2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderJob2000x1500AA2x2NonAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
