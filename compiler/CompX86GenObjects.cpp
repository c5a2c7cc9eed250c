// The memory side of the x86 code generator: addresses taken from the operand stack, constants reached
// RIP-relative, reference counting of formula objects, array index checks, block copies, run-time messages
// and printing.
#include "compiler/CompErrors.h"
#include "compiler/CompParser.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

// The count of an object is the 32-bit integer 16 bytes below its fields.
constexpr int32_t ObjectCountOffset = -16;
// The length of a dynamic array is the 32-bit integer just below its first element.
constexpr int32_t ArrayLengthOffset = -4;
// Scratch register of short inline sequences; never allocated, never live across them.
constexpr TX86Register RegScratch = r10;

// The item's value in a general register held without an item: its own register when it has one, else a
// new one; frees the item's slot.
uint8_t TakeValue(TX86Assembler& a, TX86RegisterAllocator& general, TStorageAllocator& storage, TX86StackItem* item) {
  if (item->Location == locRegister) {
    general.Disown(item->Register);
    return item->Register;
  }
  // Handing out a register may move the item to memory, which the switch below then reads.
  const uint8_t r = general.AcquireAny(nullptr);
  const auto target = static_cast<TX86Register>(r);
  switch (item->Location) {
    case locMemory:
      a.MovRegMem(w64, target, item->Memory);
      if (item->TemporarySlot >= 0) storage.ReleaseTemporary(item->TemporarySlot);
      item->TemporarySlot = -1;
      break;
    case locConstant:
      if (item->Constant == 0) a.XorRegReg(w32, target, target);
      else a.MovRegImm64(target, item->Constant);
      break;
    default: throw EInternalCompilerError("An address that is not an integer-like value");
  }
  return r;
}

}  // namespace

// ---- addressing

TX86Operand TX86CodeGenerator::IndirectOperand(int32_t offset) {
  TX86StackItem* x = FStack->Top();
  if (x->Location == locRegister && x->Register == RegStorage) {
    // The running object is never null and is not counted.
    FStack->Pop();
    return MakeBaseOperand(RegStorage, offset);
  }
  const bool object = x->Type == tyObject;
  const bool owned = object && x->Owned;
  const uint8_t r = TakeValue(*FAssembler, *FGeneral, *FStorage, x);
  FStack->Pop();
  FAddressRegister = r;
  if (object) {
    NullCheck(r);
    // The object must live until the access is done: it is released at the end of the statement.
    if (owned) KeepPendingTemporary(r);
  }
  return MakeBaseOperand(r, offset);
}

void TX86CodeGenerator::ReleaseAddress() {
  if (FAddressRegister < 0) return;
  FGeneral->Release(static_cast<uint8_t>(FAddressRegister));
  FAddressRegister = -1;
}

void TX86CodeGenerator::LoadAddress(const TByteCodeInstruction& instruction) {
  FlushFlags();
  const TX86Operand operand = VariableOperand(instruction);
  TX86StackItem* item = FStack->Push(tyPointer);
  item->Owned = false;
  const uint8_t r = FGeneral->AcquireAny(item);
  FAssembler->LeaRegMem(w64, static_cast<TX86Register>(r), operand);
  ReleaseAddress();
}

void TX86CodeGenerator::PushThis() {
  FlushFlags();
  TX86StackItem* item = FStack->Push(tyObject);
  item->Location = locRegister;
  item->Register = RegStorage;
  item->Owned = false;
}

// Literal texts live in the constant pool, within reach of the code.
void TX86CodeGenerator::PushString(int64_t address) {
  FlushFlags();
  TX86StackItem* item = FStack->Push(tyString);
  item->Owned = false;
  const uint8_t r = FGeneral->AcquireAny(item);
  FAssembler->LeaRegMem(w64, static_cast<TX86Register>(r),
                        MakeAbsoluteOperand(reinterpret_cast<const void*>(static_cast<intptr_t>(address))));
}

// A pointer plus an int: the 32-bit index, zero-extended by the 32-bit operations that made it, is added to
// the 64-bit address.
void TX86CodeGenerator::AddPointer() {
  TX86StackItem* x = FStack->Item(0);
  TX86StackItem* y = FStack->Item(1);
  TX86StackItem* pointer = x->Type == tyPointer ? x : y;
  TX86StackItem* index = pointer == x ? y : x;
  auto p = static_cast<TX86Register>(LoadGeneral(pointer));
  if (index->Location == locConstant) {
    if (index->Constant != 0) FAssembler->AddRegImm(w64, p, static_cast<int32_t>(index->Constant));
  } else {
    const auto i = static_cast<TX86Register>(LoadGeneral(index));
    p = static_cast<TX86Register>(LoadGeneral(pointer));
    FAssembler->AddRegReg(w64, p, i);
    FGeneral->Release(i);
  }
  ReplaceTop(2, tyPointer, *FGeneral, p)->Owned = false;
}

// ---- stores

void TX86CodeGenerator::StoreInteger(TVariableType type, const TX86Operand& operand, bool keep) {
  const TX86Width width = type == tyBool ? w8 : type == tyInt ? w32 : w64;
  const uint8_t r = LoadGeneral(FStack->Top());
  FAssembler->MovMemReg(width, operand, static_cast<TX86Register>(r));
  ReleaseAddress();
  if (!keep) Drop();
}

