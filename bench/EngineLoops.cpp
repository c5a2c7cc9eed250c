// The built-in Mandelbrot loops beside reference loops in one binary: double and extended precision
// beside a C long double loop that takes the same steps (maxiter - 1 steps, each but the last tested),
// over a view of the set, over one of quickly escaping pixels, with a layer's default colouring parts,
// and split into the fixed cost of a pixel (maxiter 1) and the cost of an iteration (one inside pixel);
// arbitrary precision at 30, 100 and 1000 digits beside the same loop on MPFR at the digits' bits (items
// are iterations there); periodicity checking on and off over a view that is mostly inside; and the time
// a stop takes to end a pixel at the largest maxiter; and the whole layer on 1, 2, 4 and 8 threads
// beside the same pixels' C loops on as many plain threads. Counts are compared before any timing; a mismatch
// ends the benchmark with an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchHuge.h"
#include "compiler/CompExecutable.h"
#include "engine/FracBuiltinLoops.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "foundation/anim/AnimController.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/support/FixedPolicy.h"

namespace {

using namespace zv;

constexpr int32_t MaxIter = 256;

// One context with the built-in Mandelbrot's data (bailout 4) and no colourings.
class TBuiltIn {
public:
  TBuiltIn(uint8_t floatType, int32_t digits = 30) {
    Float.SetFloatType(floatType);
    Float.SetPrecision(digits);
    Context = CreateRunTimeContext(Float);
    Numbers = std::make_unique<THugeWorkingValues>(*Context);
    Context->Common.MappingScale = 2.7L / 256;
    PreparePeriodicity(*Context, 0, MaxIter);
    PreparePixelPeriodicity(*Context);
    Formula.PrepareData(*Context, {});
    LookUpRoutine();
  }
  ~TBuiltIn() {
    Formula.FreeData(*Context);
    Numbers.reset();
    FreeRunTimeContext(Context);
  }
  TBuiltIn(const TBuiltIn&) = delete;
  TBuiltIn& operator=(const TBuiltIn&) = delete;

  int32_t Run(double re, double im, int32_t maxIter = MaxIter) {
    switch (Float.FloatType()) {
      case ftDouble:
        Context->Vars.Double.Pixel[0] = re;
        Context->Vars.Double.Pixel[1] = im;
        break;
      case ftExtended:
        Context->Vars.Extended.Pixel[0] = re;
        Context->Vars.Extended.Pixel[1] = im;
        break;
      default:
        Context->Vars.Huge.Pixel[0]->SetExtended(re);
        Context->Vars.Huge.Pixel[1]->SetExtended(im);
        break;
    }
    Context->Common.MaxIter = maxIter;
    // Without periodicity checking the loops read none of its fields, which stay as prepared.
    if (Context->Common.PeriodicityMode != 0) PreparePixelPeriodicity(*Context);
    // As a strip runs its pixels: the routine for its colourings' parts was looked up once.
    RunCompiledCode(Routine, Context);
    return Context->Common.NumIter;
  }
  // After a change of the colourings' parts.
  void LookUpRoutine() { Routine = Formula.RoutineFor(*Context); }

  // The parts a layer's colourings give without entries: INIT empty, FINAL the iteration index.
  void UseDefaultParts() {
    TCommonFractalVars& common = Context->Common;
    common.InsideInit = common.OutsideInit = const_cast<void*>(EmptyRoutine());
    common.InsideFinal = common.OutsideFinal = const_cast<void*>(BuiltInIndexRoutine(ikIterations, Float.FloatType()));
    LookUpRoutine();
  }
  // An INIT part of generated code of its own (a return alone), as a colouring with an entry has. Marked
  // as x87 code that calls nothing (`x87`), it is one as the compiler makes it: within the slot's frame.
  void UseCompiledPart(bool x87 = false, bool outside = false) {
    Part = std::make_unique<TExecutableCodeAssembler>(Float);
    if (x87) {
      Part->SetX87Part(true);
      Part->EmitFrameEnter(ctx::InsideData);
      Part->EmitFrameLeave();
    }
    Part->Assembler().Ret();
    (outside ? Context->Common.OutsideInit : Context->Common.InsideInit) = Part->GetCode();
    LookUpRoutine();
  }

