// Whole documents as a user renders them, each beside a C program doing the same work, both as
// processes of their own (the reference is this binary started with "--reference ...", so both pay a
// process start):
// - FixedCost: `zvdriver doc-render` of 1920 x 1080 at maxiter 1, where nearly all is the fixed cost
//   of a render (start, display bitmap, merge, PNG), beside C that colours the same pixels and writes
//   the same PNG with the same writer. Goal: at most 1.5 times the reference.
// - X87Formula, SSE2Formula: a compiled Mandelbrot formula (not the built-in loop) at 640 x 480,
//   maxiter 500, on one thread, on the program's default x87 path (`--sse2 off`) and on SSE2
//   (`--sse2 on`), each beside C doing the same arithmetic with z stored to memory every iteration, as
//   compiled code stores it: for x87, extended arithmetic (long double, which g++ computes on the x87
//   stack) rounding z to double at each store; for SSE2, double arithmetic. Goals: x87 at most 1.1
//   times, SSE2 at most 1.05 times its reference.
// Each side prints the points it calculated and their iterations (counters "points" and "iterations");
// a program side whose figures differ from its reference's (beyond rounding) fails with an error.
// Run pinned, e.g. taskset -c 2,3 build/default/bench/DocumentPaths --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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

TWork DocRender(const char* entry, int width, int height, std::vector<std::string> extra) {
  const std::string dir = Folder().Path.string();
  std::vector<std::string> args{"doc-render", dir + "/paths.zpr", entry, std::to_string(width), std::to_string(height),
                                dir + "/out/" + entry + ".png", "--formulas", dir};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunDriverWork(args);
}

TWork RunReference(const char* kind) {
  return RunReferenceWork({kind, (Folder().Path / "out" / (std::string(kind) + "-reference.png")).string()});
}

// ---- the reference, in the child process

// The escape-time loop with z kept in memory between iterations, as compiled formula code keeps its
// variables. Real is double for the SSE2 path; long double for the x87 path, whose stack computes in
// extended precision and rounds z to double where it stores it.
template <typename Real>
int Iterations(double cr, double ci, int maxIter) {
  volatile double zr = 0, zi = 0;
  for (int n = 1; n <= maxIter; ++n) {
    const Real r = zr, i = zi;
    zr = static_cast<double>(r * r - i * i + cr);
    zi = static_cast<double>(2 * r * i + ci);
    const Real a = zr, b = zi;
    if (!(a * a + b * b <= 4)) return n;
  }
  return -1;
}

int ReferenceMain(const char* kind, const char* out) {
  const bool fixed = std::strcmp(kind, "fixed") == 0;
  const bool x87 = std::strcmp(kind, "loop-x87") == 0;
  const int width = fixed ? FixedWidth : LoopWidth, height = fixed ? FixedHeight : LoopHeight;
  const int maxIter = fixed ? 1 : LoopMaxIter;
  const double pixel = ViewHeight / height;
  TReferencePng png(out, width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  long long iterations = 0;
  for (int y = 0; y < height; ++y) {
    const double ci = CenterY + (height / 2.0 - y) * pixel;
    for (int x = 0; x < width; ++x) {
      const double cr = CenterX + (x - width / 2.0) * pixel;
      const int n = x87 ? Iterations<long double>(cr, ci, maxIter) : Iterations<double>(cr, ci, maxIter);
      // Counted as the program counts them: an inside point at the maximum, an escaping one with the
      // iteration that left the bailout in the built-in loop, without it in formula code.
      iterations += n < 0 ? maxIter : fixed ? n : n - 1;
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
  std::printf("work %lld %lld\n", static_cast<long long>(width) * height, iterations);
  return 0;
}

// ---- the pairs

// A program side: runs it, shows its work, and fails when that is not the reference's.
void ProgramSide(benchmark::State& state, const char* reference, const char* entry, int width, int height,
                 std::vector<std::string> extra) {
  const TWork expected = RunReference(reference);
  TWork work;
  for (auto _ : state) work = DocRender(entry, width, height, extra);
  ShowWork(state, work);
  // The program's view and arithmetic may round a boundary point otherwise than C does: a few
  // iterations in a million.
  if (work.Points != expected.Points ||
      std::abs(work.Iterations - expected.Iterations) > expected.Iterations / 100000)
    state.SkipWithError(("the program calculated " + std::to_string(work.Points) + " points, " +
                         std::to_string(work.Iterations) + " iterations; its reference " +
                         std::to_string(expected.Points) + ", " + std::to_string(expected.Iterations))
                            .c_str());
}

void ReferenceSide(benchmark::State& state, const char* kind) {
  TWork work;
  for (auto _ : state) work = RunReference(kind);
  ShowWork(state, work);
}

void BM_FixedCostDocRender(benchmark::State& state) {
  ProgramSide(state, "fixed", "Fixed", FixedWidth, FixedHeight, {});
}
void BM_FixedCostReference(benchmark::State& state) { ReferenceSide(state, "fixed"); }
void BM_X87FormulaDocRender(benchmark::State& state) {
  ProgramSide(state, "loop-x87", "Loop", LoopWidth, LoopHeight, {"--threads", "1", "--sse2", "off"});
}
void BM_X87FormulaReference(benchmark::State& state) { ReferenceSide(state, "loop-x87"); }
void BM_SSE2FormulaDocRender(benchmark::State& state) {
  ProgramSide(state, "loop-sse2", "Loop", LoopWidth, LoopHeight, {"--threads", "1", "--sse2", "on"});
}
void BM_SSE2FormulaReference(benchmark::State& state) { ReferenceSide(state, "loop-sse2"); }

BENCHMARK(BM_FixedCostDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FixedCostReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_X87FormulaDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_X87FormulaReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SSE2FormulaDocRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SSE2FormulaReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--reference") == 0) return ReferenceMain(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
