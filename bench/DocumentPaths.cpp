// Whole documents as a user renders them, each beside a C program doing the same work, both as
// processes of their own (the reference is this binary started with "--reference ...", so both pay a
// process start):
// - FixedCost: `zvdriver doc-render` of 1920 x 1080 at maxiter 1, where nearly all is the fixed cost
//   of a render (start, display bitmap, merge, PNG), beside C that colours the same pixels and writes
//   the same PNG with the same writer. Goal: at most 1.5 times the reference.
// - X87Formula: a compiled Mandelbrot formula (not the built-in loop) at 640 x 480, maxiter 500, on one
//   thread, on the program's default x87 path (`--sse2 off`) and on SSE2 (`--sse2 on`), beside C whose
//   loop stores its doubles to memory each iteration as compiled code does. Goals: x87 at most 1.1
//   times, SSE2 at most 1.05 times the reference.
// Run pinned, e.g. taskset -c 2,3 build/default/bench/DocumentPaths --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchDriver.h"
#include "bench/BenchPng.h"
#include "platform/Stream.h"

namespace {

using namespace zv;

constexpr int FixedWidth = 1920, FixedHeight = 1080;
constexpr int LoopWidth = 640, LoopHeight = 480, LoopMaxIter = 500;
// The view of both documents: the whole set. Both are 4:3 or wider, where the height spans 3 units at
// magnification 1, so the reference's pixel is ViewHeight / height.
constexpr double CenterX = -0.5, CenterY = 0, ViewHeight = 2.5;

std::string DocumentText(const char* name, int width, int height, const char* file, const char* entry, int maxIter) {
  return std::string(name) + " {\r\nfractal:\r\n  width=" + std::to_string(width) + " height=" + std::to_string(height) +
         " layers=1\r\nlayer:\r\n  caption=\"Background\" opacity=100 method=linear\r\nmapping:\r\n  center=" +
         std::to_string(CenterX) + "/" + std::to_string(CenterY) + " magn=" + std::to_string(3 / ViewHeight) +
         "\r\nformula:\r\n  filename=\"" + file + "\" entry=\"" + entry + "\" maxiter=" + std::to_string(maxIter) +
         " percheck=0\r\n}\r\n";
}

TBenchFolder& Folder() {
  static TBenchFolder folder("paths", "paths.zpr",
                             DocumentText("Fixed", FixedWidth, FixedHeight, "Builtin.zfm", "Mandelbrot", 1) + "\r\n" +
                                 DocumentText("Loop", LoopWidth, LoopHeight, "Mandel.zfm", "Mandel", LoopMaxIter));
  static const bool written = [] {
    TFileStream formula((folder.Path / "Mandel.zfm").string(), fmCreate);
    formula.WriteString("Mandel {\r\ninit:\r\n  z = 0\r\nloop:\r\n  z = sqr(z) + #pixel\r\nbailout:\r\n  |z| <= 4\r\n}\r\n");
    return true;
  }();
  (void)written;
  return folder;
}

void DocRender(const char* entry, int width, int height, std::vector<std::string> extra) {
  const std::string dir = Folder().Path.string();
  std::vector<std::string> args{"doc-render", dir + "/paths.zpr", entry, std::to_string(width), std::to_string(height),
                                dir + "/out/" + entry + ".png", "--formulas", dir};
  args.insert(args.end(), extra.begin(), extra.end());
  RunDriver(args);
}

void RunReference(const char* kind) {
  ::RunReference({kind, (Folder().Path / "out" / (std::string(kind) + "-reference.png")).string()});
}

// ---- the reference, in the child process

// The escape-time loop with z kept in memory between iterations, as compiled formula code keeps its
// variables.
int Iterations(double cr, double ci, int maxIter) {
  volatile double zr = 0, zi = 0;
  for (int n = 1; n <= maxIter; ++n) {
    const double r = zr, i = zi;
    zr = r * r - i * i + cr;
    zi = 2 * r * i + ci;
    if (!(zr * zr + zi * zi <= 4)) return n;
  }
  return -1;
}

int ReferenceMain(const char* kind, const char* out) {
  const bool fixed = std::strcmp(kind, "fixed") == 0;
  const int width = fixed ? FixedWidth : LoopWidth, height = fixed ? FixedHeight : LoopHeight;
  const int maxIter = fixed ? 1 : LoopMaxIter;
  const double pixel = ViewHeight / height;
  TReferencePng png(out, width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    const double ci = CenterY + (height / 2.0 - y) * pixel;
    for (int x = 0; x < width; ++x) {
      const int n = Iterations(CenterX + (x - width / 2.0) * pixel, ci, maxIter);
      const uint8_t shade = n < 0 ? 0 : static_cast<uint8_t>(n * 7);
      uint8_t* p = &row[static_cast<size_t>(x) * 4];
      p[0] = shade;
      p[1] = static_cast<uint8_t>(shade / 2);
      p[2] = static_cast<uint8_t>(255 - shade);
      p[3] = 255;
    }
    png.WriteRow(row.data());
  }
  png.Finish();
  return 0;
}

// ---- the pairs

void BM_FixedCostDocRender(benchmark::State& state) {
  for (auto _ : state) DocRender("Fixed", FixedWidth, FixedHeight, {});
}
void BM_FixedCostReference(benchmark::State& state) {
  for (auto _ : state) RunReference("fixed");
}
void BM_X87FormulaDocRender(benchmark::State& state) {
  for (auto _ : state) DocRender("Loop", LoopWidth, LoopHeight, {"--threads", "1", "--sse2", "off"});
}
void BM_SSE2FormulaDocRender(benchmark::State& state) {
  for (auto _ : state) DocRender("Loop", LoopWidth, LoopHeight, {"--threads", "1", "--sse2", "on"});
}
void BM_FormulaReference(benchmark::State& state) {
  for (auto _ : state) RunReference("loop");
}

BENCHMARK(BM_FixedCostDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FixedCostReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_X87FormulaDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SSE2FormulaDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormulaReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--reference") == 0) return ReferenceMain(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
