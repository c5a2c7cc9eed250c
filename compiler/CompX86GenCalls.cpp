// Calls of compiled functions and methods from generated code. Each argument takes a 16-byte slot of the
// machine stack, the first argument highest, with its value at the top of its slot; a method call keeps the
// caller's object (R14) below the arguments with 8 bytes of padding, so RSP stays a multiple of 16 at every
// CALL. The callee removes its arguments.
#include "compiler/CompObjects.h"
#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

constexpr int32_t ArgumentSlot = 16;
constexpr int32_t MethodTableOffset = -8;

const TFunctionDeclaration& FunctionOf(int64_t operand) {
  const auto* function = reinterpret_cast<const TFunctionDeclaration*>(static_cast<intptr_t>(operand));
  if (function == nullptr) throw EInternalCompilerError("A call without its function");
  return *function;
}

}  // namespace

void TX86CodeGenerator::BeginCall(const TByteCodeInstruction& instruction) {
  FlushFlags();
  const TFunctionDeclaration& function = FunctionOf(instruction.First);
  const bool method = (instruction.Third & cfDispatch) != 0;
  const bool color = function.ReturnType == tyColor;
  if (color) FAssembler->SubRegImm(w64, rSP, method ? 16 : 32);
  if (method) {
    FAssembler->PushReg(RegStorage);
    FAssembler->SubRegImm(w64, rSP, 8);
  }
  FCalls.push_back({method, color});
}

void TX86CodeGenerator::EndArgument() {
  TX86StackItem* x = FStack->Top();
  const TVariableType type = x->Type;
  if (type == tyColor) {
    // A colour is on the machine stack already, in a slot of its own.
    FStack->Pop();
    return;
  }
  if (type == tyComplex || type == tyFloat) {
    if (FConfiguration->FloatType() == ftArbitrary) {
      HugeArgument();
      return;
    }
    const int32_t items = ItemsOf(0);
    const int32_t part = ElementSize(*FConfiguration, tyFloat);
    const int32_t size = items * part;
    BringIntoRegister();
    FAssembler->SubRegImm(w64, rSP, size);
    for (int32_t i = 0; i < items; ++i) {
      TX86StackItem* item = FStack->Top();
      const TX86Operand slot = MakeBaseOperand(rSP, i * part);
      if (item->Location == locRegister) {
        FAssembler->MovsdMemReg(slot, static_cast<TXmmRegister>(item->Register));
        FXmm->Release(item->Register);
      } else {
        FFpu->StorePopTop(slot);
      }
      FStack->Pop();
    }
    const int32_t padding = (size + ArgumentSlot - 1) / ArgumentSlot * ArgumentSlot - size;
    if (padding > 0) FAssembler->SubRegImm(w64, rSP, padding);
    return;
  }
  const auto r = static_cast<TX86Register>(LoadGeneral(x));
  if (type == tyObject && !x->Owned) AddReference(r);
  FAssembler->PushReg(r);
  FAssembler->SubRegImm(w64, rSP, ArgumentSlot - 8);
  FGeneral->Release(r);
  FStack->Pop();
}

// At arbitrary precision an argument slot holds new numbers (one per part) that receive the value; the
// callee owns them from then on.
void TX86CodeGenerator::HugeArgument() {
  const int32_t items = ItemsOf(0);
  const int32_t part = ElementSize(*FConfiguration, tyFloat);
  BringIntoRegister();
  FAssembler->SubRegImm(w64, rSP, ArgumentSlot);
  const int32_t base = ArgumentSlot - items * part;
  constexpr TX86Register order[3] = {rAX, rDX, rCX};
  for (const TX86Register r : order) FGeneral->Acquire(r, nullptr);
  FAssembler->MovRegImm(w32, rAX, items);
  FAssembler->MovRegImm(w32, rDX, FConfiguration->Precision());
  FAssembler->LeaRegMem(w64, rCX, MakeBaseOperand(rSP, base));
  EmitRoutine(*FAssembler, rtCreateHugeFloats);
  for (int32_t k = 2; k >= 0; --k) FGeneral->Release(order[k]);
  for (int32_t i = 0; i < items; ++i) {
    FFpu->StorePopTop(MakeBaseOperand(rSP, base + i * part));
    FStack->Pop();
  }
}

void TX86CodeGenerator::CallFunction(const TByteCodeInstruction& instruction) {
  const TFunctionDeclaration& function = FunctionOf(instruction.First);
  auto* context = reinterpret_cast<ICodeGeneratorContext*>(static_cast<intptr_t>(instruction.Second));
  const int64_t flags = instruction.Third;
  if (FCalls.empty()) throw EInternalCompilerError("A call without its beginning");
  const TCallFrame frame = FCalls.back();
  FCalls.pop_back();
  bool objectOwned = false;
  if (frame.Method) {
    TX86StackItem* x = FStack->Top();
    objectOwned = x->Owned;
    const auto r = static_cast<TX86Register>(LoadGeneral(x));
    NullCheck(r);
    if (r != RegStorage) FAssembler->MovRegReg(w64, RegStorage, r);
    FGeneral->Release(r);
    FStack->Pop();
  }
  FFpu->SpillAll();
  FGeneral->SaveAll();
  FXmm->SaveAll();
  if (!function.IsVirtual() || (flags & cfStaticCall) != 0) {
    const uint8_t call[5] = {0xE8, 0, 0, 0, 0};
    FAssembler->AppendBytes(call, 5);
    FRoutine->AddExternalRef(erCall, 0, function.Index, context);
  } else {
    // An object without its method table, or a table without the method's code, is met as a null
    // object: a recorded read of address 0 ends the run with its message, never a jump through 0.
    FAssembler->MovRegMem(w64, rAX, MakeBaseOperand(RegStorage, MethodTableOffset));
    NullCheck(rAX);
    FAssembler->MovRegMem(w64, rAX, MakeBaseOperand(rAX, 8 * function.Slot));
    NullCheck(rAX);
    FAssembler->CallReg(rAX);
  }
  const TVariableType result = function.ReturnType;
  if (result == tyComplex || result == tyFloat) {
    const int32_t items = result == tyComplex ? 2 : 1;
    TX86StackItem* parts[2] = {};
    for (int32_t i = 0; i < items; ++i) parts[i] = FStack->Push(result);
    for (int32_t i = 0; i < items; ++i) FFpu->PushItem(parts[i]);
  } else if (result == tyColor) {
    PushColorItem();
  } else if (result != tyHeading && result != tyUnknown) {  // a function without result leaves nothing
    FGeneral->Acquire(rAX, FStack->Push(result));
  }
  if ((flags & cfConstructor) != 0) {
    TX86StackItem* item = FStack->Push(tyObject);
    item->Owned = objectOwned;
    const auto r = static_cast<TX86Register>(FGeneral->AcquireAny(item));
    FAssembler->MovRegReg(w64, r, RegStorage);
  } else if (objectOwned) {
    // The object was a temporary of the call: its reference ends with it.
    const uint8_t d = FGeneral->AcquireAny(nullptr);
    FAssembler->MovRegReg(w64, static_cast<TX86Register>(d), RegStorage);
    ReleaseObjectIn(d);
  }
  if (frame.Method) {
    FAssembler->AddRegImm(w64, rSP, 8);
    FAssembler->PopReg(RegStorage);
  } else if (frame.ColorResult) {
    FAssembler->AddRegImm(w64, rSP, 16);
  }
}

}  // namespace zv