// The new value is stored before the old one is released, so that an assignment of a variable to itself,
// or of a field of the old object, never reads a freed object. An element reached through a computed
// address may be the scratch element of the context's empty array of objects: that store is dropped and
// the reference it would have handed over is released in place of the old value (the null the scratch
// always holds), so no empty array ever shows an object, and none of another class.
void TX86CodeGenerator::StoreObject(const TX86Operand& operand, bool keep, bool computedAddress) {
  TX86StackItem* x = FStack->Top();
  const bool owned = x->Owned;
  const auto n = static_cast<TX86Register>(LoadGeneral(x));
  if (!owned || keep) AddReference(n);
  const uint8_t d = FGeneral->AcquireAny(nullptr);
  FAssembler->MovRegMem(w64, static_cast<TX86Register>(d), operand);
  if (computedAddress) {
    const TX86Label store = FAssembler->NewLabel();
    const TX86Label done = FAssembler->NewLabel();
    FAssembler->LeaRegMem(w64, RegScratch, operand);
    FAssembler->SubRegReg(w64, RegScratch, RegContext);
    FAssembler->CmpRegImm(w64, RegScratch, ctx::EmptyObjectArrayData);
    FAssembler->Jcc(ccNotEqual, store, bhTaken);
    FAssembler->MovRegReg(w64, static_cast<TX86Register>(d), n);
    FAssembler->Jmp(done);
    FAssembler->Bind(store);
    FAssembler->MovMemReg(w64, operand, n);
    FAssembler->Bind(done);
  } else {
    FAssembler->MovMemReg(w64, operand, n);
  }
  ReleaseAddress();
  if (!keep) {
    FGeneral->Release(n);
    FStack->Pop();
  }
  ReleaseObjectIn(d);
}

// ---- reference counting

int32_t TX86CodeGenerator::PositionId(int64_t line, int64_t column) {
  if (FPositionList == nullptr) return -1;
  return FPositionList->GetPositionId({static_cast<int32_t>(line), static_cast<int32_t>(column)});
}

// A null object faults at this read; the fault handler finds the position by the recorded offset.
void TX86CodeGenerator::NullCheck(uint8_t r) {
  if (r == RegStorage) return;
  FRoutine->AddErrorAddress(PositionId(FPositionLine, FPositionColumn));
  const auto base = static_cast<TX86Register>(r);
  FAssembler->CmpRegMem(w32, base, MakeBaseOperand(base, 0));
}

void TX86CodeGenerator::AddReference(uint8_t r) {
  const auto base = static_cast<TX86Register>(r);
  if (base == RegStorage) {
    FAssembler->AddMemImm(w32, MakeBaseOperand(base, ObjectCountOffset), 1);
    return;
  }
  const TX86Label skip = FAssembler->NewLabel();
  FAssembler->TestRegReg(w64, base, base);
  FAssembler->Jcc(ccEqual, skip);
  FAssembler->AddMemImm(w32, MakeBaseOperand(base, ObjectCountOffset), 1);
  FAssembler->Bind(skip);
}

void TX86CodeGenerator::TakeReference(TX86StackItem* item) {
  if (item->Type != tyObject || item->Owned) return;
  AddReference(LoadGeneral(item));
  item->Owned = true;
}

void TX86CodeGenerator::ReleaseObjectIn(uint8_t r) {
  const auto object = static_cast<TX86Register>(r);
  PrepareBranchCall();
  const TX86Label kept = FAssembler->NewLabel();
  FAssembler->TestRegReg(w64, object, object);
  FAssembler->Jcc(ccEqual, kept);
  FAssembler->SubMemImm(w32, MakeBaseOperand(object, ObjectCountOffset), 1);
  FAssembler->Jcc(ccGreater, kept);
  BranchCall(rtFreeObject, {}, r);
  FAssembler->Bind(kept);
  FGeneral->Release(r);
}

void TX86CodeGenerator::ReleaseOwnedObject(TX86StackItem* item) {
  const uint8_t d = TakeValue(*FAssembler, *FGeneral, *FStorage, item);
  FStack->Pop();
  ReleaseObjectIn(d);
}

void TX86CodeGenerator::KeepPendingTemporary(uint8_t r) {
  const int32_t slot = FStorage->Temporary(tyObject);
  FAssembler->MovMemReg(w64, MakeBaseOperand(RegFrame, FStorage->Offset(slot)), static_cast<TX86Register>(r));
  FPendingTemporaries.push_back(slot);
}

void TX86CodeGenerator::KeepOwnedOperands() {
  for (int32_t depth = 0; depth < 2; ++depth) {
    TX86StackItem* item = FStack->Item(depth);
    if (item->Type != tyObject || !item->Owned) continue;
    KeepPendingTemporary(LoadGeneral(item));
    item->Owned = false;
  }
}

