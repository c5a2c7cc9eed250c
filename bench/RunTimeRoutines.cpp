// The run-time routine templates: what making them all at start-up costs (one placement), and how fast
// copied templates iterate beside the same iteration in C on long double: z = z² + c with the square and
// add templates, and z = sin z with the complex sine. Each pair first checks that both give the same z.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"

namespace {

using namespace zv;
using TComplex = std::complex<long double>;

constexpr int32_t Iterations = 1000;

// A loop in generated code over copied templates; z and c in a data block that R14 and RBP point at.
struct TTemplateLoop {
  enum : int32_t { kZ = 0, kC = 32, kCount = 64 };

  explicit TTemplateLoop(bool sine) : Code(Configuration) {
    Context = CreateRunTimeContext(Configuration);
    Context->Common.FormulaData = Block;
    TX86Assembler& a = Code.Assembler();
    Code.EmitEntry();
    Code.EmitFrameEnter(ctx::FormulaData);
    a.FldMem80(MakeBaseOperand(rBP, kZ + 16));
    a.FldMem80(MakeBaseOperand(rBP, kZ));
    a.MovRegMem(w32, rBX, MakeBaseOperand(rBP, kCount));
    const TX86Label top = a.NewLabel();
    a.Bind(top);
    if (sine) {
      EmitRoutine(a, rtComplexSin);
    } else {
      EmitRoutine(a, rtComplexSqr);
      a.FldMem80(MakeBaseOperand(rBP, kC + 16));
      a.FldMem80(MakeBaseOperand(rBP, kC));
      EmitRoutine(a, rtComplexAdd);
    }
    a.DecReg(w32, rBX);
    a.Jcc(ccNotEqual, top);
    a.FstpMem80(MakeBaseOperand(rBP, kZ));
    a.FstpMem80(MakeBaseOperand(rBP, kZ + 16));
    Code.EmitFrameLeave();
    Code.EmitExit();
    Entry = Code.CodeAddress();
  }
  ~TTemplateLoop() { FreeRunTimeContext(Context); }

  TComplex Run(TComplex z, TComplex c) {
    At(kZ) = z.real();
    At(kZ + 16) = z.imag();
    At(kC) = c.real();
    At(kC + 16) = c.imag();
    *reinterpret_cast<int32_t*>(Block + kCount) = Iterations;
    RunCompiledCode(Entry, Context);
    return {At(kZ), At(kZ + 16)};
  }
  long double& At(int32_t offset) { return *reinterpret_cast<long double*>(Block + offset); }

  TFloatConfiguration Configuration;
  TExecutableCodeAssembler Code;
  TRunTimeContext* Context = nullptr;
  const void* Entry = nullptr;
  alignas(16) uint8_t Block[128] = {};
};

__attribute__((noinline)) TComplex CSquareAdd(TComplex z, TComplex c) {
  long double x = z.real(), y = z.imag();
  for (int32_t i = 0; i < Iterations; ++i) {
    const long double re = x * x - y * y + c.real();
    y = 2 * x * y + c.imag();
    x = re;
  }
  return {x, y};
}

__attribute__((noinline)) TComplex CSine(TComplex z) {
  for (int32_t i = 0; i < Iterations; ++i) z = std::sin(z);
  return z;
}

const TComplex Start(0.25L, 0.125L);
const TComplex Constant(-0.5L, 0.1L);

void CheckSame(TComplex ours, TComplex reference) {
  if (std::abs(ours - reference) > 1e-12L * std::max(1.0L, std::abs(reference))) {
    std::fprintf(stderr, "the template loop and the C loop differ\n");
    std::abort();
  }
}

void BM_MakeAllTemplates(benchmark::State& state) {
  StartExecutableCode();
  for (auto _ : state) {
    TRoutineTemplates templates;
    benchmark::DoNotOptimize(&templates);
  }
}
BENCHMARK(BM_MakeAllTemplates)->Unit(benchmark::kMicrosecond);

void BM_SquareAddTemplates(benchmark::State& state) {
  TTemplateLoop loop(false);
  CheckSame(loop.Run(Start, Constant), CSquareAdd(Start, Constant));
  for (auto _ : state) benchmark::DoNotOptimize(loop.Run(Start, Constant));
}
BENCHMARK(BM_SquareAddTemplates);

void BM_SquareAddC(benchmark::State& state) {
  TComplex z = Start, c = Constant;
  for (auto _ : state) {
    benchmark::DoNotOptimize(z);
    benchmark::DoNotOptimize(CSquareAdd(z, c));
  }
}
BENCHMARK(BM_SquareAddC);

void BM_SineTemplates(benchmark::State& state) {
  TTemplateLoop loop(true);
  CheckSame(loop.Run(Start, {}), CSine(Start));
  for (auto _ : state) benchmark::DoNotOptimize(loop.Run(Start, {}));
}
BENCHMARK(BM_SineTemplates);

void BM_SineC(benchmark::State& state) {
  TComplex z = Start;
  for (auto _ : state) {
    benchmark::DoNotOptimize(z);
    benchmark::DoNotOptimize(CSine(z));
  }
}
BENCHMARK(BM_SineC);

}  // namespace

BENCHMARK_MAIN();
