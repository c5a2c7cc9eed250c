// A compiled Mandelbrot formula beside C loops of the same formula, in one binary: SSE2 double code against
// a C double loop (both rounding toward minus infinity, as compiled SSE2 code does), x87 double and
// extended code against a C long double loop, each C loop also in the compiled code's own order of
// operations (C's 2 * x * y is (x + x) y, the compiled code's x y + x y) (the x87 double formula is compiled
// with SSE2 code switched off for its own compilation only), and the per-pixel cost of a formula
// with empty sections; extended code and the C long double loop also on pixels whose loops end in their
// first turn, which shows what a pixel's setup and exit cost; and arbitrary-precision code at 30, 100 and
// 1000 digits against the same loop on MPFR at the same precision (items there are iterations, so the time
// per item is per iteration).
// Iteration counts are compared over the benchmark's pixels before any timing; a mismatch ends the
// benchmark with an error.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHuge.h"
#include "compiler/CompBackEnd.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "compiler/CompX86Generator.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompEntries.h"

namespace {

using namespace zv;

constexpr int32_t MaxIter = 256;

const char* const Mandelbrot = "Mandel {\ninit:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4\n}\n";
const char* const Empty = "Empty {\ninit:\nz = 0\nloop:\nbailout:\nfalse\n}\n";

class TListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// One compiled formula with its per-pixel routine, storage block and context.
struct TCompiled {
  TCompiled(const char* text, uint8_t floatType, bool sse2, int32_t digits = 30) {
    Float.SetFloatType(floatType);
    Float.SetPrecision(digits);
    Constants.SetMaxIter(MaxIter);
    Configuration = CreateFormulaConfiguration();
    Reader = TEntryReader::CreateFromText(text, true);
    FrontEnd = CreateFrontEnd(Configuration.get(), nullptr);
    FrontEnd->Compile(*Reader, 0, &Listener);
    Link = std::make_unique<TLinkContext>(&Float, 0, &Constants);
    BackEnd = std::make_unique<TCompilerBackEnd>(*Link, nullptr);
    BackEnd->Generate(FrontEnd.get(), nullptr);
    (void)sse2;
    Code = std::make_unique<TExecutableCodeAssembler>(Float);
    TIterationSections sections;
    sections.Init = BackEnd->FindRoutine("INIT");
    sections.Loop = BackEnd->FindRoutine("LOOP");
    sections.Bailout = BackEnd->FindRoutine("BAILOUT");
    sections.DataOffset = ctx::FormulaData;
    // As the layer assembles it: with the colourings' calls, here of colourings without code.
    sections.ColoringCalls = true;
    AssembleIterationCode(*Code, sections);
    Context = CreateRunTimeContext(Float);
    Context->Common.MaxIter = MaxIter;
    Allocation = AllocAlignedZeroed(static_cast<size_t>(std::max(BackEnd->Globals().StorageSize(), 16)), Block);
    BackEnd->Globals().InitializeStorage(Block, nullptr, Context);
    Context->Common.FormulaData = Block;
    Entry = Code->CodeAddress();
    if (floatType == ftArbitrary) {
      THugeFractalVars& vars = Context->Vars.Huge;
      for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1],
                                     &vars.Pixel[0], &vars.Pixel[1]}) {
        HugeFields.push_back(std::make_unique<THugeFloatMath>(digits));
        *field = HugeFields.back().get();
      }
    }
  }
  ~TCompiled() {
    BackEnd->Globals().FinalizeStorage(Block, Context);
    std::free(Allocation);
    FreeRunTimeContext(Context);
  }
  int32_t Run(long double re, long double im) {
    if (Float.FloatType() == ftArbitrary) {
      Context->Vars.Huge.Pixel[0]->SetExtended(re);
      Context->Vars.Huge.Pixel[1]->SetExtended(im);
    } else if (Float.FloatType() == ftExtended) {
      Context->Vars.Extended.Pixel[0] = re;
      Context->Vars.Extended.Pixel[1] = im;
    } else {
      Context->Vars.Double.Pixel[0] = static_cast<double>(re);
      Context->Vars.Double.Pixel[1] = static_cast<double>(im);
    }
    RunCompiledCode(Entry, Context);
    return Context->Common.NumIter;
  }

  TFloatConfiguration Float;
  TFormulaConstants Constants;
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TListener Listener;
  std::unique_ptr<TLinkContext> Link;
  std::unique_ptr<TCompilerBackEnd> BackEnd;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  TRunTimeContext* Context = nullptr;
  void* Block = nullptr;
  void* Allocation = nullptr;
  const void* Entry = nullptr;
  std::vector<std::unique_ptr<THugeFloatMath>> HugeFields;
};

