// What the code generator's arithmetic costs: z = sqr(z) + c iterated in generated code (SSE2 double, x87
// double, extended) beside the same loop in C (double, and long double for extended). Each pair is first
// checked to give the same z, bit for bit: the C loops round as the generated code does (SSE2 code rounds
// down; x87 double code computes at 64 bits and stores doubles).
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compiler/CompExecutable.h"
#include "compiler/CompParser.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"

namespace {

using namespace zv;

constexpr int32_t Iterations = 1000;
constexpr int32_t VarZ = 2048;  // complex, 32 bytes
constexpr int32_t VarC = 2112;
constexpr int32_t VarI = 2176;
constexpr double CRe = -0.5, CIm = 0.1;

enum TMode { mSSE2, mX87, mExtended };

struct TLoop {
  explicit TLoop(TMode mode) : Mode(mode) {
    Configuration.SetFloatType(mode == mExtended ? ftExtended : ftDouble);
    Code = std::make_unique<TExecutableCodeAssembler>(Configuration);
    TStorageAllocator storage(&Configuration);
    storage.Reset(nullptr, -1);
    TX86CodeGenerator generator(Configuration, 0, &storage);
    generator.SetUsesSSE2(mode == mSSE2);
    // i := 0; again: z := sqr(z) + c; i := i + 1; if i < Iterations goto again
    TByteCodeList list;
    const int32_t again = list.NewLabel();
    list.EmitPushInt(0);
    list.EmitStore(tyInt, {VarI, opGlobal, 0});
    list.EmitLabel(again);
    list.EmitLoad(tyComplex, {VarC, opGlobal, 0});
    list.EmitLoad(tyComplex, {VarZ, opGlobal, 0});
    list.EmitCallBuiltIn(TBuiltInCode::Sqr);
    list.EmitBinaryOp(boAdd);
    list.EmitStore(tyComplex, {VarZ, opGlobal, 0});
    list.EmitPushInt(Iterations);
    list.EmitPushInt(1);
    list.EmitLoad(tyInt, {VarI, opGlobal, 0});
    list.EmitBinaryOp(boAdd);
    list.EmitStoreKeep(tyInt, {VarI, opGlobal, 0});
    list.EmitBinaryOp(boLess);
    list.EmitBranch(again, blFallThrough);
    const TRoutineAssembler& routine = generator.Generate(list);
    Code->EmitEntry();
    Code->EmitFrameEnter(ctx::FormulaData);
    Code->AppendRoutine(routine);
    Code->EmitFrameLeave();
    Code->EmitExit();
    Context = CreateRunTimeContext(Configuration);
    Context->Common.FormulaData = Block;
  }
  ~TLoop() { FreeRunTimeContext(Context); }

  // z after one run from z = 0, as long double.
  std::pair<long double, long double> Run() {
    const int32_t size = Mode == mExtended ? 16 : 8;
    Set(VarZ, 0);
    Set(VarZ + size, 0);
    Set(VarC, CRe);
    Set(VarC + size, CIm);
    RunCompiledCode(Code->CodeAddress(), Context);
    return {Get(VarZ), Get(VarZ + size)};
  }
  void Set(int32_t offset, long double value) {
    if (Mode == mExtended) std::memcpy(Block + offset, &value, sizeof value);
    else {
      const auto d = static_cast<double>(value);
      std::memcpy(Block + offset, &d, sizeof d);
    }
  }
  long double Get(int32_t offset) const {
    if (Mode == mExtended) {
      long double value;
      std::memcpy(&value, Block + offset, sizeof value);
      return value;
    }
    double d;
    std::memcpy(&d, Block + offset, sizeof d);
    return d;
  }

  TMode Mode;
  TFloatConfiguration Configuration;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  TRunTimeContext* Context = nullptr;
  alignas(16) uint8_t Block[4096] = {};
};

// The C loops, with the rounding of the generated code they stand beside.
__attribute__((noinline)) std::pair<long double, long double> CLoopDouble(bool roundDown) {
  if (roundDown) std::fesetround(FE_DOWNWARD);
  volatile double cr = CRe, ci = CIm;
  double zr = 0, zi = 0;
  for (int32_t i = 0; i < Iterations; ++i) {
    const double re = zr * zr - zi * zi + cr;
    zi = zi * zr * 2 + ci;
    zr = re;
  }
  if (roundDown) std::fesetround(FE_TONEAREST);
  return {zr, zi};
}

__attribute__((noinline)) std::pair<long double, long double> CLoopLongDouble(bool storeDoubles) {
  volatile long double cr = CRe, ci = CIm;
  long double zr = 0, zi = 0;
  for (int32_t i = 0; i < Iterations; ++i) {
    const long double re = zr * zr - zi * zi + cr;
    zi = zi * zr * 2 + ci;
    zr = re;
    if (storeDoubles) {
      zr = static_cast<double>(zr);
      zi = static_cast<double>(zi);
    }
  }
  return {zr, zi};
}

std::pair<long double, long double> CReference(TMode mode) {
  switch (mode) {
    case mSSE2: return CLoopDouble(true);
    case mX87: return CLoopLongDouble(true);
    default: return CLoopLongDouble(false);
  }
}

void Check(TMode mode) {
  TLoop loop(mode);
  if (loop.Run() != CReference(mode)) {
    std::fprintf(stderr, "generated code and C loop differ in mode %d\n", static_cast<int>(mode));
    std::abort();
  }
}

void BM_Generated(benchmark::State& state) {
  const auto mode = static_cast<TMode>(state.range(0));
  Check(mode);
  TLoop loop(mode);
  for (auto _ : state) benchmark::DoNotOptimize(loop.Run());
  state.SetItemsProcessed(state.iterations() * Iterations);
}
BENCHMARK(BM_Generated)->Arg(mSSE2)->Arg(mX87)->Arg(mExtended);

void BM_CLoop(benchmark::State& state) {
  const auto mode = static_cast<TMode>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(CReference(mode));
  state.SetItemsProcessed(state.iterations() * Iterations);
}
BENCHMARK(BM_CLoop)->Arg(mSSE2)->Arg(mX87)->Arg(mExtended);

}  // namespace

BENCHMARK_MAIN();