void TX86CodeGenerator::ReleasePendingTemporaries() {
  std::vector<int32_t> slots;
  slots.swap(FPendingTemporaries);
  for (const int32_t slot : slots) {
    const uint8_t d = FGeneral->AcquireAny(nullptr);
    FAssembler->MovRegMem(w64, static_cast<TX86Register>(d), MakeBaseOperand(RegFrame, FStorage->Offset(slot)));
    FStorage->ReleaseTemporary(slot);
    ReleaseObjectIn(d);
  }
}

// ---- out-calls behind a branch

void TX86CodeGenerator::PrepareBranchCall() {
  FFpu->SpillAll();
  FXmm->SaveAll();
}

void TX86CodeGenerator::BranchCall(int32_t id, std::initializer_list<std::pair<TX86Register, int64_t>> immediates,
                                   int32_t operand) {
  TX86RegisterAllocator::TOwners owners;
  FGeneral->SaveOwners(owners);
  constexpr TX86Register order[3] = {rAX, rDX, rCX};
  for (const TX86Register r : order)
    if (r != operand) FGeneral->Acquire(r, nullptr);
  if (operand >= 0 && operand != rAX) FAssembler->MovRegReg(w64, rAX, static_cast<TX86Register>(operand));
  for (const auto& [r, value] : immediates) FAssembler->MovRegImm(w32, r, static_cast<int32_t>(value));
  EmitRoutine(*FAssembler, id);
  for (int32_t k = 2; k >= 0; --k)
    if (order[k] != operand) FGeneral->Release(order[k]);
  FGeneral->RestoreOwners(owners);
}

// ---- index checks, messages and printing

// An index out of range (unsigned, so negative ones too) becomes 0: the element that static arrays always
// have and that an empty dynamic array finds in its context's scratch element.
void TX86CodeGenerator::CheckIndex(const TByteCodeInstruction& instruction) {
  const int64_t limit = instruction.First;
  const bool report = instruction.Fourth != 0;
  if (report) PrepareBranchCall();
  TX86StackItem* x = FStack->Item(0);
  auto a = static_cast<TX86Register>(LoadGeneral(x));
  if (limit < 0) {
    TX86StackItem* array = FStack->Item(1);
    const auto p = static_cast<TX86Register>(LoadGeneral(array));
    if (x->Location != locRegister) a = static_cast<TX86Register>(LoadGeneral(x));
    FAssembler->CmpRegMem(w32, a, MakeBaseOperand(p, ArrayLengthOffset));
  } else {
    FAssembler->CmpRegImm(w32, a, static_cast<int32_t>(limit));
  }
  if (!report) {
    // MOV leaves the flags alone.
    FAssembler->MovRegImm(w32, RegScratch, 0);
    FAssembler->CmovRegReg(w32, a, RegScratch, ccAboveEqual);
    return;
  }
  const TX86Label inRange = FAssembler->NewLabel();
  FAssembler->Jcc(ccBelow, inRange, bhTaken);
  BranchCall(rtRunTimeError,
             {{rAX, reArrayIndexOutOfBounds}, {rDX, PositionId(instruction.Second, instruction.Third)}});
  a = static_cast<TX86Register>(x->Register);
  FAssembler->XorRegReg(w32, a, a);
  FAssembler->Bind(inRange);
}

void TX86CodeGenerator::RaiseError(const TByteCodeInstruction& instruction) {
  PushConstant(tyInt, PositionId(instruction.First, instruction.Second));
  PushConstant(tyInt, instruction.Small);
  CallRoutine({rtRunTimeError, 2, NoResult});
}

void TX86CodeGenerator::EndPrint(const TByteCodeInstruction& instruction) {
  PushConstant(tyInt, PositionId(instruction.First, instruction.Second));
  CallRoutine({rtFlushPrint, 1, NoResult});
}

// Printing an owned object keeps it until the end of the statement; a cast takes its own reference, which
// the routine passes on to the result or drops when the class does not match.
void TX86CodeGenerator::CallObjectRoutine(const TRoutineChoice& call) {
  TX86StackItem* x = FStack->Top();
  if (call.Id == rtPrintObject && x->Owned) {
    KeepPendingTemporary(LoadGeneral(x));
    x->Owned = false;
  } else if (call.Id == rtCastObject && !x->Owned) {
    AddReference(LoadGeneral(x));
    x->Owned = true;
  }
  CallRoutine(call);
}

// ---- block copies

void TX86CodeGenerator::CopyBlock(const TByteCodeInstruction& instruction, bool floats) {
  int64_t count = instruction.First;
  if (floats) {
    if (FConfiguration->FloatType() == ftArbitrary) {
      PushConstant(tyInt, count);
      CallRoutine({rtCopyHugeFloats, 3, NoResult});
      return;
    }
    count *= ElementSize(*FConfiguration, tyFloat);
  }
  const struct {
    int32_t Size;
    int32_t Id;
  } units[] = {{16, rtCopyBlocks16}, {8, rtCopyQwords}, {4, rtCopyDwords}, {1, rtCopyBytes}};
  for (const auto& unit : units) {
    if (count % unit.Size != 0) continue;
    PushConstant(tyInt, count / unit.Size);
    CallRoutine({unit.Id, 3, NoResult});
    return;
  }
}

}  // namespace zv