// The compiled loop's order: z := z^2 + c, then the bailout; an escape in iteration k counts k - 1. C's
// 2 * x * y is (x + x) y; in the compiled code's own order, x y + x y, the imaginary part's own chain of
// dependences holds one addition more, so the gap between the two C loops is what the formula's order of
// operations costs.
template <class T, bool CompiledOrder = false>
__attribute__((noinline)) int32_t CLoop(T cr, T ci) {
  T x = 0, y = 0;
  int32_t n = MaxIter;
  for (;;) {
    const T nx = x * x - y * y + cr;
    if constexpr (CompiledOrder) {
      const T xy = x * y;
      y = xy + xy + ci;
    } else {
      y = 2 * x * y + ci;
    }
    x = nx;
    if (!(x * x + y * y <= 4)) break;
    if (--n == 0) break;
  }
  return MaxIter - n;
}

// What x87 double code computes, in C: the arithmetic in long double, #z rounded to double where the
// sections store it, and read back from those doubles; the compiled code's order. Each rounding is a
// store and a load of the x87 unit that stands on the loop's chain of dependences: the least time that
// compiled x87 double code can take with its results.
__attribute__((noinline)) int32_t CLoopStoredAsDouble(double cr, double ci) {
  double x = 0, y = 0;
  int32_t n = MaxIter;
  for (;;) {
    const long double lx = x, ly = y;
    const long double xy = lx * ly;
    const double nx = static_cast<double>(lx * lx - ly * ly + cr);
    y = static_cast<double>(xy + xy + ci);
    x = nx;
    const long double bx = x, by = y;
    if (!(bx * bx + by * by <= 4)) break;
    if (--n == 0) break;
  }
  return MaxIter - n;
}

// Pixels of a 16 x 16 grid over the set and its surroundings.
std::vector<std::pair<double, double>> Pixels() {
  std::vector<std::pair<double, double>> pixels;
  for (int32_t j = 0; j < 16; ++j)
    for (int32_t i = 0; i < 16; ++i) pixels.emplace_back(-2.1 + i * 2.7 / 15, -1.2 + j * 2.4 / 15);
  return pixels;
}

// Pixels on a circle of radius 3 around the origin: every loop ends in its first turn, so the time per pixel
// is the cost of a pixel's setup and exit with one turn.
std::vector<std::pair<double, double>> EscapingPixels() {
  std::vector<std::pair<double, double>> pixels;
  for (int32_t i = 0; i < 256; ++i) pixels.emplace_back(3 * std::cos(i * 0.0245), 3 * std::sin(i * 0.0245));
  return pixels;
}

