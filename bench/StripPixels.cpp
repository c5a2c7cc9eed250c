// What a strip costs per pixel beyond the loop: the whole built-in Mandelbrot set at 1920 x 1080 and
// maxiter 1 (a point's set-up, one step, its colouring and store), calculated as one Linear strip on this
// thread, beside C that maps, iterates and stores a 16-bit code per pixel. Items are pixels.
// Run pinned, e.g. taskset -c 4 build/default/bench/StripPixels --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FracCompute.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"
#include "foundation/GenClasses.h"
#include "tests/support/FixedPolicy.h"

namespace {

using namespace zv;

constexpr int32_t Width = 1920, Height = 1080;

struct TStripBench {
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  test::TFixedPolicy Policy;
  TUpdateRectList Updates;
  std::unique_ptr<TLayer> Layer = std::make_unique<TLayer>(&Container, 0, &Policy, &Updates);

  TStripBench() {
    auto reader = TParReader::CreateFromText(
        "Set {\nlayer:\n method=linear\nmapping:\n center=-0.5/0 magn=1.2\nformula:\n maxiter=1 percheck=0\n}\n");
    Layer->BeginUpdate();
    Layer->SetSize(Width, Height);
    Layer->ReadItem(*reader, nullptr);
    Layer->GetFormula().SelectBuiltIn(0, TBuiltInValues{});
    Layer->EndUpdate();
    Layer->Stop();
  }
};

void BM_StripPerPixel(benchmark::State& state) {
  TStripBench bench;
  std::unique_ptr<TCompute> strip = bench.Layer->CreateCompute();
  for (auto _ : state) {
    strip->SetRect({0, 0, Width, Height});
    strip->SetState(ssNotStarted);
    strip->SetResumePoint(-1, 0, 0);
    strip->Run();
  }
  state.SetItemsProcessed(state.iterations() * Width * Height);
}

void BM_CPerPixel(benchmark::State& state) {
  std::vector<uint16_t> image(static_cast<size_t>(Width) * Height);
  const double pixel = 2.5 / Height;
  for (auto _ : state) {
    for (int32_t y = 0; y < Height; ++y) {
      const long double ci = (Height / 2.0 - y) * pixel;
      for (int32_t x = 0; x < Width; ++x) {
        const long double cr = -0.5 + (x - Width / 2.0) * pixel;
        // One step from z = 0 leaves z = c; outside when it was beyond the bailout.
        image[static_cast<size_t>(y) * Width + x] = cr * cr + ci * ci > 4 ? 1 : 51200;
      }
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations() * Width * Height);
}

BENCHMARK(BM_StripPerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
