// The whole set at 1920 x 1080 (built-in Mandelbrot, Linear, maxiter 256, no periodicity checking),
// rendered by `zvdriver doc-render --threads N` at 1 and 4 threads, beside C whose threads take rows
// from a shared counter, iterating in long double as the built-in loop does, and whose main thread then
// writes the same PNG with the same writer. Both run as processes of their own (the reference is this
// binary started with "--reference THREADS OUT"), so both pay a process start. Goal: at 4 threads at
// most 1.11 times the reference.
// Run pinned, e.g. taskset -c 4-7 build/default/bench/ThreadScaling --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchDriver.h"
#include "bench/BenchPng.h"

namespace {

using namespace zv;

constexpr int Width = 1920, Height = 1080, MaxIter = 256;
// At 4:3 and wider the view's height spans 3 units at magnification 1: the reference's pixel is
// ViewHeight / Height.
constexpr double CenterX = -0.5, CenterY = 0, ViewHeight = 2.5;

TBenchFolder& Folder() {
  static TBenchFolder folder(
      "threads", "threads.zpr",
      "Set {\r\nfractal:\r\n  width=" + std::to_string(Width) + " height=" + std::to_string(Height) +
          " layers=1\r\nlayer:\r\n  caption=\"Background\" opacity=100 method=linear\r\nmapping:\r\n  center=" +
          std::to_string(CenterX) + "/" + std::to_string(CenterY) + " magn=" + std::to_string(3 / ViewHeight) +
          "\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=" + std::to_string(MaxIter) +
          " percheck=0\r\n}\r\n");
  return folder;
}

std::string OutputPath(const std::string& name) { return (Folder().Path / "out" / (name + ".png")).string(); }

void DocRender(int threads) {
  const std::string dir = Folder().Path.string();
  RunDriver({"doc-render", dir + "/threads.zpr", "Set", std::to_string(Width), std::to_string(Height),
             OutputPath("set-" + std::to_string(threads)), "--formulas", dir, "--threads", std::to_string(threads)});
}

void RunReference(int threads) {
  ::RunReference({std::to_string(threads), OutputPath("reference-" + std::to_string(threads))});
}

// ---- the reference, in the child process

// Escape time in long double, as the built-in loop's arithmetic is 80-bit, with the test before each
// step but the last, which the built-in loop takes untested: the count at which |z|^2 first exceeds 4,
// or -1 inside.
int Iterations(long double cr, long double ci) {
  long double zr = 0, zi = 0;
  for (int n = 1; n < MaxIter; ++n) {
    const long double r2 = zr * zr, i2 = zi * zi;
    if (r2 + i2 > 4) return n;
    zi = 2 * zr * zi + ci;
    zr = r2 - i2 + cr;
  }
  return -1;
}

int ReferenceMain(int threads, const char* out) {
  const double pixel = ViewHeight / Height;
  std::vector<uint8_t> image(static_cast<size_t>(Width) * Height * 4);
  std::atomic<int> nextRow{0};
  auto work = [&] {
    for (int y; (y = nextRow.fetch_add(1, std::memory_order_relaxed)) < Height;) {
      const double ci = CenterY + (Height / 2.0 - y) * pixel;
      uint8_t* p = &image[static_cast<size_t>(y) * Width * 4];
      for (int x = 0; x < Width; ++x, p += 4) {
        const int n = Iterations(CenterX + (x - Width / 2.0) * pixel, ci);
        // Inside black, outside never black.
        const uint8_t shade = n < 0 ? 0 : static_cast<uint8_t>(1 + n % 255);
        p[0] = shade;
        p[1] = static_cast<uint8_t>(shade / 2);
        p[2] = n < 0 ? 0 : static_cast<uint8_t>(255 - shade / 2);
        p[3] = 255;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  TReferencePng png(out, Width, Height);
  for (int y = 0; y < Height; ++y) png.WriteRow(&image[static_cast<size_t>(y) * Width * 4]);
  png.Finish();
  return 0;
}

// ---- the pairs

// The processor time of the children that ended, user and system, in milliseconds.
double ChildrenCpuMs() {
  const TChildCpu cpu = ChildCpuSeconds();
  return (cpu.User + cpu.System) * 1e3;
}

// Beside the wall time, which the machine's other work makes noisy, the run's processor time (cpu_ms,
// all threads of the process).
template <class F>
void TimeProcesses(benchmark::State& state, F run) {
  const double before = ChildrenCpuMs();
  for (auto _ : state) run(static_cast<int>(state.range(0)));
  state.counters["cpu_ms"] = benchmark::Counter((ChildrenCpuMs() - before) / static_cast<double>(state.iterations()));
}

void BM_DocRender(benchmark::State& state) { TimeProcesses(state, DocRender); }
void BM_Reference(benchmark::State& state) { TimeProcesses(state, RunReference); }

BENCHMARK(BM_DocRender)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--reference") == 0) return ReferenceMain(std::atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