template <class T>
void RunCLoop(benchmark::State& state, int rounding, int32_t (*loop)(T, T) = CLoop<T>, bool escaping = false) {
  const auto pixels = escaping ? EscapingPixels() : Pixels();
  const int saved = std::fegetround();
  std::fesetround(rounding);
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(loop(static_cast<T>(re), static_cast<T>(im)));
  std::fesetround(saved);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

template <class T>
void RunCompiled(benchmark::State& state, uint8_t floatType, bool sse2, int rounding, bool escaping = false) {
  std::unique_ptr<TCompiled> compiled;
  SetSSE2CodeGeneration(sse2);
  try {
    compiled = std::make_unique<TCompiled>(Mandelbrot, floatType, sse2);
  } catch (const std::exception& error) {
    SetSSE2CodeGeneration(true);
    state.SkipWithError((std::string("the formula does not compile yet: ") + error.what()).c_str());
    return;
  }
  SetSSE2CodeGeneration(true);
  const auto pixels = escaping ? EscapingPixels() : Pixels();
  const int saved = std::fegetround();
  std::fesetround(rounding);
  int32_t mismatches = 0;
  for (const auto& [re, im] : pixels)
    if (compiled->Run(re, im) != CLoop<T>(static_cast<T>(re), static_cast<T>(im))) ++mismatches;
  std::fesetround(saved);
  if (mismatches > 0) {
    state.SkipWithError(("iteration counts differ from the C loop at " + std::to_string(mismatches) + " pixels").c_str());
    return;
  }
  for (auto _ : state)
    for (const auto& [re, im] : pixels) benchmark::DoNotOptimize(compiled->Run(re, im));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

void BM_CDoubleDownward(benchmark::State& state) { RunCLoop<double>(state, FE_DOWNWARD); }
void BM_CDoubleDownwardCompiledOrder(benchmark::State& state) {
  RunCLoop<double>(state, FE_DOWNWARD, CLoop<double, true>);
}
void BM_CompiledSSE2Double(benchmark::State& state) { RunCompiled<double>(state, ftDouble, true, FE_DOWNWARD); }
void BM_CLongDouble(benchmark::State& state) { RunCLoop<long double>(state, FE_TONEAREST); }
void BM_CLongDoubleCompiledOrder(benchmark::State& state) {
  RunCLoop<long double>(state, FE_TONEAREST, CLoop<long double, true>);
}
void BM_CLongDoubleStoredAsDouble(benchmark::State& state) {
  RunCLoop<double>(state, FE_TONEAREST, CLoopStoredAsDouble);
}
void BM_CompiledX87Double(benchmark::State& state) { RunCompiled<long double>(state, ftDouble, false, FE_TONEAREST); }
void BM_CompiledExtended(benchmark::State& state) { RunCompiled<long double>(state, ftExtended, false, FE_TONEAREST); }
void BM_CLongDoubleEscaping(benchmark::State& state) {
  RunCLoop<long double>(state, FE_TONEAREST, CLoop<long double>, true);
}
void BM_CompiledExtendedEscaping(benchmark::State& state) {
  RunCompiled<long double>(state, ftExtended, false, FE_TONEAREST, true);
}

void BM_EmptyFormulaPerPixel(benchmark::State& state) {
  std::unique_ptr<TCompiled> compiled;
  try {
    compiled = std::make_unique<TCompiled>(Empty, ftDouble, false);
  } catch (const std::exception& error) {
    state.SkipWithError((std::string("the formula does not compile yet: ") + error.what()).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(compiled->Run(0, 0));
}

// The compiled loop's order on MPFR, rounding to nearest at the digits' bits.
class TMpfrLoop : public bench::TMpfrNumbers {
public:
  using TMpfrNumbers::TMpfrNumbers;

  int32_t Run(double re, double im) {
    Start(re, im);
    int32_t n = MaxIter;
    for (;;) {
      mpfr_sqr(t, x, MPFR_RNDN);
      mpfr_sqr(u, y, MPFR_RNDN);
      mpfr_sub(t, t, u, MPFR_RNDN);
      mpfr_mul(y, x, y, MPFR_RNDN);
      mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
      mpfr_add(y, y, ci, MPFR_RNDN);
      mpfr_add(x, t, cr, MPFR_RNDN);
      mpfr_sqr(t, x, MPFR_RNDN);
      mpfr_sqr(u, y, MPFR_RNDN);
      mpfr_add(t, t, u, MPFR_RNDN);
      if (!(mpfr_cmp_ui(t, 4) <= 0)) break;
      if (--n == 0) break;
    }
    return MaxIter - n;
  }
};

void BM_Mpfr(benchmark::State& state) { bench::RunMpfr<TMpfrLoop>(state, bench::HugePixels(Pixels())); }

void BM_CompiledArbitrary(benchmark::State& state) {
  const auto digits = static_cast<int32_t>(state.range(0));
  std::unique_ptr<TCompiled> compiled;
  try {
    compiled = std::make_unique<TCompiled>(Mandelbrot, ftArbitrary, false, digits);
  } catch (const std::exception& error) {
    state.SkipWithError((std::string("the formula does not compile yet: ") + error.what()).c_str());
    return;
  }
  bench::RunAgainstMpfr<TMpfrLoop>(state, bench::HugePixels(Pixels()),
                                   [&](double re, double im) { return compiled->Run(re, im); });
}

BENCHMARK(BM_CDoubleDownward);
BENCHMARK(BM_CDoubleDownwardCompiledOrder);
BENCHMARK(BM_CompiledSSE2Double);
BENCHMARK(BM_CLongDouble);
BENCHMARK(BM_CLongDoubleCompiledOrder);
BENCHMARK(BM_CLongDoubleStoredAsDouble);
BENCHMARK(BM_CompiledX87Double);
BENCHMARK(BM_CompiledExtended);
BENCHMARK(BM_CLongDoubleEscaping);
BENCHMARK(BM_CompiledExtendedEscaping);
BENCHMARK(BM_EmptyFormulaPerPixel);
BENCHMARK(BM_Mpfr)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledArbitrary)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
