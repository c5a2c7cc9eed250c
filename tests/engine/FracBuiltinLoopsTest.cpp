#include "engine/FracBuiltinLoops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompExecutable.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {
namespace {

// Callable parts for the loops to call: counters of INIT, LOOP and FINAL calls per side, the x87 tag
// word each FINAL call found, and a flag raised when INIT runs.
struct TPartRecord {
  std::atomic<int32_t> Init{0}, InsideLoop{0}, OutsideLoop{0}, InsideFinal{0}, OutsideFinal{0};
  std::atomic<int32_t> FinalTags{0};
};

class TParts {
public:
  explicit TParts(TPartRecord& record) {
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    TX86Assembler& a = FCode->Assembler();
    const auto count = [&](std::atomic<int32_t>& counter) {
      a.MovRegImm64(rAX, reinterpret_cast<int64_t>(&counter));
      a.AddMemImm(w32, MakeBaseOperand(rAX, 0), 1);
    };
    const auto counter = [&](std::atomic<int32_t>& counter) {
      const int32_t start = a.Align(16);
      count(counter);
      a.Ret();
      return start;
    };
    // A FINAL part also stores the tag word of the x87 stack (0xFFFF when empty) in the record.
    const auto final = [&](std::atomic<int32_t>& counter) {
      const int32_t start = a.Align(16);
      count(counter);
      a.SubRegImm(w64, rSP, 40);
      a.FnstenvMem(MakeBaseOperand(rSP, 0));
      a.MovRegMem(w32, rDX, MakeBaseOperand(rSP, 8));
      a.AndRegImm(w32, rDX, 0xFFFF);
      a.MovRegImm64(rAX, reinterpret_cast<int64_t>(&record.FinalTags));
      a.MovMemReg(w32, MakeBaseOperand(rAX, 0), rDX);
      a.FldenvMem(MakeBaseOperand(rSP, 0));
      a.AddRegImm(w64, rSP, 40);
      a.Ret();
      return start;
    };
    const int32_t init = counter(record.Init);
    const int32_t insideLoop = counter(record.InsideLoop);
    const int32_t outsideLoop = counter(record.OutsideLoop);
    const int32_t insideFinal = final(record.InsideFinal);
    const int32_t outsideFinal = final(record.OutsideFinal);
    a.FinishLabels();
    uint8_t* base = FCode->GetCode();
    Init = base + init;
    InsideLoop = base + insideLoop;
    OutsideLoop = base + outsideLoop;
    InsideFinal = base + insideFinal;
    OutsideFinal = base + outsideFinal;
  }
  void* Init;
  void* InsideLoop;
  void* OutsideLoop;
  void* InsideFinal;
  void* OutsideFinal;

private:
  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
};

const char* FloatName(uint8_t floatType) {
  return floatType == ftDouble ? "Double" : floatType == ftExtended ? "Extended" : "Arbitrary";
}

// One context of a float type with its numbers, the parts in its code pointers and a built-in formula's
// data.
class TLoopRunner {
public:
  TLoopRunner(uint8_t floatType, int32_t index, const TBuiltInValues& values, TPartRecord& record,
              bool loopParts = false)
      : FFormula(BuiltInManager().Items(index)), FParts(record) {
    FConfiguration.SetFloatType(floatType);
    FConfiguration.SetPrecision(30);
    Context = CreateRunTimeContext(FConfiguration);
    FNumbers = std::make_unique<THugeWorkingValues>(*Context);
    TCommonFractalVars& common = Context->Common;
    common.InsideInit = common.OutsideInit = FParts.Init;
    common.InsideFinal = FParts.InsideFinal;
    common.OutsideFinal = FParts.OutsideFinal;
    if (loopParts) {
      common.InsideLoop = FParts.InsideLoop;
      common.OutsideLoop = FParts.OutsideLoop;
    }
    common.MappingScale = 1e-7L;
    PreparePeriodicity(*Context, 0, 100);
    FFormula.PrepareData(*Context, values);
  }
  ~TLoopRunner() {
    FFormula.FreeData(*Context);
    FNumbers.reset();
    FreeRunTimeContext(Context);
  }

