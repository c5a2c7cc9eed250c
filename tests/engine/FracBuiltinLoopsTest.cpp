#include "engine/FracBuiltinLoops.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompExecutable.h"
#include "engine/FracColoring.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {
namespace {

// Callable parts for the loops to call: counters of INIT, LOOP and FINAL calls per side, the x87 tag
// word each FINAL call found, and a flag raised when INIT runs. Each is a block of its own within the frame
// of compiled parts, which changes RBP; marked as x87 parts (`x87`), they run in the routines with the
// x87 entry.
struct TPartRecord {
  std::atomic<int32_t> Init{0}, InsideLoop{0}, OutsideLoop{0}, InsideFinal{0}, OutsideFinal{0};
  std::atomic<int32_t> FinalTags{0};
};

class TParts {
public:
  explicit TParts(TPartRecord& record, bool x87 = false) {
    TX86Assembler* code = nullptr;
    const auto begin = [&] {
      FCode.push_back(std::make_unique<TExecutableCodeAssembler>(FConfiguration));
      FCode.back()->SetX87Part(x87);
      code = &FCode.back()->Assembler();
      FCode.back()->EmitFrameEnter(ctx::InsideData);
    };
    const auto end = [&] {
      FCode.back()->EmitFrameLeave();
      code->Ret();
      code->FinishLabels();
      return FCode.back()->GetCode();
    };
    const auto count = [&](std::atomic<int32_t>& counter) {
      code->MovRegImm64(rAX, reinterpret_cast<int64_t>(&counter));
      code->AddMemImm(w32, MakeBaseOperand(rAX, 0), 1);
    };
    // Parts may leave anything in the scratch registers, as generated code and C++ do: these fill them
    // with ones.
    const auto counter = [&](std::atomic<int32_t>& counter) {
      begin();
      count(counter);
      for (TX86Register scratch : {r8, r9, r10, r11}) code->MovRegImm64(scratch, -1);
      return end();
    };
    // A FINAL part also stores the tag word of the x87 stack (0xFFFF when empty) in the record.
    const auto final = [&](std::atomic<int32_t>& counter) {
      begin();
      TX86Assembler& a = *code;
      count(counter);
      a.SubRegImm(w64, rSP, 40);
      a.FnstenvMem(MakeBaseOperand(rSP, 0));
      a.MovRegMem(w32, rDX, MakeBaseOperand(rSP, 8));
      a.AndRegImm(w32, rDX, 0xFFFF);
      a.MovRegImm64(rAX, reinterpret_cast<int64_t>(&record.FinalTags));
      a.MovMemReg(w32, MakeBaseOperand(rAX, 0), rDX);
      a.FldenvMem(MakeBaseOperand(rSP, 0));
      a.AddRegImm(w64, rSP, 40);
      return end();
    };
    Init = counter(record.Init);
    InsideLoop = counter(record.InsideLoop);
    OutsideLoop = counter(record.OutsideLoop);
    InsideFinal = final(record.InsideFinal);
    OutsideFinal = final(record.OutsideFinal);
  }
  void* Init;
  void* InsideLoop;
  void* OutsideLoop;
  void* InsideFinal;
  void* OutsideFinal;

private:
  TFloatConfiguration FConfiguration;
  std::vector<std::unique_ptr<TExecutableCodeAssembler>> FCode;
};

const char* FloatName(uint8_t floatType) {
  return floatType == ftDouble ? "Double" : floatType == ftExtended ? "Extended" : "Arbitrary";
}

// One context of a float type with its numbers, the parts in its code pointers and a built-in formula's
// data.
class TLoopRunner {
public:
  // Without parts (`parts` false) the pixel runs the plain routine, with x87 parts (`x87Parts`) the one
  // with the x87 entry that calls parts.
  TLoopRunner(uint8_t floatType, int32_t index, const TBuiltInValues& values, TPartRecord& record,
              bool loopParts = false, bool parts = true, bool x87Parts = false)
      : FFormula(BuiltInManager().Items(index)), FParts(record, x87Parts) {
    FConfiguration.SetFloatType(floatType);
    FConfiguration.SetPrecision(30);
    Context = CreateRunTimeContext(FConfiguration);
    FNumbers = std::make_unique<THugeWorkingValues>(*Context);
    TCommonFractalVars& common = Context->Common;
    if (parts) {
      common.InsideInit = common.OutsideInit = FParts.Init;
      common.InsideFinal = FParts.InsideFinal;
      common.OutsideFinal = FParts.OutsideFinal;
    }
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
  for (const bool x87 : {false, true}) {
    SCOPED_TRACE(x87 ? "x87 parts" : "parts");
    TPartRecord record;
    TLoopRunner runner(GetParam(), biMandelbrot, {}, record, false, true, x87);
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
}

// With LOOP parts every step is tested and followed by both parts; counts and z stay those of the loop
// without parts (pixels that leave before maxiter - 1).
TEST_P(BuiltInLoopTest, LoopPartsKeepCountsAndZ) {
  for (const bool x87 : {false, true}) {
    SCOPED_TRACE(x87 ? "x87 parts" : "parts");
    constexpr int32_t MaxIter = 60;
    TPartRecord plain, parted;
    TLoopRunner without(GetParam(), biMandelbrot, {}, plain);
    TLoopRunner with(GetParam(), biMandelbrot, {}, parted, true, true, x87);
    for (const auto& pixel : Pixels) {
      without.SetPixel(pixel[0], pixel[1]);
      with.SetPixel(pixel[0], pixel[1]);
      const int32_t expected = without.Run(MaxIter);
      if (expected == MaxIter - 1) continue;
      const int32_t insideBefore = parted.InsideLoop;
      SCOPED_TRACE(std::to_string(static_cast<double>(pixel[0])) + " " +
                   std::to_string(static_cast<double>(pixel[1])));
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

// The loop as it is defined, in C on the x87 unit's long doubles: Mandelbrot with start 0, maxiter - 1
// steps (at least 1) of z := (x^2 - y^2 + cr, 2 xy + ci), each but the last tested on s = x^2 + y^2 before
// the step: s rounded to a double exceeds when its upper word is above the bailout's, unsigned.
struct TModelPixel {
  int32_t Count;
  long double X, Y;
};

uint32_t HighWord(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint32_t>(bits >> 32);
}

TModelPixel ModelLoop(long double cr, long double ci, double bailout, int32_t maxIter) {
  long double x = 0.0L + cr, y = 0.0L + ci;
  for (int32_t remaining = std::max(maxIter - 1, 1);; --remaining) {
    const long double x2 = x * x, y2 = y * y, s = x2 + y2, xy = x * y;
    x = (x2 - y2) + cr;
    y = (xy + xy) + ci;
    if (remaining == 1) return {maxIter, x, y};
    if (HighWord(static_cast<double>(s)) > HighWord(bailout)) return {maxIter - remaining, x, y};
  }
}

// The bits of a value as the float type stores it (NaNs compare too).
std::vector<uint8_t> StoredBits(long double value, uint8_t floatType) {
  if (floatType == ftDouble) {
    const double d = static_cast<double>(value);
    return {reinterpret_cast<const uint8_t*>(&d), reinterpret_cast<const uint8_t*>(&d) + 8};
  }
  return {reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 10};
}

class BuiltInX87Test : public testing::TestWithParam<uint8_t> {};

// The three routines of the double and extended loops: plain, with parts, with x87 parts.
enum TPartsUsed { puNone, puParts, puX87 };
constexpr TPartsUsed AllPartsUsed[] = {puNone, puParts, puX87};
const char* PartsUsedName(TPartsUsed used) {
  return used == puNone ? " plain" : used == puParts ? " with parts" : " with x87 parts";
}

// Calls the routine on the context with canaries in RBX, RBP and R12 to R15, as C++ may hold values
// there; returns a bit per register that came back changed.
extern "C" uint32_t zv_test_CallWithCanaries(const void* code, TRunTimeContext* context);
asm(R"(
    .intel_syntax noprefix
    .text
    .globl zv_test_CallWithCanaries
    .type zv_test_CallWithCanaries, @function
zv_test_CallWithCanaries:
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    sub rsp, 8
    mov rax, rdi
    mov rdi, rsi
    movabs rbx, 0xC0C0C0C0C0C0C0C1
    lea rbp, [rbx + 1]
    lea r12, [rbx + 2]
    lea r13, [rbx + 3]
    lea r14, [rbx + 4]
    lea r15, [rbx + 5]
    call rax
    xor eax, eax
    movabs rcx, 0xC0C0C0C0C0C0C0C1
    cmp rbx, rcx
    setne al
    lea rdx, [rcx + 1]
    xor rdx, rbp
    lea rsi, [rcx + 2]
    xor rsi, r12
    or rdx, rsi
    lea rsi, [rcx + 3]
    xor rsi, r13
    or rdx, rsi
    lea rsi, [rcx + 4]
    xor rsi, r14
    or rdx, rsi
    lea rsi, [rcx + 5]
    xor rsi, r15
    or rdx, rsi
    setne dl
    movzx edx, dl
    lea eax, [eax + 2 * edx]
    add rsp, 8
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
    .size zv_test_CallWithCanaries, . - zv_test_CallWithCanaries
    .att_syntax prefix
)");

// Compiled parts of x87 code that call nothing are called from the routine with the x87 entry, which
// keeps the caller's registers although the parts' frames change RBP; other compiled parts get the full
// routine.
TEST_P(BuiltInX87Test, X87PartsRunWithTheX87EntryAndKeepTheCallersRegisters) {
  const TBuiltInFormula& formula = BuiltInManager().Items(biMandelbrot);
  for (const TPartsUsed used : AllPartsUsed) {
    SCOPED_TRACE(PartsUsedName(used));
    TPartRecord record;
    TLoopRunner runner(GetParam(), biMandelbrot, {}, record, used != puNone, used != puNone, used == puX87);
    const void* routine = formula.RoutineFor(*runner.Context);
    EXPECT_EQ(routine == formula.Routine(GetParam()), used == puParts);
    runner.SetPixel(-0.7454L, 0.1130L);
    runner.Context->Common.MaxIter = 300;
    EXPECT_EQ(zv_test_CallWithCanaries(routine, runner.Context), 0u);
    EXPECT_EQ(runner.Context->Common.NumIter, runner.Run(300));
  }
}

INSTANTIATE_TEST_SUITE_P(FloatTypes, BuiltInX87Test, testing::Values(ftDouble, ftExtended),
                         [](const testing::TestParamInfo<uint8_t>& info) { return FloatName(info.param); });

// Bailouts of every kind: ordinary, tiny and huge, and those whose upper word is that of +inf or more
// (+inf, NaN, negative), where only a NaN s exceeds: orbits run to infinity and on to NaN first. Counts
// and z equal the model's, both with and without parts (the full and the plain routine). A pixel with a
// part -0 starts at +0 there (0 + -0), which the sign of the final z shows.
TEST_P(BuiltInX87Test, EveryBailoutGivesTheModelsCountsAndZ) {
  const char* const bailouts[] = {"4", "1", "0.3", "1e-310", "0", "1e300", "1.7976931348623157e308", "inf",
                                  "nan", "-4", "-0"};
  const long double pixels[][2] = {{2.0L, 0.0L}, {0.5L, 0.5L}, {-2.0L, 0.0L}, {0.3L, 0.0L}, {-0.75L, 0.1L},
                                   {-1.1L, 0.0L}, {0.26L, 0.01L}, {1e-300L, 0.0L}, {0.3L, -0.0L},
                                   {-0.0L, 0.5L}};
  for (const char* bailout : bailouts) {
    for (const TPartsUsed used : AllPartsUsed) {
      const bool parts = used != puNone;
      TPartRecord record;
      TBuiltInValues values;
      values.Bailout = bailout;
      TLoopRunner runner(GetParam(), biMandelbrot, values, record, false, parts, used == puX87);
      for (const auto& pixel : pixels) {
        for (const int32_t maxIter : {3, 30, 100}) {
          SCOPED_TRACE(std::string(bailout) + PartsUsedName(used) + " at " +
                       std::to_string(static_cast<double>(pixel[0])) + ", " +
                       std::to_string(static_cast<double>(pixel[1])) + " maxiter " + std::to_string(maxIter));
          runner.SetPixel(pixel[0], pixel[1]);
          const bool isDouble = GetParam() == ftDouble;
          const long double cr = isDouble ? static_cast<double>(pixel[0]) : pixel[0];
          const long double ci = isDouble ? static_cast<double>(pixel[1]) : pixel[1];
          const TModelPixel expected = ModelLoop(cr, ci, std::strtod(bailout, nullptr), maxIter);
          EXPECT_EQ(runner.Run(maxIter), expected.Count);
          EXPECT_EQ(StoredBits(runner.Z(0), GetParam()), StoredBits(expected.X, GetParam()));
          EXPECT_EQ(StoredBits(runner.Z(1), GetParam()), StoredBits(expected.Y, GetParam()));
        }
      }
    }
  }
}

// INIT parts see z at the start (Mandelbrot) or at the pixel (Julia), bit for bit, from the full routine
// and from the one with the x87 entry; an INIT slot with the empty routine beside the part is passed over,
// on either side.
TEST_P(BuiltInX87Test, InitPartsSeeTheFirstZ) {
  const bool isDouble = GetParam() == ftDouble;
  const int32_t zOffset = isDouble ? ctx::DoubleZ : ctx::ExtendedZ;
  const size_t bytes = isDouble ? 8 : 10, stride = isDouble ? 8 : 16;
  alignas(16) uint8_t seen[32];
  TFloatConfiguration configuration;
  for (const bool x87 : {false, true}) {
    // The part copies both parts of z, as they lie in the context, into seen.
    TExecutableCodeAssembler part(configuration);
    part.SetX87Part(x87);
    TX86Assembler& a = part.Assembler();
    part.EmitFrameEnter(ctx::InsideData);
    a.MovRegImm64(rAX, reinterpret_cast<int64_t>(seen));
    for (int32_t k = 0; k < 4; ++k) {
      a.MovRegMem(w64, rDX, MakeBaseOperand(r15, zOffset + 8 * k));
      a.MovMemReg(w64, MakeBaseOperand(rAX, 8 * k), rDX);
    }
    part.EmitFrameLeave();
    a.Ret();
    void* code = part.GetCode();
    for (const int32_t index : {biMandelbrot, biJulia}) {
      for (const bool inside : {true, false}) {
        SCOPED_TRACE(std::string(x87 ? "x87 part" : "part") + (index == biJulia ? " Julia" : " Mandelbrot") +
                     (inside ? " inside" : " outside"));
        TPartRecord record;
        TBuiltInValues values;
        values.Real = "-0.625";
        values.Imaginary = "-0";
        TLoopRunner runner(GetParam(), index, values, record, false, true, x87);
        TCommonFractalVars& common = runner.Context->Common;
        (inside ? common.InsideInit : common.OutsideInit) = code;
        (inside ? common.OutsideInit : common.InsideInit) = const_cast<void*>(EmptyRoutine());
        runner.SetPixel(0.1L, -0.3L);
        std::memset(seen, 0xA5, sizeof seen);
        EXPECT_EQ(runner.Run(5), 5);
        const long double re = index == biJulia ? 0.1L : -0.625L, im = index == biJulia ? -0.3L : -0.0L;
        const long double expected[2] = {isDouble ? static_cast<double>(re) : re,
                                         isDouble ? static_cast<double>(im) : im};
        for (int32_t i = 0; i < 2; ++i) {
          const double asDouble = static_cast<double>(expected[i]);
          const void* bits = isDouble ? static_cast<const void*>(&asDouble) : &expected[i];
          EXPECT_EQ(std::memcmp(seen + i * stride, bits, bytes), 0) << "part " << i;
        }
        EXPECT_EQ(record.Init, 0);
      }
    }
  }
}

// A caller's unusual control words come back from both routines, and the loop still runs on 64-bit
// mantissas and the run word (the counts equal those under the usual words).
TEST_P(BuiltInX87Test, CallersControlWordsComeBack) {
  const auto controlWord = [] {
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
  };
  const auto setControlWord = [](uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); };
  for (const TPartsUsed used : AllPartsUsed) {
    TPartRecord record;
    TLoopRunner runner(GetParam(), biMandelbrot, {}, record, false, used != puNone, used == puX87);
    runner.SetPixel(-0.7454L, 0.1130L);
    const int32_t usual = runner.Run(500);
    const long double x = runner.Z(0);
    const uint16_t savedWord = controlWord();
    const uint32_t savedMxcsr = _mm_getcsr();
    setControlWord(0x0E7F);  // 53-bit mantissas, rounding up
    _mm_setcsr(0x9FC0);      // flush to zero, denormals are zero, every exception masked
    const int32_t unusual = runner.Run(500);
    const uint16_t wordAfter = controlWord();
    const uint32_t mxcsrAfter = _mm_getcsr();
    setControlWord(savedWord);
    _mm_setcsr(savedMxcsr);
    SCOPED_TRACE(PartsUsedName(used));
    EXPECT_EQ(wordAfter, 0x0E7F);
    EXPECT_EQ(mxcsrAfter, 0x9FC0u);
    EXPECT_EQ(unusual, usual);
    EXPECT_EQ(StoredBits(runner.Z(0), GetParam()), StoredBits(x, GetParam()));
  }
}

// The threshold bounds the test both ways, near the threshold and near the first s that exceeds.
TEST(BailoutThresholdTest, BoundsTheUpperWordTest) {
  const double bailouts[] = {4, 1, 0.3, 5.5, 1e-310, 0, 1e300, std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::infinity(), -4, -0.0};
  for (const double bailout : bailouts) {
    SCOPED_TRACE(bailout);
    const double threshold = BailoutThreshold(bailout);
    const auto exceeds = [&](long double s) { return HighWord(static_cast<double>(s)) > HighWord(bailout); };
    if (HighWord(bailout) >= 0x7FF00000u) {
      EXPECT_EQ(threshold, std::numeric_limits<double>::infinity());
      EXPECT_FALSE(exceeds(std::numeric_limits<long double>::max()));
      continue;
    }
    // The first double that exceeds, and around it and around the threshold, step by step in 64 bits.
    const double first = std::nextafter(threshold, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(exceeds(first));
    for (const long double centre : {static_cast<long double>(threshold), static_cast<long double>(first),
                                     (static_cast<long double>(threshold) + first) / 2}) {
      long double below = centre, above = centre;
      for (int32_t i = 0; i < 40; ++i) {
        below = std::nextafter(below, 0.0L);
        above = std::nextafter(above, std::numeric_limits<long double>::infinity());
        for (const long double s : {below, above}) {
          if (s < threshold) {
            EXPECT_FALSE(exceeds(s)) << static_cast<double>(s);
          }
          if (exceeds(s)) {
            EXPECT_GE(s, threshold) << static_cast<double>(s);
          }
        }
      }
    }
  }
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
