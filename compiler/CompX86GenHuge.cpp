// Lowering at arbitrary precision. Every float and complex value lives on the context's emulated register
// stack, which the x87 allocator keeps account of exactly as of the x87 stack; an operation places its
// operands there as for an x87 template, makes the room its twin needs (the twin's own count, not the
// template's), and calls the twin. Integer results (roundings, tests, comparison signs) come back in EAX.
#include <algorithm>

#include "compiler/CompGeneral.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

bool IsFloatOrComplex(TVariableType type) { return type == tyFloat || type == tyComplex; }

// The twins whose sign result the code after them tests with signed conditions.
bool IsHugeComparison(int32_t id) {
  return id == rtFloatCompare || id == rtFloatCompareSwapped || id == rtComplexCompare;
}

}  // namespace

bool TX86CodeGenerator::HugeTwinApplies(int32_t id) const {
  return FConfiguration->FloatType() == ftArbitrary && HasHugeTwin(id);
}

void TX86CodeGenerator::CallHugeTwin(const TRoutineChoice& call) {
  const int32_t n = call.Operands;
  int32_t id = call.Id;
  int32_t depth = 0;
  int32_t floatItems = 0;
  bool integerOperand = false;
  for (int32_t k = 0; k < n; ++k) {
    TX86StackItem* item = FStack->Item(depth);
    const int32_t items = ItemsOf(depth);
    if (IsFloatOrComplex(item->Type)) {
      floatItems += items;
    } else if (item->Type != tyColor) {
      // Only the conversions take an integer, which the call sequence passes from EAX.
      if (integerOperand) throw EInternalCompilerError("A twin takes one integer operand at most");
      LoadGeneral(item, rAX);
      integerOperand = true;
    }
    depth += items;
  }
  const int32_t resultRegisters = call.Result == tyComplex ? 2 : call.Result == tyFloat ? 1 : 0;
  // A complex power of a float exponent: the twin reads a complex exponent, so the float gains its
  // imaginary part 0 below the base.
  const bool floatExponent = id == rtComplexPower && floatItems == 3;
  if (floatExponent) {
    PlaceInOrder(depth, HugeRoutine(id).Need + 1, resultRegisters - floatItems);
    FFpu->EmitExchange(2);  // [f, y, x]
    EmitHugeRoutineCall(*FAssembler, rtFloatToComplex);  // [f, 0, y, x]
    FFpu->EmitExchange(2);
    FFpu->EmitExchange(1);
    FFpu->EmitExchange(3);  // [x, y, f, 0]
  } else if (n == 2 && floatItems > 0 && HasSwappedTwin(id)) {
    const int32_t swapped = SwappedTwin(id);
    const int32_t need = std::max(HugeRoutine(id).Need, HugeRoutine(swapped).Need);
    if (PlaceWithSwap(need)) id = swapped;
  } else {
    PlaceInOrder(depth, HugeRoutine(id).Need, resultRegisters - floatItems);
  }
  if (!HasHugeTwin(id)) throw EInternalCompilerError("A swapped operation without an arbitrary-precision twin");
  for (int32_t i = 0; i < depth; ++i) FStack->Pop();
  if (integerOperand) FGeneral->Release(rAX);
  for (const uint8_t r : {rAX, rDX, rCX}) FGeneral->Acquire(r, nullptr);
  EmitHugeRoutineCall(*FAssembler, id);
  // Reloading saved registers moves values only, which leaves these flags for the comparison's consumer.
  if (IsHugeComparison(id)) FAssembler->TestRegReg(w32, rAX, rAX);
  PushRoutineResult(call.Result, resultRegisters);
}

}  // namespace zv