  const TBuiltInFormula& Formula = BuiltInManager().Items(biMandelbrot);
  TFloatConfiguration Float;
  std::unique_ptr<TExecutableCodeAssembler> Part;
  TRunTimeContext* Context = nullptr;
  const void* Routine = nullptr;
  std::unique_ptr<THugeWorkingValues> Numbers;
};

// The built-in loop's steps in C: z := c, then maxiter - 1 steps of z := z^2 + c, each but the last
// tested on |z|^2 before the step.
__attribute__((noinline)) int32_t CLoop(long double cr, long double ci, int32_t maxIter = MaxIter) {
  long double x = cr, y = ci;
  int32_t n = maxIter > 1 ? maxIter - 1 : 1;
  for (;;) {
    const long double x2 = x * x, y2 = y * y;
    const long double s = x2 + y2;
    y = 2 * (x * y) + ci;
    x = (x2 - y2) + cr;
    if (n == 1) return maxIter;
    if (s > 4) return maxIter - n;
    --n;
  }
}

std::vector<std::pair<double, double>> Grid(double x0, double x1, double y0, double y1, int32_t size) {
  std::vector<std::pair<double, double>> pixels;
  for (int32_t j = 0; j < size; ++j)
    for (int32_t i = 0; i < size; ++i)
      pixels.emplace_back(x0 + i * (x1 - x0) / (size - 1), y0 + j * (y1 - y0) / (size - 1));
  return pixels;
}

// A 16 x 16 grid over the set and its surroundings, off the round numbers whose |c|^2 lies at the bailout
// (where a C compare of long doubles and the loop's compare of upper words part).
std::vector<std::pair<double, double>> Pixels() { return Grid(-2.1037, 0.5963, -1.2013, 1.1987, 16); }

int64_t Iterations(const std::vector<std::pair<double, double>>& pixels) {
  int64_t total = 0;
  for (const auto& [re, im] : pixels) total += CLoop(re, im);
  return total;
}


// Pixels that leave quickly (2 to 40 iterations, most below 10): the cost of a pixel's set-up and leaving
// weighs here.
std::vector<std::pair<double, double>> EscapingPixels() { return Grid(0.4037, 1.4037, 0.3987, 1.3987, 16); }

// Times a view's pixels on the built-in loop (with the colourings' parts of a layer without colouring
// entries when `parts` is set) after comparing their counts with the C loop's.
void RunBuiltIn(benchmark::State& state, uint8_t floatType, const std::vector<std::pair<double, double>>& pixels,
                bool parts = false) {
  TBuiltIn builtIn(floatType);
  if (parts) builtIn.UseDefaultParts();
  for (const auto& [re, im] : pixels) {
    const int32_t n = builtIn.Run(re, im), expected = CLoop(re, im);
    if (n != expected) {
      const std::string text = "iteration counts differ from the C loop at " + std::to_string(re) + ", " +
                               std::to_string(im) + ": " + std::to_string(n) + " for " + std::to_string(expected);
      state.SkipWithError(text.c_str());
      return;
    }
  }
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(builtIn.Run(re, im));
  state.SetItemsProcessed(state.iterations() * Iterations(pixels));
}

void RunC(benchmark::State& state, const std::vector<std::pair<double, double>>& pixels) {
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(CLoop(re, im));
  state.SetItemsProcessed(state.iterations() * Iterations(pixels));
}

void BM_CLongDouble(benchmark::State& state) { RunC(state, Pixels()); }
void BM_BuiltInDouble(benchmark::State& state) { RunBuiltIn(state, ftDouble, Pixels()); }
void BM_BuiltInExtended(benchmark::State& state) { RunBuiltIn(state, ftExtended, Pixels()); }
// The same view with the parts a layer calls when its colourings have no entries (INIT empty, FINAL the
// iteration index).
void BM_BuiltInWithParts(benchmark::State& state) {
  RunBuiltIn(state, static_cast<uint8_t>(state.range(0)), Pixels(), true);
}
void BM_CLongDoubleEscaping(benchmark::State& state) { RunC(state, EscapingPixels()); }
void BM_BuiltInEscaping(benchmark::State& state) {
  RunBuiltIn(state, static_cast<uint8_t>(state.range(0)), EscapingPixels());
}

// The fixed cost of one pixel (maxiter 1: entry, set-up, one step, exit), beside the C loop's call; with
// the default parts (range 1), with a part of compiled code, which switches MXCSR as well (range 2), or
// with a compiled part of x87 code that calls nothing, which needs no switch (range 3), or as a layer has
// that part: its outside colouring's INIT beside the inside colouring's default parts (range 4).
void BM_CPerPixel(benchmark::State& state) {
  double re = 0, im = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
    benchmark::DoNotOptimize(CLoop(re, im, 1));
  }
}
void BM_BuiltInPerPixel(benchmark::State& state) {
  TBuiltIn builtIn(static_cast<uint8_t>(state.range(0)));
  if (state.range(1) == 1) builtIn.UseDefaultParts();
  if (state.range(1) == 4) builtIn.UseDefaultParts();
  if (state.range(1) >= 2) builtIn.UseCompiledPart(state.range(1) >= 3, state.range(1) == 4);
  for (auto _ : state) benchmark::DoNotOptimize(builtIn.Run(0, 0, 1));
}

