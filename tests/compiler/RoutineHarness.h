#pragma once
// Runs one run-time routine the way generated code does: its template copied into a routine between an
// entry and an exit, its operands placed by the calling convention (x87 values, RAX/RDX/RCX, colours on
// the machine stack at RSP = 0 mod 16), and everything it leaves collected afterwards: the x87 results,
// EAX, the flags, a colour, the stack pointer, and the state of the x87 unit once all is popped.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompX86Routines.h"
#include "foundation/GenColor.h"
#include "tests/compiler/CodeHarness.h"

namespace zv::harness {

// The stack contract of a routine: x87 values and colours it takes and leaves.
struct TRoutineShape {
  int32_t FloatsIn = 0;
  int32_t FloatsOut = 0;
  int32_t ColorsIn = 0;
  int32_t ColorsOut = 0;
  bool IntegerOut = false;  // a result in EAX (or AL)
};

inline TRoutineShape RoutineShape(int32_t id) {
  const auto in = [](int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; };
  if (id == rtIntModulo || id == rtIntAbs || id == rtIntRandom || id == rtBoolToInt)
    return {0, 0, 0, 0, true};
  if (in(id, rtFloatFloor, rtFloatTrunc) || id == rtFloatIsInf || id == rtFloatIsNaN) return {1, 0, 0, 0, true};
  if (id == rtComplexCompare) return {4, 0, 0, 0, true};
  if (id == rtPrintComplex) return {2, 0, 0, 0};
  if (id == rtPrintFloat) return {1, 0, 0, 0};
  if (id == rtPrintColor) return {0, 0, 1, 0};
  if (id == rtPushComplexZero) return {0, 2, 0, 0};
  if (in(id, rtComplexAdd, rtComplexPowerSwapped)) return {4, 2, 0, 0};
  if (id == rtComplexModulus || id == rtComplexNorm || id == rtComplexReal || id == rtComplexImag ||
      id == rtComplexArg)
    return {2, 1, 0, 0};
  if (in(id, rtComplexNegate, rtComplexRound)) return {2, 2, 0, 0};
  if (id == rtPushZero) return {0, 1, 0, 0};
  if (in(id, rtFloatAdd, rtFloatPowerSwapped)) return {2, 1, 0, 0};
  if (id == rtFloatTimesI || id == rtFloatTimesMinusI) return {1, 2, 0, 0};
  if (in(id, rtFloatNegate, rtFloatReciprocal)) return {1, 1, 0, 0};
  if (id == rtFloatCompare || id == rtFloatCompareSwapped) return {2, 0, 0, 0};
  if (in(id, rtComplexTimesFloat, rtComplexDivFloatSwapped)) return {3, 2, 0, 0};
  if (id == rtPushColorBlack) return {0, 0, 0, 1};
  if (id == rtColorAdd || id == rtColorSubtract) return {0, 0, 2, 1};
  if (id == rtColorTimesFloat || id == rtColorDivFloat) return {1, 0, 1, 1};
  if (id == rtRgb || id == rtHsl) return {3, 0, 0, 1};
  if (id == rtRgba || id == rtHsla) return {4, 0, 0, 1};
  if (in(id, rtColorRed, rtColorAlpha)) return {0, 1, 1, 0};
  if (id == rtGradientInside || id == rtGradientOutside) return {1, 0, 0, 1};
  if (id == rtColorBlend || id == rtColorCompose) return {1, 0, 2, 1};
  if (in(id, rtMergeNormal, rtMergeBlue)) return {0, 0, 2, 1};
  if (id == rtFloatToComplex) return {1, 2, 0, 0};
  if (id == rtIntToComplex || id == rtBoolToComplex) return {0, 2, 0, 0};
  if (id == rtIntToFloat || id == rtBoolToFloat) return {0, 1, 0, 0};
  return {};
}

// The routines that work on the x87 stack, colours and registers only, so that any operands will do.
inline bool IsValueRoutine(int32_t id) {
  return id >= rtPushComplexZero && RunTimeRoutines().Item(id).Code != nullptr;
}

struct TRoutineCall {
  std::vector<long double> Floats;  // ST(0) first; a complex value is its real part, then its imaginary part
  int64_t Registers[3] = {};        // RAX, RDX, RCX
  std::vector<TFloatColor> Colors;  // [RSP] first
  int32_t Prefill = 0;              // x87 registers holding other values below the operands
  const void* Source = nullptr;     // the first word of the storage block
  TRunTimeContext* Context = nullptr;  // the context to run with; a fresh one when none is given
};

enum TRoutineFlag { rfBelow, rfBelowEqual, rfEqual, rfNotEqual, rfAbove, rfAboveEqual, RoutineFlagCount };

struct TRoutineOutcome {
  std::vector<long double> Floats;  // ST(0) first
  int64_t Rax = 0;
  bool Flags[RoutineFlagCount] = {};
  TFloatColor Color;
  int64_t StackChange = 0;  // bytes RSP moved up
  bool PrefillKept = true;
  uint16_t StatusWord = 0;  // with every value popped
  uint16_t TagWord = 0;
};

constexpr uint16_t StackFaultBit = 0x40;

inline long double PrefillValue(int32_t k) { return 1000.0L + k; }

// Runs the routine's template from the set (the program's set when none is given).
inline TRoutineOutcome RunRoutine(int32_t id, const TRoutineCall& call, TRoutineForm form = rfComparisonFcomi,
                                  const TRoutineTemplates* templates = nullptr, uint8_t floatType = ftExtended) {
  enum : int32_t {
    kSource = 0,
    kRegisters = 16,
    kRax = 48,
    kFlags = 56,
    kStackBefore = 64,
    kStackAfter = 72,
    kAnchor = 80,
    kStatus = 88,
    kEnvironment = 96,
    kColorResult = 128,
    kColors = 160,
    kFloats = 256,
    kResults = 512,
    kPrefill = 768,
    kPrefillOut = 1024
  };
  const TRoutineShape shape = RoutineShape(id);
  const TRoutineTemplate& item = (templates ? *templates : RunTimeRoutines()).Item(id, form);
  TTestCode test(floatType);
  std::memcpy(test.Block + kSource, &call.Source, sizeof(call.Source));
  std::memcpy(test.Block + kRegisters, call.Registers, sizeof(call.Registers));
  for (size_t i = 0; i < call.Colors.size(); ++i)
    std::memcpy(test.Block + kColors + 16 * i, &call.Colors[i], sizeof(TFloatColor));
  for (size_t i = 0; i < call.Floats.size(); ++i) test.At<long double>(kFloats + 16 * static_cast<int32_t>(i)) = call.Floats[i];
  for (int32_t k = 0; k < call.Prefill; ++k) test.At<long double>(kPrefill + 16 * k) = PrefillValue(k);

  TX86Assembler& a = test.A();
  test.Begin();
  a.MovMemReg(w64, test.Data(kAnchor), rSP);
  for (int32_t k = 0; k < call.Prefill; ++k) a.FldMem80(test.Data(kPrefill + 16 * k));
  for (int32_t i = static_cast<int32_t>(call.Floats.size()) - 1; i >= 0; --i) a.FldMem80(test.Data(kFloats + 16 * i));
  if (!call.Colors.empty()) {
    a.SubRegImm(w64, rSP, 16 * static_cast<int32_t>(call.Colors.size()));
    for (int32_t i = 0; i < 2 * static_cast<int32_t>(call.Colors.size()); ++i) {
      a.MovRegMem(w64, r8, test.Data(kColors + 8 * i));
      a.MovMemReg(w64, MakeBaseOperand(rSP, 8 * i), r8);
    }
  }
  a.MovRegMem(w64, rAX, test.Data(kRegisters));
  a.MovRegMem(w64, rDX, test.Data(kRegisters + 8));
  a.MovRegMem(w64, rCX, test.Data(kRegisters + 16));
  a.MovMemReg(w64, test.Data(kStackBefore), rSP);
  if (item.Length > 0) a.AppendBytes(item.Code, item.Length);
  a.MovMemReg(w64, test.Data(kRax), rAX);
  const TX86Condition conditions[RoutineFlagCount] = {ccBelow, ccBelowEqual, ccEqual, ccNotEqual, ccAbove, ccAboveEqual};
  for (int32_t f = 0; f < RoutineFlagCount; ++f) {
    a.SetccReg8(rCX, conditions[f]);
    a.MovMemReg(w8, test.Data(kFlags + f), rCX);
  }
  a.MovMemReg(w64, test.Data(kStackAfter), rSP);
  for (int32_t i = 0; i < shape.FloatsOut; ++i) a.FstpMem80(test.Data(kResults + 16 * i));
  if (shape.ColorsOut > 0) {
    for (int32_t i = 0; i < 2; ++i) {
      a.MovRegMem(w64, r8, MakeBaseOperand(rSP, 8 * i));
      a.MovMemReg(w64, test.Data(kColorResult + 8 * i), r8);
    }
  }
  a.MovRegMem(w64, rSP, test.Data(kAnchor));
  for (int32_t k = call.Prefill - 1; k >= 0; --k) a.FstpMem80(test.Data(kPrefillOut + 16 * k));
  a.FnstswAx();
  a.MovMemReg(w32, test.Data(kStatus), rAX);
  a.FnstenvMem(test.Data(kEnvironment));
  test.End();
  TRunTimeContext* context = call.Context != nullptr ? call.Context : test.Context;
  context->Common.FormulaData = test.Block;
  RunCompiledCode(test.Code->CodeAddress(), context);

  TRoutineOutcome outcome;
  for (int32_t i = 0; i < shape.FloatsOut; ++i) outcome.Floats.push_back(test.At<long double>(kResults + 16 * i));
  outcome.Rax = test.At<int64_t>(kRax);
  for (int32_t f = 0; f < RoutineFlagCount; ++f) outcome.Flags[f] = test.Block[kFlags + f] != 0;
  std::memcpy(&outcome.Color, test.Block + kColorResult, sizeof(TFloatColor));
  outcome.StackChange = test.At<int64_t>(kStackAfter) - test.At<int64_t>(kStackBefore);
  for (int32_t k = 0; k < call.Prefill; ++k)
    if (test.At<long double>(kPrefillOut + 16 * k) != PrefillValue(k)) outcome.PrefillKept = false;
  outcome.StatusWord = test.At<uint16_t>(kStatus);
  outcome.TagWord = test.At<uint16_t>(kEnvironment + 8);
  return outcome;
}

// Convenience for x87 routines: the results of the float operands.
inline std::vector<long double> RunFloatRoutine(int32_t id, std::vector<long double> operands,
                                                uint8_t floatType = ftExtended) {
  TRoutineCall call;
  call.Floats = std::move(operands);
  return RunRoutine(id, call, rfComparisonFcomi, nullptr, floatType).Floats;
}

}  // namespace zv::harness