  void SetPixel(long double re, long double im) {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        Context->Vars.Double.Pixel[0] = static_cast<double>(re);
        Context->Vars.Double.Pixel[1] = static_cast<double>(im);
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
  }
  int32_t Run(int32_t maxIter) {
    Context->Common.MaxIter = maxIter;
    PreparePixelPeriodicity(*Context);
    FFormula.Run(*Context);
    return Context->Common.NumIter;
  }
  long double Z(int32_t part) const {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        return Context->Vars.Double.Z[part];
      case ftExtended:
        return Context->Vars.Extended.Z[part];
      default:
        return Context->Vars.Huge.Z[part]->GetExtended();
    }
  }

  TRunTimeContext* Context = nullptr;

private:
  const TBuiltInFormula& FFormula;
  TParts FParts;
  TFloatConfiguration FConfiguration;
  std::unique_ptr<THugeWorkingValues> FNumbers;
};

class BuiltInLoopTest : public testing::TestWithParam<uint8_t> {};

INSTANTIATE_TEST_SUITE_P(FloatTypes, BuiltInLoopTest, testing::Values(ftDouble, ftExtended, ftArbitrary),
                         [](const testing::TestParamInfo<uint8_t>& info) { return FloatName(info.param); });

// Pixels with every kind of fate: early and late escapes, inside points, the chunk's edges.
const long double Pixels[][2] = {{-0.75L, 0.1L},  {0.3L, 0.5L},    {-1.25L, 0.02L}, {0.25L, 0.0L},
                                 {-0.1L, 0.651L}, {0.37L, 0.1L},   {-2.5L, 0.3L},   {-0.5L, 0.0L},
                                 {-1.75L, 0.0L},  {0.2501L, 0.0L}, {-0.7454L, 0.1130L}, {1.0L, 1.0L}};

// INIT runs once per side, FINAL once on the pixel's side, each with an empty x87 stack at FINAL.
TEST_P(BuiltInLoopTest, CallsTheColouringPartsOnTheirSide) {
  TPartRecord record;
  TLoopRunner runner(GetParam(), biMandelbrot, {}, record);
  runner.SetPixel(0.0L, 0.0L);
  EXPECT_EQ(runner.Run(50), 50);
  EXPECT_EQ(record.InsideFinal, 1);
  EXPECT_EQ(record.Init, 2);
  EXPECT_EQ(record.FinalTags, 0xFFFF);
  runner.SetPixel(1.0L, 1.0L);
  EXPECT_EQ(runner.Run(50), 2);
  EXPECT_EQ(record.OutsideFinal, 1);
  EXPECT_EQ(record.FinalTags, 0xFFFF);
  EXPECT_EQ(record.InsideLoop + record.OutsideLoop, 0);
}

// With LOOP parts every step is tested and followed by both parts; counts and z stay those of the loop
// without parts (pixels that leave before maxiter - 1).
TEST_P(BuiltInLoopTest, LoopPartsKeepCountsAndZ) {
  constexpr int32_t MaxIter = 60;
  TPartRecord plain, parted;
  TLoopRunner without(GetParam(), biMandelbrot, {}, plain);
  TLoopRunner with(GetParam(), biMandelbrot, {}, parted, true);
  for (const auto& pixel : Pixels) {
    without.SetPixel(pixel[0], pixel[1]);
    with.SetPixel(pixel[0], pixel[1]);
    const int32_t expected = without.Run(MaxIter);
    if (expected == MaxIter - 1) continue;
    const int32_t insideBefore = parted.InsideLoop;
    SCOPED_TRACE(std::to_string(static_cast<double>(pixel[0])) + " " + std::to_string(static_cast<double>(pixel[1])));
    EXPECT_EQ(with.Run(MaxIter), expected);
    EXPECT_EQ(with.Z(0), without.Z(0));
    EXPECT_EQ(with.Z(1), without.Z(1));
    // Once per step taken (at double and extended precision: once before the first step and after every
    // step that stayed within the bailout).
    EXPECT_EQ(parted.InsideLoop - insideBefore, expected);
  }
  EXPECT_EQ(parted.InsideLoop, parted.OutsideLoop);
  EXPECT_EQ(parted.FinalTags, 0xFFFF);
}

