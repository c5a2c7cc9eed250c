// What running and placing generated code costs: the entry and exit around every run beside a plain call
// of a C++ function, and the write-then-execute switch of a buffer (two mprotect calls, as each constant
// fold pays) beside copying the same bytes into ordinary memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"

namespace {

using namespace zv;

struct TBench {
  TBench() : Code(Configuration) {
    Context = CreateRunTimeContext(Configuration);
    Code.EmitEntry();
    Code.Assembler().AddMemImm(w32, MakeBaseOperand(RegContext, ctx::NumIter), 1);
    Code.EmitExit();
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

void BM_RunCompiledCode(benchmark::State& state) {
  TBench bench;
  const void* code = bench.Code.CodeAddress();
  for (auto _ : state) RunCompiledCode(code, bench.Context);
}
BENCHMARK(BM_RunCompiledCode);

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
