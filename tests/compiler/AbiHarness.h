#pragma once
// The caller and the callees that generated code meets in tests, written in assembly so that nothing of
// C++ stands between: a caller with canaries in every callee-saved register and chosen control words, a
// probe that records how it was called, and a check that every out-call passes through.
#include <cstdint>

#include "tests/compiler/CodeHarness.h"

// What the caller got back.
struct THarnessResult {
  uint64_t Registers[6];  // RBX, RBP, R12, R13, R14, R15
  uint32_t Mxcsr;
  uint16_t ControlWord;
  uint16_t Padding;
  uint8_t Environment[28];  // FNSTENV: the tag word at 8
  uint32_t Padding2;
  uint64_t StackAfter;
  uint64_t StackBefore;
};

// How the out-calls met the check: each counter counts calls that broke one rule.
struct TCallCheckCounts {
  int32_t Calls;
  int32_t Misaligned;     // RSP + 8 at the check not a multiple of 16
  int32_t WrongMxcsr;     // MXCSR other than 0x1F80 (the exception flags aside)
  int32_t FilledX87;      // an x87 register in use
  int32_t DirectionSet;   // DF set
};

extern "C" {
extern const void* zv_test_HarnessTarget;
extern uint32_t zv_test_HarnessMxcsr;
extern uint16_t zv_test_HarnessControlWord;
extern THarnessResult zv_test_HarnessResult;
void zv_test_AbiHarness(zv::TRunTimeContext* context);
// Records the stack pointer it was called with (before its return address) and MXCSR.
extern uint64_t zv_test_ProbeStack;
extern uint32_t zv_test_ProbeMxcsr;
void zv_test_Probe();
// The out-call check (InstallOutCallCheck): it takes the target in R10, counts what breaks the rules of
// out-calls, fills XMM1 to XMM15 with garbage (XMM0 may carry an argument), calls the target, and fills
// every XMM register with garbage again before it returns, as any C++ function may.
extern TCallCheckCounts zv_test_CallCheckCounts;
void zv_test_CallCheck();
}

namespace zv::harness {

// Runs the code through the harness's caller.
void RunInHarness(TTestCode& test, uint32_t mxcsr, uint16_t controlWord);
// Checks that the caller got every register, both control words, an empty x87 stack and its stack back.
void ExpectCallerStateKept(uint32_t mxcsr, uint16_t controlWord);

// Templates and code made while it lives call through the check.
class TCallCheckScope {
public:
  TCallCheckScope();
  ~TCallCheckScope();
  TCallCheckScope(const TCallCheckScope&) = delete;
  TCallCheckScope& operator=(const TCallCheckScope&) = delete;

private:
  const void* FPrevious;
};

}  // namespace zv::harness