// The routine without loop: one iteration, z = 0, the outside side only.
TEST_P(BuiltInLoopTest, EmptyRoutineIsOutsideAfterOneIteration) {
  TPartRecord record;
  TLoopRunner runner(GetParam(), biMandelbrot, {}, record, true);
  runner.SetPixel(0.0L, 0.0L);
  runner.Context->Common.MaxIter = 100;
  BuiltInManager().RunEmpty(GetParam(), *runner.Context);
  EXPECT_EQ(runner.Context->Common.NumIter, 1);
  EXPECT_EQ(runner.Z(0), 0.0L);
  EXPECT_EQ(runner.Z(1), 0.0L);
  EXPECT_EQ(record.OutsideFinal, 1);
  EXPECT_EQ(record.OutsideLoop, 1);
  EXPECT_EQ(record.InsideFinal + record.InsideLoop, 0);
  EXPECT_EQ(record.Init, 1);
}

// Stop in an inside region at the largest maxiter: the loop returns (the INIT part tells when it runs)
// without calling the pixel inside, and the pixel runs to its end once the flag is cleared.
TEST_P(BuiltInLoopTest, StopEndsTheLoopAndThePixelRunsAgain) {
  for (const bool parts : {false, true}) {
    TPartRecord record;
    TLoopRunner runner(GetParam(), biMandelbrot, {}, record, parts);
    runner.SetPixel(-0.1L, 0.1L);
    std::thread worker([&] { runner.Run(2147483647); });
    while (record.Init == 0) std::this_thread::yield();
    runner.Context->Common.Stop.store(1, std::memory_order_relaxed);
    worker.join();
    EXPECT_LT(runner.Context->Common.NumIter, 2147483647);
    EXPECT_EQ(record.InsideFinal, 0);
    runner.Context->Common.Stop.store(0, std::memory_order_relaxed);
    EXPECT_EQ(runner.Run(1000), 1000);
  }
}

// An attracting fixed point is found: points were saved, the point is inside. With the hint 0 nothing is
// checked.
TEST_P(BuiltInLoopTest, PeriodicityFindsCyclesFromTheHint) {
  TPartRecord record;
  TLoopRunner runner(GetParam(), biMandelbrot, {}, record);
  runner.SetPixel(-0.1L, 0.1L);
  TCommonFractalVars& common = runner.Context->Common;
  PreparePeriodicity(*runner.Context, 2, 100000);
  EXPECT_EQ(common.PeriodicityInterval, 5);
  EXPECT_EQ(common.PeriodicityBound, 11);
  common.PeriodicityHint = -1;
  EXPECT_EQ(runner.Run(100000), 100000);
  EXPECT_EQ(common.PeriodicityMask, 31u);
  EXPECT_LT(common.PeriodicitySavesLeft, common.PeriodicityReload);
  common.PeriodicityHint = 0;
  EXPECT_EQ(runner.Run(1000), 1000);
  EXPECT_EQ(common.PeriodicitySavesLeft, common.PeriodicityReload);
}

TEST(BuiltInManagerTest, FormulasAndTheirParameters) {
  const TBuiltInManager& manager = BuiltInManager();
  ASSERT_EQ(manager.Count(), 2);
  EXPECT_EQ(manager.Items(biMandelbrot).Title(), "Mandelbrot: Z = Z^2 + C");
  EXPECT_EQ(manager.Items(biJulia).Title(), "Julia: Z = Z^2 + C");
  EXPECT_EQ(manager.Items(biMandelbrot).ParamNames(), (std::vector<std::string>{"start", "bailout"}));
  EXPECT_EQ(manager.Items(biJulia).ParamNames(), (std::vector<std::string>{"seed", "bailout"}));
  EXPECT_EQ(manager.Items(biJulia).ComputeDataSize(), 128);
}

TEST(PeriodicityHintTest, InsideChecksAtOnceOutsideAfterWhereItLeft) {
  EXPECT_EQ(NextPeriodicityHint(100, 100), -1);
  EXPECT_EQ(NextPeriodicityHint(30, 100), 60);
  EXPECT_EQ(NextPeriodicityHint(95, 100), 0);
}

}  // namespace
}  // namespace zv