// The cost of an iteration alone: one inside pixel at maxiter 100000 (items are iterations).
constexpr int32_t BodyMaxIter = 100000;
void BM_CLongDoubleBody(benchmark::State& state) {
  double re = -0.1, im = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
    benchmark::DoNotOptimize(CLoop(re, im, BodyMaxIter));
  }
  state.SetItemsProcessed(state.iterations() * BodyMaxIter);
}
void BM_BuiltInBody(benchmark::State& state) {
  TBuiltIn builtIn(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(builtIn.Run(-0.1, 0.1, BodyMaxIter));
  state.SetItemsProcessed(state.iterations() * BodyMaxIter);
}

// The built-in arbitrary-precision loop's order on MPFR, rounding to nearest at the digits' bits.
class TMpfrLoop : public bench::TMpfrNumbers {
public:
  using TMpfrNumbers::TMpfrNumbers;

  int32_t Run(double re, double im) {
    Start(re, im);
    int32_t count = MaxIter;
    for (;;) {
      mpfr_sqr(t, x, MPFR_RNDN);
      mpfr_sqr(u, y, MPFR_RNDN);
      mpfr_add(s, t, u, MPFR_RNDN);
      if (mpfr_cmp_ui(s, 4) > 0) break;
      mpfr_mul(y, x, y, MPFR_RNDN);
      mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
      mpfr_add(y, y, ci, MPFR_RNDN);
      mpfr_sub(x, t, u, MPFR_RNDN);
      mpfr_add(x, x, cr, MPFR_RNDN);
      if (--count == 0) break;
    }
    return MaxIter - count;
  }
};

void BM_Mpfr(benchmark::State& state) { bench::RunMpfr<TMpfrLoop>(state, bench::HugePixels(Pixels())); }

void BM_BuiltInArbitrary(benchmark::State& state) {
  TBuiltIn builtIn(ftArbitrary, static_cast<int32_t>(state.range(0)));
  bench::RunAgainstMpfr<TMpfrLoop>(state, bench::HugePixels(Pixels()),
                                   [&](double re, double im) { return builtIn.Run(re, im); });
}

// A view of the main cardioid and the period-2 disc with a rim of outside points, at maxiter 5000:
// periodicity checking off (0) and on (normal, 2), each pixel handing its hint to the next as a strip does.
void BM_Periodicity(benchmark::State& state) {
  constexpr int32_t DeepMaxIter = 5000;
  const auto mode = static_cast<uint8_t>(state.range(0));
  TBuiltIn builtIn(ftExtended);
  const auto pixels = Grid(-1.3, 0.3, -0.6, 0.6, 24);
  builtIn.Context->Common.MappingScale = 1.6L / 24;
  PreparePeriodicity(*builtIn.Context, mode, DeepMaxIter);
  const auto run = [&](double re, double im) {
    const int32_t n = builtIn.Run(re, im, DeepMaxIter);
    builtIn.Context->Common.PeriodicityHint = mode ? NextPeriodicityHint(n, DeepMaxIter) : 0;
    return n;
  };
  for (const auto& [re, im] : pixels) {
    const int32_t n = run(re, im), expected = CLoop(re, im, DeepMaxIter);
    if (n != expected) {
      const std::string text = "iteration counts differ from the loop without periodicity checking at " +
                               std::to_string(re) + ", " + std::to_string(im) + ": " + std::to_string(n) +
                               " for " + std::to_string(expected);
      state.SkipWithError(text.c_str());
      return;
    }
  }
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(run(re, im));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

// The C loop over the periodicity view: the reference for BM_Periodicity/0.
void BM_CLongDoubleInside(benchmark::State& state) {
  const auto pixels = Grid(-1.3, 0.3, -0.6, 0.6, 24);
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(CLoop(re, im, 5000));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

// From the stop flag to the return of a pixel that would run 2^31 - 1 iterations: the INIT part tells
// when the loop runs.
void BM_StopLatency(benchmark::State& state) {
  const auto floatType = static_cast<uint8_t>(state.range(0));
  static std::atomic<int32_t> started{0};
  TFloatConfiguration configuration;
  TExecutableCodeAssembler code(configuration);
  TX86Assembler& a = code.Assembler();
  a.MovRegImm64(rAX, reinterpret_cast<int64_t>(&started));
  a.MovMemImm(w32, MakeBaseOperand(rAX, 0), 1);
  a.Ret();
  void* init = code.GetCode();
  TBuiltIn builtIn(floatType);
  builtIn.Context->Common.InsideInit = init;
  builtIn.LookUpRoutine();
  for (auto _ : state) {
    started = 0;
    builtIn.Context->Common.Stop.store(0);
    std::thread worker([&] { builtIn.Run(-0.1, 0.1, 2147483647); });
    while (started == 0) std::this_thread::yield();
    const auto begin = std::chrono::steady_clock::now();
    builtIn.Context->Common.Stop.store(1, std::memory_order_relaxed);
    worker.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
}

BENCHMARK(BM_CLongDouble);
BENCHMARK(BM_BuiltInDouble);
BENCHMARK(BM_BuiltInExtended);
BENCHMARK(BM_BuiltInWithParts)->Arg(ftDouble)->Arg(ftExtended);
BENCHMARK(BM_CLongDoubleEscaping);
BENCHMARK(BM_BuiltInEscaping)->Arg(ftDouble)->Arg(ftExtended);
BENCHMARK(BM_CPerPixel);
BENCHMARK(BM_BuiltInPerPixel)->ArgsProduct({{ftDouble, ftExtended}, {0, 1, 2, 3, 4}});
BENCHMARK(BM_CLongDoubleBody);
BENCHMARK(BM_BuiltInBody)->Arg(ftDouble)->Arg(ftExtended);
BENCHMARK(BM_Mpfr)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltInArbitrary)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CLongDoubleInside)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Periodicity)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopLatency)->Arg(ftDouble)->Arg(ftExtended)->Arg(ftArbitrary)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- the whole layer on threads

