// What running and placing generated code costs: the entry and exit around every run beside a plain call
// of a C++ function, split into RunCompiledCode's own part (a routine that only returns) and the generated
// entry and exit (called directly, which the program never does), for the full entry and for the x87 one
// of the built-in loops, also as those run, marked for direct runs; and the write-then-execute switch of a
// buffer (two mprotect calls, as the first constant fold of each kind pays) beside copying the same bytes into
// ordinary memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"

namespace {

using namespace zv;

enum TEntryKind { ekFull, ekX87, ekBare, ekX87Direct };

struct TBench {
  explicit TBench(TEntryKind kind = ekFull) : Code(Configuration) {
    Context = CreateRunTimeContext(Configuration);
    if (kind == ekFull) Code.EmitEntry();
    if (kind == ekX87 || kind == ekX87Direct) Code.EmitX87Entry();
    // Without an entry the context is still in RDI.
    Code.Assembler().AddMemImm(w32, MakeBaseOperand(kind == ekBare ? rDI : RegContext, ctx::NumIter), 1);
    if (kind == ekFull) Code.EmitExit();
    if (kind == ekX87 || kind == ekX87Direct) Code.EmitX87Exit();
    if (kind == ekBare) Code.Assembler().Ret();
  }
  ~TBench() { FreeRunTimeContext(Context); }
  TFloatConfiguration Configuration;
  TExecutableCodeAssembler Code;
  TRunTimeContext* Context;
};

__attribute__((noinline)) void PlainStep(TRunTimeContext* context) {
  benchmark::DoNotOptimize(++context->Common.NumIter);
}

void BM_PlainCall(benchmark::State& state) {
  TBench bench;
  void (*volatile step)(TRunTimeContext*) = &PlainStep;
  for (auto _ : state) step(bench.Context);
}
BENCHMARK(BM_PlainCall);

// Range: the full entry, the x87 entry, none (RunCompiledCode's own cost), or the x87 entry marked for
// direct runs as the plain built-in loops are.
void BM_RunCompiledCode(benchmark::State& state) {
  const auto kind = static_cast<TEntryKind>(state.range(0));
  TBench bench(kind);
  const auto* code = static_cast<const uint8_t*>(bench.Code.CodeAddress());
  if (kind == ekX87Direct) SetDirectRunCode(code, code + bench.Code.Size());
  for (auto _ : state) RunCompiledCode(code, bench.Context);
  SetDirectRunCode(nullptr, nullptr);
}
BENCHMARK(BM_RunCompiledCode)->Arg(ekFull)->Arg(ekX87)->Arg(ekBare)->Arg(ekX87Direct);

// The generated entry and exit alone: a direct call, as a plain C++ call would be made.
void BM_DirectEntry(benchmark::State& state) {
  TBench bench(static_cast<TEntryKind>(state.range(0)));
  StartExecutableCode();
  void (*volatile step)(TRunTimeContext*) = reinterpret_cast<void (*)(TRunTimeContext*)>(bench.Code.CodeAddress());
  for (auto _ : state) step(bench.Context);
}
BENCHMARK(BM_DirectEntry)->Arg(ekFull)->Arg(ekX87);

// 64 bytes of code, about what a folded constant compiles to.
void BM_CopyToOrdinaryMemory(benchmark::State& state) {
  const std::vector<uint8_t> bytes(64, 0x90);
  std::vector<uint8_t> target(4096);
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(BM_CopyToOrdinaryMemory);

void BM_PlaceAndReset(benchmark::State& state) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler code(configuration);
  const std::vector<uint8_t> bytes(63, 0x90);
  for (auto _ : state) {
    code.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    code.Assembler().Ret();
    benchmark::DoNotOptimize(code.CodeAddress());
    code.Reset();
  }
}
BENCHMARK(BM_PlaceAndReset);

}  // namespace

BENCHMARK_MAIN();