constexpr int32_t LayerWidth = 320;
constexpr int32_t LayerHeight = 240;

// The layer's view: the whole set, row by row, periodicity off.
const char* const LayerSection =
    "Bench {\nlayer:\n method=linear\nmapping:\n center=-0.6/0 magn=1\nformula:\n maxiter=256 percheck=0\n}\n";

// The same view's pixel locations for the C loops (4 units across the width).
std::vector<std::pair<double, double>> LayerPixels() {
  std::vector<std::pair<double, double>> pixels;
  const double scale = 4.0 / LayerWidth;
  for (int32_t y = 0; y < LayerHeight; ++y)
    for (int32_t x = 0; x < LayerWidth; ++x)
      pixels.emplace_back(-0.6 + (x - LayerWidth / 2) * scale, (LayerHeight / 2 - y) * scale);
  return pixels;
}

class TBenchLayer {
public:
  explicit TBenchLayer(int32_t threads) {
    SetLayerThreadCount(threads);
    Layer = std::make_unique<TLayer>(&Container, 0, &Policy, &Updates);
    Layer->OnCalculationEnd = [this](TLayerEngine* layer) { Ended(layer); };
    auto reader = TParReader::CreateFromText(LayerSection);
    Layer->BeginUpdate();
    Layer->SetSize(LayerWidth, LayerHeight);
    Layer->ReadItem(*reader, nullptr);
    Layer->GetFormula().SelectBuiltIn(biMandelbrot, TBuiltInValues{});
    Layer->EndUpdate();
    Wait();
  }
  ~TBenchLayer() { Layer->Stop(); }

  void Calculate() {
    Layer->ScheduleRecalculation();
    Wait();
  }
  void Wait() {
    {
      std::unique_lock<std::mutex> lock(Lock);
      EndedEvent.wait(lock, [&] { return Layer->GetCalculationState() != lsCalculating; });
    }
    Layer->Stop();
  }
  void Ended(TLayerEngine*) {
    std::lock_guard<std::mutex> lock(Lock);
    EndedEvent.notify_all();
  }

  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  test::TFixedPolicy Policy;
  TUpdateRectList Updates;
  std::unique_ptr<TLayer> Layer;
  std::mutex Lock;
  std::condition_variable EndedEvent;
};

int64_t LayerIterations() {
  static const int64_t total = Iterations(LayerPixels());
  return total;
}

// The whole layer (strips, mapping, built-in loop, colour map, image) on N threads.
void BM_LayerThreads(benchmark::State& state) {
  const auto threads = static_cast<int32_t>(state.range(0));
  TBenchLayer layer(threads);
  for (auto _ : state) layer.Calculate();
  state.SetItemsProcessed(state.iterations() * LayerIterations());
}

// The reference: the same pixels' C loops on N plain threads, rows handed out one at a time.
void BM_CLoopThreads(benchmark::State& state) {
  const auto threads = static_cast<int32_t>(state.range(0));
  const auto pixels = LayerPixels();
  for (auto _ : state) {
    std::atomic<int32_t> nextRow{0};
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        // Calculation threads run below normal priority (nice + 5): so do these, so that neither side
        // loses its core to other work on a shared machine more than the other.
        setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), std::min(getpriority(PRIO_PROCESS, 0) + 5, 19));
        for (int32_t row; (row = nextRow.fetch_add(1)) < LayerHeight;)
          for (int32_t x = 0; x < LayerWidth; ++x) {
            const auto& [re, im] = pixels[static_cast<size_t>(row) * LayerWidth + x];
            benchmark::DoNotOptimize(CLoop(re, im));
          }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  state.SetItemsProcessed(state.iterations() * LayerIterations());
}

BENCHMARK(BM_CLoopThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
