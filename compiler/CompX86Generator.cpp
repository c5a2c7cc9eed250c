/*
 * Turns a list of byte code instructions into x86 machine code in one pass. Generate hands each
 * instruction to a handler, and the handlers keep a compile-time model of the operand stack whose
 * items record where a value is at that moment: a register, memory, a constant, the processor
 * flags or the x87 stack. A handler brings its operands into place, emits the operation or copies
 * a routine template, then updates the model and the register allocators to match. Code is emitted
 * as late as possible, so a variable or constant can become part of the instruction that uses it.
 * At jumps and labels values go to agreed places so that joining paths match.
 */
#include "compiler/CompX86Generator.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "compiler/CompParser.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Routines.h"
#include "foundation/GenUtils.h"

namespace zv {

namespace {

// Each generator copies this switch in its constructor, so a change affects generators built
// afterwards and not those that already exist.
std::atomic<bool> SSE2Switch{true};

// Gives the condition that holds exactly when c does not, with the operands in the same order:
// "less" becomes "greater or equal", whereas OperandsSwapped turns it into "greater". Branch uses
// it to jump on false, and the inline boolean NOT uses it to flip a result without emitting code.
TX86Condition Negated(TX86Condition c) {
  switch (c) {
    case ccEqual: return ccNotEqual;
    case ccNotEqual: return ccEqual;
    case ccAbove: return ccBelowEqual;
    case ccBelowEqual: return ccAbove;
    case ccAboveEqual: return ccBelow;
    case ccBelow: return ccAboveEqual;
    case ccGreater: return ccLessEqual;
    case ccLessEqual: return ccGreater;
    case ccGreaterEqual: return ccLess;
    case ccLess: return ccGreaterEqual;
    case ccSign: return ccNotSign;
    case ccNotSign: return ccSign;
  }
  // Each listed case returns, so only a value without a case arrives here, and it comes back
  // unchanged.
  return c;
}

// The condition that holds for (b, a) when c holds for (a, b).
TX86Condition OperandsSwapped(TX86Condition c) {
  switch (c) {
    case ccAbove: return ccBelow;
    case ccBelow: return ccAbove;
    case ccAboveEqual: return ccBelowEqual;
    case ccBelowEqual: return ccAboveEqual;
    case ccGreater: return ccLess;
    case ccLess: return ccGreater;
    case ccGreaterEqual: return ccLessEqual;
    case ccLessEqual: return ccGreaterEqual;
    // Equality and inequality read the same in both orders, so they come back unchanged.
    default: return c;
  }
}

// Values of these types are held in XMM or x87 registers and the others are not, so this test
// decides which allocator owns an item's register.
bool IsFloatLike(TVariableType type) { return type == tyComplex || type == tyFloat; }

// Pointers, objects and strings take the default of 64 bits. A bool is one byte, and code that
// reads it must not rely on the upper bits of its register.
TX86Width WidthOf(TVariableType type) {
  switch (type) {
    case tyBool: return w8;
    case tyInt: return w32;
    default: return w64;
  }
}


// Relies on the comparison operators being numbered without a gap from boEqual to boGreaterEqual.
bool IsComparison(uint8_t op) { return op >= boEqual && op <= boGreaterEqual; }


// The exponent k when value is 2^k with k from 0 to 30; -1 otherwise.
int32_t PowerOfTwo(int64_t value) {
  // value & (value - 1) clears the lowest set bit, so it is zero only for a power of two: 8 & 7 is
  // 0, but 12 & 11 is 8. The upper bound keeps 2^k a positive 32-bit integer.
  if (value <= 0 || value > (int64_t{1} << 30) || (value & (value - 1)) != 0) return -1;
  int32_t k = 0;
  while ((int64_t{1} << k) != value) ++k;
  return k;
}

}  // namespace

void DisableSSE2CodeGeneration() { SSE2Switch = false; }

void SetSSE2CodeGeneration(bool on) { SSE2Switch = on; }

bool SSE2CodeGenerationEnabled() { return SSE2Switch; }

TX86CodeGenerator::TX86CodeGenerator(const TFloatConfiguration& configuration, uint8_t configurationFlags,
                                     TStorageAllocator* storage)
    : TPlatformCodeGenerator(configuration, configurationFlags, storage), FSSE2(SSE2Switch), FFisttp((CpuFeatures() & 0x08) != 0) {
  // Must come before the allocators below, which dereference the pointer.
  if (storage == nullptr) throw EInternalCompilerError("A code generator needs a storage allocator");
  // The order of construction follows the dependencies: the assembler writes into the routine, the
  // register allocators emit their saves through the assembler, and the x87 allocator also needs
  // the general one.
  FRoutine = std::make_unique<TRoutineAssembler>();
  FAssembler = std::make_unique<TX86Assembler>(*FRoutine);
  // These are the same three registers, in the same order, in which CallRoutine passes integer
  // operands. RegStorage, RegContext and RegFrame stay out of the pool because operands address
  // memory through them throughout the routine.
  FGeneral = std::make_unique<TX86RegisterAllocator>(*FAssembler, tyInt, std::initializer_list<uint8_t>{rAX, rDX, rCX},
                                                     *storage);
  FXmm = std::make_unique<TX86RegisterAllocator>(
      *FAssembler, tyFloat, std::initializer_list<uint8_t>{xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7}, *storage);
  FFpu = std::make_unique<TX86FPUAllocator>(*FAssembler, configuration, *FGeneral, *storage);
  FStack = std::make_unique<TX86Stack>();
}

TX86CodeGenerator::~TX86CodeGenerator() = default;

std::unique_ptr<TPlatformCodeGenerator> CreateX86CodeGenerator(const TFloatConfiguration& configuration,
                                                               uint8_t configurationFlags,
                                                               TStorageAllocator* storage) {
  return std::make_unique<TX86CodeGenerator>(configuration, configurationFlags, storage);
}

// ---- generation

TRoutineAssembler& TX86CodeGenerator::Generate(TByteCodeList& code) {
  // The assembler's counts are compared with their values at the start, so that only what this run
  // emits is judged at the end.
  const int32_t sseAtStart = FAssembler->SseCount();
  FCopiesWithoutSse = 0;
  // One generator can produce many routines, so the state of the previous run is cleared before
  // the first instruction is emitted.
  FStorage->ClearTemporaries();
  FRoutine->Reset();
  FAssembler->ResetLabels();
  FLabels.clear();
  // All labels are created before any code, so that a forward jump can name a label that is bound
  // later. The index in FLabels is the label's number in the byte code.
  for (int32_t i = 0; i < code.LabelCount(); ++i) FLabels.push_back(FAssembler->NewLabel());
  FExitLabel = FAssembler->NewLabel();
  FPendingValues.clear();
  FPendingTemporaries.clear();
  FCalls.clear();
  FAddressRegister = -1;
  FPositionLine = 0;
  FPositionColumn = 0;
  FDead = false;
  FCode = &code;
  FIterateStoreStart = -1;
  FIterateStoreEnd = -1;
  FIterateReads = 0;
  FIterateWrites = 0;
  FIterateAddressed = false;
  FIterateLooped = false;
  FLastJumpEnd = -1;
  if (KeepsIterateInRegisters()) {
    LoadIterateRegisters();
    // Nothing else has been emitted since the reset, so the size of the routine here is the size
    // of the load sequence.
    FRoutine->SetIterateLoadSize(FRoutine->Size());
  }
  FFpuDepthUsed = 0;
  FCopiesWithoutCalls = 0;
  FFpu->ResetMaxDepth();
  StartPixelLoads();
  // Taken after the preparations above, so calls emitted by them are not counted.
  const int32_t callsAtStart = FAssembler->CallCount();
  for (int32_t i = 0; i < code.Count(); ++i) {
    const TByteCodeInstruction instruction = code.GetInstruction(i);
    NoteIterateAccess(instruction);
    switch (instruction.Opcode) {
      case bcLoad: Load(instruction); break;
      case bcPushInt: PushConstant(tyInt, static_cast<int32_t>(instruction.First)); break;
      case bcPushPointer: PushConstant(tyPointer, instruction.First); break;
      case bcPushBool: PushConstant(tyBool, instruction.Small != 0 ? 1 : 0); break;
      case bcPushNull: PushConstant(tyObject, 0); break;
      case bcPushString: PushString(instruction.First); break;
      case bcLoadAddress: LoadAddress(instruction); break;
      case bcPushThis: PushThis(); break;
      case bcCopyBytes: CopyBlock(instruction, false); break;
      case bcCopyFloats: CopyBlock(instruction, true); break;
      case bcCheckIndex: CheckIndex(instruction); break;
      case bcRaiseError: RaiseError(instruction); break;
      case bcEndPrint: EndPrint(instruction); break;
      case bcBeginCall: BeginCall(instruction); break;
      case bcEndArgument: EndArgument(); break;
      case bcCall: CallFunction(instruction); break;
      case bcStore: Store(instruction, false); break;
      case bcStoreKeep: Store(instruction, true); break;
      case bcDrop: Drop(); break;
      case bcBinaryOp: BinaryOperator(instruction.Small); break;
      case bcUnaryOp: UnaryOperator(instruction.Small); break;
      case bcCallBuiltIn: CallBuiltIn(static_cast<TBuiltInCode>(instruction.Small)); break;
      case bcJump: Jump(i, instruction); break;
      case bcBranch: Branch(instruction); break;
      case bcLabel: Label(instruction.First); break;
      case bcPosition:
        // A new position ends the preceding statement, so objects kept alive for a field access, a
        // print or a comparison can be released now.
        FPositionLine = instruction.First;
        FPositionColumn = instruction.Second;
        ReleasePendingTemporaries();
        break;
    }
    KeepIterateRegisters(instruction);
    // Samples the depth between instructions. Peaks inside an instruction are covered by
    // CallRoutine's own estimate and by the allocator's maximum, which is added after the loop.
    FFpuDepthUsed = std::max(FFpuDepthUsed, FFpu->Depth());
  }
  // If the code ends in a jump, the releases were already emitted in front of that jump, and code
  // placed here would not be reached.
  if (!FDead) ReleasePendingTemporaries();
  LeaveIterateOnFpu();
  NoteIterateOnlyAtEnds(callsAtStart);
  NotePixelLoads();
  FFpuDepthUsed = std::max(FFpuDepthUsed, FFpu->MaxDepth());
  // The x87 depth is reported only if the call count rose by exactly the number of copied routines
  // that call nothing. A count up by 4 with 3 such copies gives -1, meaning that the depth is not
  // known.
  FRoutine->SetFpuDepthUsed(FAssembler->CallCount() == callsAtStart + FCopiesWithoutCalls ? FFpuDepthUsed : -1);
  // Works like the line above: the routine counts as free of SSE only if the SSE count rose by
  // exactly the number of copied routines that use none.
  FRoutine->SetUsesSse(FAssembler->SseCount() != sseAtStart + FCopiesWithoutSse);
  // Bound behind all other code, so a jump to blExit lands at the end of the routine. FinishLabels
  // has to wait for this binding.
  FAssembler->Bind(FExitLabel);
  NoteExitBranch();
  FAssembler->FinishLabels();
  FCode = nullptr;
  return *FRoutine;
}

TX86Label TX86CodeGenerator::LabelOf(int64_t label) {
  // blExit is a reserved value and not an index into FLabels, so it is tested before the range
  // check.
  if (label == blExit) return FExitLabel;
  if (label < 0 || label >= static_cast<int64_t>(FLabels.size())) throw EInternalCompilerError("Unknown label");
  return FLabels[static_cast<size_t>(label)];
}

// ---- operands

TX86Operand TX86CodeGenerator::VariableOperand(const TByteCodeInstruction& instruction) {
  // Translates a byte code operand into an addressing form. Call it before looking at the value to
  // be stored: for an indirect operand it pops the address from the operand stack and may emit
  // code.
  const TByteCodeOperand operand = TByteCodeList::OperandOf(instruction);
  switch (operand.Kind) {
    case opGlobal: return MakeBaseOperand(RegStorage, operand.Offset);
    case opContext: return MakeBaseOperand(RegContext, operand.Offset);
    case opLocal: return MakeBaseOperand(RegFrame, operand.Offset);
    // A constant's operand holds its address in the constant pool, within reach of the code.
    case opConstant: return MakeAbsoluteOperand(reinterpret_cast<const void*>(static_cast<intptr_t>(instruction.First)));
    // This kind may leave a register occupied in FAddressRegister, so the caller has to call
    // ReleaseAddress after its last use of the operand.
    case opIndirect: return IndirectOperand(operand.Offset);
    default: throw EInternalCompilerError("Unknown operand kind");
  }
}

void TX86CodeGenerator::FlushFlags() {
  // The next arithmetic instruction would overwrite a comparison result that exists only in the
  // flags. Looking at the top item is enough, because handlers that push a new item flush first.
  if (!FStack->IsEmpty() && FStack->Top()->Location == locFlags) LoadGeneral(FStack->Top());
}

void TX86CodeGenerator::FreeSlot(TX86StackItem* item) {
  // A slot of -1 means that the item owns none, as with an item that refers directly to a
  // variable. Resetting it keeps a second call from freeing the slot twice.
  if (item->TemporarySlot >= 0) FStorage->ReleaseTemporary(item->TemporarySlot);
  item->TemporarySlot = -1;
}

uint8_t TX86CodeGenerator::LoadGeneral(TX86StackItem* item, int32_t preferred) {
  // Brings an integer-like item into a general register and returns that register; a negative
  // preferred value accepts any. Acquiring may push another item out to memory, so callers must
  // read the location of their other operands again afterwards.
  const auto acquire = [&](TX86StackItem* owner) -> uint8_t {
    if (preferred < 0) return FGeneral->AcquireAny(owner);
    FGeneral->Acquire(static_cast<uint8_t>(preferred), owner);
    return static_cast<uint8_t>(preferred);
  };
  const TX86Width width = WidthOf(item->Type);
  switch (item->Location) {
    case locRegister:
      if (preferred >= 0 && item->Register != preferred)
        FGeneral->MoveRegister(static_cast<uint8_t>(preferred), item->Register);
      // Read after the move, since the item may now be in the preferred register instead of its
      // old one.
      return item->Register;
    case locMemory: {
      // Memory operand and slot are copied first, because acquiring the register makes the item
      // describe that register. The slot is given back only after the MOV has read it; otherwise a
      // value saved by the acquisition could land in the same slot.
      const TX86Operand memory = item->Memory;
      const int32_t slot = item->TemporarySlot;
      item->TemporarySlot = -1;
      const auto r = static_cast<TX86Register>(acquire(item));
      FAssembler->MovRegMem(width, r, memory);
      if (slot >= 0) FStorage->ReleaseTemporary(slot);
      return r;
    }
    case locConstant: {
      const int64_t value = item->Constant;
      const auto r = static_cast<TX86Register>(acquire(item));
      // A 32-bit XOR also clears the upper half of the register. Unlike MOV it changes the flags,
      // so a zero must not be loaded while a comparison result is still held there.
      if (value == 0) FAssembler->XorRegReg(width == w8 ? w8 : w32, r, r);
      else if (width == w64 && (value < INT32_MIN || value > INT32_MAX)) FAssembler->MovRegImm64(r, value);
      else FAssembler->MovRegImm(width, r, static_cast<int32_t>(value));
      return r;
    }
    case locFlags: {
      const TX86Condition condition = item->Condition;
      item->Type = tyBool;
      // Saving another register's value moves no flags.
      const auto r = static_cast<TX86Register>(acquire(item));
      // SETcc writes only the low byte and leaves the rest of the register as it was, which is why
      // bools are tested and combined with 8-bit operations.
      FAssembler->SetccReg8(r, condition);
      return r;
    }
    default: throw EInternalCompilerError("An x87 value where an integer was expected");
  }
}

void TX86CodeGenerator::XmmToMemory(TX86StackItem* item) {
  // There is no direct move between XMM registers and the x87 stack, so the value goes through a
  // temporary in the frame, which the item then owns. Items elsewhere are left alone. The item
  // must be a floating-point one, because its register number is taken as an XMM register.
  if (item->Location != locRegister) return;
  const uint8_t x = item->Register;
  int32_t slot = FStorage->Temporary(tyFloat);
  const TX86Operand memory = MakeBaseOperand(RegFrame, FStorage->Offset(slot));
  FAssembler->MovsdMemReg(memory, static_cast<TXmmRegister>(x));
  FXmm->Release(x);
  item->Location = locMemory;
  item->Memory = memory;
  item->TemporarySlot = slot;
}

uint8_t TX86CodeGenerator::LoadXmm(TX86StackItem* item) {
  if (item->Location == locRegister) return item->Register;
  // A value on the x87 stack is refused here; BringIntoRegister asks SSE2Applies first to avoid
  // that case.
  if (item->Location != locMemory) throw EInternalCompilerError("A double that is not in memory");
  const TX86Operand memory = item->Memory;
  const int32_t slot = item->TemporarySlot;
  item->TemporarySlot = -1;
  const uint8_t x = FXmm->AcquireAny(item);
  LoadDoubleInto(x, memory);
  if (slot >= 0) FStorage->ReleaseTemporary(slot);
  return x;
}

int32_t TX86CodeGenerator::ItemsOf(int32_t depth) const {
  // A complex value takes two neighbouring items, the real part at the given depth and the
  // imaginary part one deeper. The result is therefore also the step to the next operand.
  return FStack->Item(depth)->Type == tyComplex ? 2 : 1;
}

bool TX86CodeGenerator::SSE2Applies(int32_t items) const {
  // SSE2 code needs 8-byte floats and operands that are not on the x87 stack. One part already
  // there is enough to keep the whole operation on the x87 side.
  if (!FSSE2 || FConfiguration->FloatType() != ftDouble) return false;
  for (int32_t i = 0; i < items; ++i) {
    const TX86StackItem* item = FStack->Item(i);
    if (item->Location == locFPU) return false;
  }
  return true;
}

void TX86CodeGenerator::BringToFpu(TX86StackItem* re, TX86StackItem* im) {
  // Makes re the top of the x87 stack and im, if given, the register below it. Loading can only
  // push, so a value in the wrong place is first spilled together with everything above it and
  // then loaded again.
  const auto at = [&](TX86StackItem* item, int32_t i) {
    return item->Location == locFPU && FFpu->RegisterIndex(item) == i;
  };
  const auto load = [&](TX86StackItem* item) {
    XmmToMemory(item);
    FFpu->LoadItem(item);
  };
  if (im == nullptr) {
    if (at(re, 0)) return;
    // With the value at index 2, the top three registers are spilled, and the reload puts it at
    // index 0. A value that is not on the stack is simply pushed on top of the others.
    if (re->Location == locFPU) FFpu->SpillTop(FFpu->RegisterIndex(re) + 1);
    load(re);
    return;
  }
  if (at(re, 0) && at(im, 1)) return;
  // One load is enough: pushing the real part moves the imaginary part from index 0 to index 1.
  if (at(im, 0) && re->Location != locFPU) {
    load(re);
    return;
  }
  // In the remaining cases the parts are rebuilt from memory. With im at index 0 and re at index
  // 1, deepest is 1, both are spilled, then im is loaded first so that re ends up on top.
  int32_t deepest = -1;
  if (re->Location == locFPU) deepest = std::max(deepest, FFpu->RegisterIndex(re));
  if (im->Location == locFPU) deepest = std::max(deepest, FFpu->RegisterIndex(im));
  if (deepest >= 0) FFpu->SpillTop(deepest + 1);
  load(im);
  load(re);
}

void TX86CodeGenerator::BringIntoRegister() {
  // Leaves the whole top value either in XMM registers or at the top of the x87 stack, never split
  // between them. Callers such as StoreFloat tell the two apart by the location of the real part.
  const int32_t items = ItemsOf(0);
  if (SSE2Applies(items)) {
    for (int32_t i = items - 1; i >= 0; --i) LoadXmm(FStack->Item(i));
    return;
  }
  BringToFpu(FStack->Item(0), items == 2 ? FStack->Item(1) : nullptr);
}

void TX86CodeGenerator::ReleaseItem(TX86StackItem* item) {
  // Frees what the item occupies but leaves the item on the operand stack for the caller to pop.
  // An x87 value can only go from the top of that stack, so items have to be released from the top
  // down. Constants and flags occupy nothing.
  switch (item->Location) {
    case locRegister:
      if (IsFloatLike(item->Type)) FXmm->Release(item->Register);
      else FGeneral->Release(item->Register);
      break;
    case locMemory: FreeSlot(item); break;
    case locFPU: FFpu->PopTop(); break;
    default: break;
  }
}

TX86StackItem* TX86CodeGenerator::ReplaceTop(int32_t count, TVariableType type, TX86RegisterAllocator& allocator,
                                             uint8_t r) {
  // The result must already be in r. Freeing r first detaches it from the operand that owned it,
  // so the acquisition below finds it free and has nothing to save.
  allocator.Release(r);
  for (int32_t i = 0; i < count; ++i) FStack->Pop();
  TX86StackItem* item = FStack->Push(type);
  allocator.Acquire(r, item);
  return item;
}

void TX86CodeGenerator::SpillEverything() {
  // The flags go first because they become a value in a general register, which SaveAll then has
  // to move to memory as well.
  FlushFlags();
  FFpu->SpillAll();
  FGeneral->SaveAll();
  FXmm->SaveAll();
}

// ---- handlers

void TX86CodeGenerator::Load(const TByteCodeInstruction& instruction) {
  // A plain variable is not read here: the item only records its address, so that a later
  // instruction can use it as a memory operand. A value behind a computed address is read at once,
  // because its address register must be given back.
  FlushFlags();
  const auto type = static_cast<TVariableType>(instruction.Small);
  const TX86Operand operand = VariableOperand(instruction);
  if (type == tyColor) {
    LoadColor(operand);
    ReleaseAddress();
    return;
  }
  if (type == tyComplex) {
    // The imaginary part lies one float above the real part: with 8-byte floats, a complex at
    // offset 32 has it at offset 40. It is pushed first so that the real part ends up on top.
    TX86Operand imaginary = operand;
    imaginary.Displacement += ElementSize(*FConfiguration, tyFloat);
    FStack->PushMemory(tyComplex, imaginary);
    FStack->PushMemory(tyComplex, operand);
  } else {
    FStack->PushMemory(type, operand);
  }
  // The address register is free again only once the value is out of memory.
  if (AddressInRegister()) {
    if (IsFloatLike(type)) BringIntoRegister();
    else LoadGeneral(FStack->Top());
    ReleaseAddress();
  }
}

void TX86CodeGenerator::PushConstant(TVariableType type, int64_t value) {
  // Apart from this flush nothing is emitted. The value can later become an immediate operand, a
  // shift count or a branch decided at compile time.
  FlushFlags();
  TX86StackItem* item = FStack->Push(type);
  item->Location = locConstant;
  item->Constant = value;
  item->Owned = false;
}

void TX86CodeGenerator::Store(const TByteCodeInstruction& instruction, bool keep) {
  const auto type = static_cast<TVariableType>(instruction.Small);
  // An address computed at run time (an array element, a by-reference argument) rather than an object's.
  const bool computedAddress = TByteCodeList::OperandOf(instruction).Kind == opIndirect && FStack->Top()->Type == tyPointer;
  // This pops an indirect address, which is why the test above looks at the stack first. From here
  // on the value to be stored is on top.
  const TX86Operand operand = VariableOperand(instruction);
  if (type == tyObject) {
    StoreObject(operand, keep, computedAddress);
    return;
  }
  if (type == tyColor) {
    StoreColor(operand, keep);
    ReleaseAddress();
    return;
  }
  if (!IsFloatLike(type)) {
    // StoreInteger and StoreObject release the address register themselves; for colours and floats
    // it is done in this method.
    StoreInteger(type, operand, keep);
    return;
  }
  StoreFloat(operand, keep);
  ReleaseAddress();
}

void TX86CodeGenerator::StoreFloat(const TX86Operand& operand, bool keep) {
  // The value is stored from wherever BringIntoRegister puts it, XMM registers or the x87 stack.
  // With keep it stays on the operand stack as the result of the assignment.
  const int32_t items = ItemsOf(0);
  BringIntoRegister();
  TX86Operand imaginary = operand;
  imaginary.Displacement += ElementSize(*FConfiguration, tyFloat);
  TX86StackItem* re = FStack->Item(0);
  if (re->Location == locRegister) {
    FAssembler->MovsdMemReg(operand, static_cast<TXmmRegister>(re->Register));
    NoteFloatStore(operand, re->Register);
    if (items == 2) {
      FAssembler->MovsdMemReg(imaginary, static_cast<TXmmRegister>(FStack->Item(1)->Register));
      NoteFloatStore(imaginary, FStack->Item(1)->Register);
    }
    if (!keep) {
      for (int32_t i = 0; i < items; ++i) {
        FXmm->Release(FStack->Top()->Register);
        FStack->Pop();
      }
    }
    return;
  }
  NoteFloatStore(operand, -1);
  if (items == 2) NoteFloatStore(imaginary, -1);
  if (keep) {
    // A store without a pop can be followed by one for the imaginary part only after an exchange
    // brings that part to the top. The second exchange restores the order that the operand stack
    // items describe.
    FFpu->EmitStore(operand);
    if (items == 2) {
      FFpu->EmitExchange(1);
      FFpu->EmitStore(imaginary);
      FFpu->EmitExchange(1);
    }
    return;
  }
  const int32_t start = FRoutine->Size();
  // The real part is on top and goes first; popping it makes the imaginary part the new top for
  // the second store.
  FFpu->StorePopTop(operand);
  FStack->Pop();
  if (items == 2) {
    FFpu->StorePopTop(imaginary);
    FStack->Pop();
    NoteIterateStoreOnFpu(operand, start);
  }
}

void TX86CodeGenerator::Drop() {
  // Colours and owned objects are handled first because they need more than a freed register: an
  // owned object has to give back its reference. For a complex value both items go.
  if (FStack->Top()->Type == tyColor) {
    DropColor();
    return;
  }
  if (FStack->Top()->Type == tyObject && FStack->Top()->Owned) {
    ReleaseOwnedObject(FStack->Top());
    return;
  }
  const int32_t items = ItemsOf(0);
  for (int32_t i = 0; i < items; ++i) {
    ReleaseItem(FStack->Top());
    FStack->Pop();
  }
}

void TX86CodeGenerator::BinaryOperator(uint8_t op) {
  // The left operand is on top and the right one below it, as the subtraction in IntegerOperation
  // requires.
  const TVariableType x = FStack->Top()->Type;
  const TVariableType y = FStack->Item(ItemsOf(0))->Type;
  if (op == boAdd && (x == tyPointer || y == tyPointer)) {
    AddPointer();
    return;
  }
  if (IsComparison(op)) {
    // Releasing an object changes the flags, which are about to hold the result, so owned operands
    // are kept until the end of the statement.
    if (x == tyObject) KeepOwnedOperands();
    const int32_t id = ComparisonRoutine(x);
    // Cleared beforehand because not every path through CallRoutine sets it.
    FLastWasSwap = false;
    CallRoutine({id, 2, NoResult});
    PushComparison(op, x, FLastWasSwap);
    return;
  }
  const TRoutineChoice call = BinaryOperatorRoutine(op, x, y);
  if (call.Id == rtNone) throw EInternalCompilerError("No routine for this operator");
  CallRoutine(call);
}

void TX86CodeGenerator::UnaryOperator(uint8_t op) {
  if (op == uoPlus) return;
  const TRoutineChoice call = UnaryOperatorRoutine(op, FStack->Top()->Type);
  if (call.Id == rtNone) throw EInternalCompilerError("No routine for this operator");
  CallRoutine(call);
}

void TX86CodeGenerator::CallBuiltIn(TBuiltInCode function) {
  if (function == TBuiltInCode::Ident) return;
  const TRoutineChoice call =
      BuiltInRoutine(function, FStack->Top()->Type, FConfigurationFlags == InsideColoringFlags);
  if (call.Id == rtNone) throw EInternalCompilerError("No routine for this function");
  if (FStack->Top()->Type == tyObject) CallObjectRoutine(call);
  else CallRoutine(call);
}

void TX86CodeGenerator::PushComparison(int32_t op, TVariableType x, bool swapped) {
  TX86Condition condition = ccEqual;
  // x86 floating-point compares report "below" in the carry flag, which the unsigned conditions
  // read. Integers and arbitrary-precision floats use the signed ones.
  const bool unsignedFlags = x == tyFloat && FConfiguration->FloatType() != ftArbitrary;
  switch (op) {
    case boEqual: condition = ccEqual; break;
    case boNotEqual: condition = ccNotEqual; break;
    case boLess: condition = unsignedFlags ? ccBelow : ccLess; break;
    case boLessEqual: condition = unsignedFlags ? ccBelowEqual : ccLessEqual; break;
    case boGreater: condition = unsignedFlags ? ccAbove : ccGreater; break;
    default: condition = unsignedFlags ? ccAboveEqual : ccGreaterEqual; break;
  }
  // For 5 < x the constant may be made the second operand, so the code compares x with 5 and
  // "less" has to become "greater". Floats are left out because a swap there selects a twin
  // routine instead.
  if (swapped && x != tyFloat) condition = OperandsSwapped(condition);
  TX86StackItem* item = FStack->Push(tyBool);
  item->Location = locFlags;
  item->Condition = condition;
  item->Owned = false;
}

// ---- control flow

// Values carried across a jump meet in RAX or at the bottom of an otherwise empty x87 stack: every other
// value of the operand stack lives in memory wherever control flow splits or meets, so that all paths
// agree on where each value is.
void TX86CodeGenerator::Jump(int32_t index, const TByteCodeInstruction& instruction) {
  const int64_t label = instruction.First;
  if (label != blExit) {
    // A jump over nothing but labels needs no code: with "jump 3, label 5, label 3" control simply
    // falls through. The Label handler then sees live code and brings a carried value to the
    // meeting place itself.
    for (int32_t j = index + 1; j < FCode->Count(); ++j) {
      const TByteCodeInstruction next = FCode->GetInstruction(j);
      if (next.Opcode != bcLabel) break;
      if (next.First == label) return;
    }
  }
  // Code behind the label cannot know which path ran, so a carried object must own a reference on
  // each of them. It is taken before the pending temporaries are released, since one of those may
  // be all that keeps the object alive.
  if (!FStack->IsEmpty()) TakeReference(FStack->Top());
  ReleasePendingTemporaries();
  if (!FStack->IsEmpty()) {
    const TVariableType type = FStack->Top()->Type;
    const int32_t items = ItemsOf(0);
    SpillEverything();
    if (IsFloatLike(type)) {
      BringToFpu(FStack->Item(0), items == 2 ? FStack->Item(1) : nullptr);
      for (int32_t i = 0; i < items; ++i) {
        // Only the model forgets the value; at run time it stays on the x87 stack for the code at
        // the target. The release of RAX below works the same way.
        FFpu->DropTop();
        FStack->Pop();
      }
    } else if (type == tyColor) {
      CarryColor(label == blExit);
    } else {
      LoadGeneral(FStack->Top(), rAX);
      FGeneral->Release(rAX);
      FStack->Pop();
    }
    // Label uses this record to rebuild the item. The exit needs none, because no byte code
    // follows it.
    if (label != blExit) FPendingValues.push_back({static_cast<int32_t>(label), type});
  } else {
    SpillEverything();
  }
  // The exit label is bound right behind the last instruction, so falling through has the same
  // effect.
  if (label == blExit && index == FCode->Count() - 1) return;
  FAssembler->Jmp(LabelOf(label));
  NoteJump(label);
  // Nothing reaches the following code until a label is bound, so Label must not treat the current
  // state as an incoming path.
  FDead = true;
}

void TX86CodeGenerator::Branch(const TByteCodeInstruction& instruction) {
  const int64_t whenTrue = instruction.First;
  const int64_t whenFalse = instruction.Second;
  // Releasing objects changes the flags, so a condition held there is moved to a register first.
  if (!FPendingTemporaries.empty()) {
    FlushFlags();
    ReleasePendingTemporaries();
  }
  TX86StackItem* x = FStack->Top();
  // The outcome is known, so at most one unconditional jump is emitted, and none if the chosen
  // side is the next instruction. The spill is still needed to leave values where the other paths
  // expect them.
  if (x->Location == locConstant) {
    const bool value = x->Constant != 0;
    FStack->Pop();
    SpillEverything();
    const int64_t target = value ? whenTrue : whenFalse;
    if (target != blFallThrough) {
      FAssembler->Jmp(LabelOf(target));
      NoteJump(target);
      FDead = true;
    }
    return;
  }
  TX86Condition condition = ccNotEqual;
  if (x->Location == locFlags) {
    condition = x->Condition;
  } else {
    const auto r = static_cast<TX86Register>(LoadGeneral(x));
    // Only the low byte of a bool is meaningful. A nonzero byte means true, which matches the
    // ccNotEqual chosen above.
    FAssembler->TestRegReg(w8, r, r);
    FGeneral->Release(r);
  }
  FStack->Pop();
  // Spilling moves values with MOV and FSTP only, which leave the flags alone.
  SpillEverything();
  if (whenFalse == blFallThrough) {
    FAssembler->Jcc(condition, LabelOf(whenTrue));
    NoteJump(whenTrue);
    return;
  }
  // Jumping on the opposite condition lets the true case fall through. A second, unconditional
  // jump is needed only if the true case has its own target.
  FAssembler->Jcc(Negated(condition), LabelOf(whenFalse));
  NoteJump(whenFalse);
  if (whenTrue != blFallThrough) {
    FAssembler->Jmp(LabelOf(whenTrue));
    NoteJump(whenTrue);
    FDead = true;
  }
}

void TX86CodeGenerator::Label(int64_t label) {
  // Only the newest entry is compared, so labels with carried values have to be reached in the
  // reverse order of their jumps, as with nested conditional expressions.
  const bool pending = !FPendingValues.empty() && FPendingValues.back().Label == label;
  TVariableType type = tyInt;
  if (pending) {
    // Several jumps can carry a value to this label, so the loop below removes all their entries
    // from the end of the list, and one type stands for them all.
    type = FPendingValues.back().Type;
    while (!FPendingValues.empty() && FPendingValues.back().Label == label) FPendingValues.pop_back();
  }
  if (!FDead) {
    // The path that falls into the label has to do what Jump does on the others, again taking the
    // reference before the releases.
    if (pending) TakeReference(FStack->Top());
    ReleasePendingTemporaries();
  }
  if (FDead) {
    // Control arrives only by jumps, which left the state that the jumps agree on.
    if (pending) {
      if (IsFloatLike(type)) {
        const int32_t items = type == tyComplex ? 2 : 1;
        TX86StackItem* parts[2] = {};
        // No code is emitted here: the items only describe what the jumps left behind. Pushing
        // them in the same order on both stacks makes the top item, the real part, the top x87
        // register.
        for (int32_t i = 0; i < items; ++i) parts[i] = FStack->Push(type);
        for (int32_t i = 0; i < items; ++i) FFpu->PushItem(parts[i]);
      } else if (type == tyColor) {
        PushColorItem();
      } else {
        FGeneral->Acquire(rAX, FStack->Push(type));
      }
    }
  } else if (pending) {
    const int32_t items = ItemsOf(0);
    // Here code is needed: the falling path spills its values and then moves the carried one to
    // the place where the jumps left theirs.
    SpillEverything();
    if (IsFloatLike(type)) BringToFpu(FStack->Item(0), items == 2 ? FStack->Item(1) : nullptr);
    else if (type != tyColor) LoadGeneral(FStack->Top(), rAX);
  } else {
    SpillEverything();
  }
  FDead = false;
  // Bound after the moves above, so that incoming jumps skip them.
  FAssembler->Bind(LabelOf(label));
  if (FDepthChecks && FConfiguration->FloatType() != ftArbitrary) FFpu->EmitDepthCheck();
}

// ---- routine calls

void TX86CodeGenerator::CallRoutine(const TRoutineChoice& call) {
  // Tries inline code first. Otherwise it places the operands where the routine template expects
  // them, takes them off the model, copies the template and pushes an item for the result.
  const int32_t n = call.Operands;
  int32_t id = call.Id;
  if (n > 0) {
    const TVariableType x = FStack->Top()->Type;
    if (IsFloatLike(x) ? TryInlineFloat(id, n) : TryInlineInteger(id)) return;
  }
  if (HugeTwinApplies(id)) {
    CallHugeTwin(call);
    return;
  }
  const TRoutineTemplate& routine = RunTimeRoutines().Item(id);
  // The operands from the top down: their first item's depth and their item count.
  struct TOperand {
    int32_t Depth;
    int32_t Items;
  };
  // Depths are worked out before anything is popped. A float on top of a complex value gives {0,
  // 1} and {1, 2}, with a total depth of 3.
  TOperand operands[4] = {};
  int32_t depth = 0;
  int32_t floatItems = 0;
  for (int32_t k = 0; k < n; ++k) {
    operands[k] = {depth, ItemsOf(depth)};
    if (IsFloatLike(FStack->Item(depth)->Type)) floatItems += operands[k].Items;
    depth += operands[k].Items;
  }
  if (routine.CallsOut) {
    // Out-calling templates expect an x87 stack that holds only their operands.
    FFpu->SpillAll();
    FXmm->SaveAll();
  }
  constexpr TX86Register order[3] = {rAX, rDX, rCX};
  bool used[3] = {};
  int32_t next = 0;
  for (int32_t k = 0; k < n; ++k) {
    TX86StackItem* item = FStack->Item(operands[k].Depth);
    // Colours are already in place on the machine stack.
    if (IsFloatLike(item->Type) || item->Type == tyColor) continue;
    if (next >= 3) throw EInternalCompilerError("Too many integer operands");
    // Integer operands take RAX, RDX and RCX in turn from the top down; a float between them uses
    // up no register.
    LoadGeneral(item, order[next]);
    used[next++] = true;
  }
  int32_t resultRegisters = call.Result == tyComplex ? 2 : call.Result == tyFloat ? 1 : 0;
  // Two float operands may be left in reverse order if that saves moves, and the swapped twin of
  // the routine then makes up for it.
  if (n == 2 && floatItems > 0 && HasSwappedTwin(id)) {
    if (PlaceWithSwap(routine.FpuNeed)) id = SwappedTwin(id);
  } else {
    // The last argument is the extra x87 space for results: a routine that turns one float into a
    // complex value needs 2 - 1 = 1 more register.
    PlaceInOrder(depth, routine.FpuNeed, resultRegisters - floatItems);
  }
  for (int32_t i = 0; i < depth; ++i) FStack->Pop();
  for (int32_t k = 0; k < 3; ++k) {
    // Taking all three registers without an owner moves unrelated values out of them, as the
    // copied routine may overwrite any of them. PushRoutineResult gives them back.
    if (used[k]) FGeneral->Release(order[k]);
    FGeneral->Acquire(order[k], nullptr);
  }
  // A copied routine that calls nothing reaches no deeper on the x87 stack than its operands, which the
  // placement took off the allocator's count, and its need, or its results.
  if (!routine.CallsOut) {
    ++FCopiesWithoutCalls;
    FFpuDepthUsed =
        std::max(FFpuDepthUsed, FFpu->Depth() + std::max(floatItems + routine.FpuNeed, resultRegisters));
  }
  if (!routine.UsesSse) ++FCopiesWithoutSse;
  NoteRoutineCopy(id);
  EmitRoutine(*FAssembler, id);
  PushRoutineResult(call.Result, resultRegisters);
}

void TX86CodeGenerator::PushRoutineResult(TVariableType result, int32_t resultRegisters) {
  // Ends the reservation made by CallRoutine. An integer-like result is then claimed in RAX, a
  // float result at the top of the x87 stack with its real part uppermost.
  FGeneral->Release(rCX);
  FGeneral->Release(rDX);
  FGeneral->Release(rAX);
  if (result == NoResult) return;
  if (IsFloatLike(result)) {
    TX86StackItem* parts[2] = {};
    for (int32_t i = 0; i < resultRegisters; ++i) parts[i] = FStack->Push(result);
    for (int32_t i = 0; i < resultRegisters; ++i) FFpu->PushItem(parts[i]);
    return;
  }
  if (result == tyColor) {
    PushColorItem();
    return;
  }
  FGeneral->Acquire(rAX, FStack->Push(result));
}

void TX86CodeGenerator::PlaceInOrder(int32_t items, int32_t need, int32_t extraResults) {
  std::vector<TX86StackItem*> floats;
  for (int32_t d = 0; d < items; ++d)
    if (IsFloatLike(FStack->Item(d)->Type)) floats.push_back(FStack->Item(d));
  // Counts the operands, from the top down, that already sit at the right x87 index. A misfit
  // causes a spill and a restart: with A at index 0 and B in memory, A is spilled, then B and A
  // are loaded, which leaves A on top of B.
  int32_t inPlace = 0;
  for (TX86StackItem* item : floats) {
    if (item->Location == locFPU) {
      const int32_t c = FFpu->RegisterIndex(item);
      if (c == inPlace) {
        ++inPlace;
        continue;
      }
      FFpu->SpillTop(c + 1);
    } else {
      FFpu->SpillTop(inPlace);
    }
    inPlace = 0;
  }
  // Loads from the deepest operand up, because each load pushes the earlier ones down by one.
  for (auto it = floats.rbegin(); it != floats.rend(); ++it) {
    if ((*it)->Location == locFPU) continue;
    XmmToMemory(*it);
    FFpu->LoadItem(*it);
  }
  // Done while the operands are still counted, so the free registers are in addition to those
  // holding them.
  FFpu->EnsureFree(std::max(need, extraResults));
  for (size_t i = 0; i < floats.size(); ++i) FFpu->DropTop();
}

bool TX86CodeGenerator::PlaceWithSwap(int32_t need) {
  const int32_t xItems = ItemsOf(0);
  TX86StackItem* xRe = FStack->Item(0);
  TX86StackItem* xIm = xItems == 2 ? FStack->Item(1) : nullptr;
  const int32_t yItems = ItemsOf(xItems);
  TX86StackItem* yRe = FStack->Item(xItems);
  TX86StackItem* yIm = yItems == 2 ? FStack->Item(xItems + 1) : nullptr;
  const auto onFpu = [](TX86StackItem* item) { return item != nullptr && item->Location == locFPU; };
  const bool xOn = onFpu(xRe) || onFpu(xIm);
  const bool yOn = onFpu(yRe) || onFpu(yIm);
  bool swapped = false;
  // With x on the x87 stack and y elsewhere, y is simply loaded on top, which avoids spilling x to
  // get y beneath it. The return value tells the caller to use the twin routine.
  if (xOn && !yOn) {
    BringToFpu(xRe, xIm);
    BringToFpu(yRe, yIm);
    swapped = true;
  } else {
    // y has to lie below x, so unless y is wholly on the stack, x is spilled out of the way before
    // y is loaded. With y already there and x in memory, only x is loaded.
    const bool yWhole = onFpu(yRe) && (yIm == nullptr || onFpu(yIm));
    if (!yWhole) {
      int32_t deepest = -1;
      if (onFpu(xRe)) deepest = std::max(deepest, FFpu->RegisterIndex(xRe));
      if (onFpu(xIm)) deepest = std::max(deepest, FFpu->RegisterIndex(xIm));
      if (deepest >= 0) FFpu->SpillTop(deepest + 1);
      BringToFpu(yRe, yIm);
    }
    BringToFpu(xRe, xIm);
  }
  FFpu->EnsureFree(need);
  for (int32_t i = 0; i < xItems + yItems; ++i) FFpu->DropTop();
  FLastWasSwap = swapped;
  return swapped;
}

// ---- inline integer code

bool TX86CodeGenerator::TryInlineInteger(int32_t id) {
  // Returns false when there is no inline form, and CallRoutine then copies the routine template.
  // On true the operand stack already shows the result.
  TX86StackItem* x = FStack->Top();
  switch (id) {
    case rtIntAdd:
    case rtIntSubtract:
    case rtIntMultiply:
    case rtIntCompare:
    case rtOtherCompare: IntegerOperation(id); return true;
    case rtIntModulo: {
      const TX86StackItem* y = FStack->Item(1);
      // Only a constant divisor from 1 to 2^30 that is a power of two is done inline; a divisor
      // such as -8 or 6 goes to the routine.
      if (y->Location != locConstant) return false;
      const int32_t k = PowerOfTwo(y->Constant);
      if (k < 0) return false;
      IntegerModulo(k);
      return true;
    }
    case rtIntNegate: FAssembler->NegReg(w32, static_cast<TX86Register>(LoadGeneral(x))); return true;
    case rtIntSqr: {
      const auto r = static_cast<TX86Register>(LoadGeneral(x));
      FAssembler->ImulRegReg(w32, r, r);
      return true;
    }
    case rtIntTimesTwo: {
      const auto r = static_cast<TX86Register>(LoadGeneral(x));
      FAssembler->AddRegReg(w32, r, r);
      return true;
    }
    case rtBoolNot: {
      if (x->Location == locFlags) {
        // Flips the recorded condition, so a NOT directly after a comparison costs no instruction.
        x->Condition = Negated(x->Condition);
        return true;
      }
      const auto r = static_cast<TX86Register>(LoadGeneral(x));
      // Adding one flips the lowest bit and the mask drops the rest: 0 becomes 1, and 1 becomes 2
      // and then 0.
      FAssembler->IncReg(w8, r);
      FAssembler->AndRegImm(w8, r, 1);
      return true;
    }
    case rtIntToFloat:
    case rtIntToComplex: return TryInlineIntToFloat(id);
    default: return false;
  }
}

void TX86CodeGenerator::IntegerOperation(int32_t id) {
  TX86StackItem* first = FStack->Item(0);
  TX86StackItem* second = FStack->Item(1);
  const TX86Width width = WidthOf(first->Type);
  bool swapped = false;
  // Swapping puts a constant or memory value second, where it can be part of the instruction.
  // Subtraction depends on the order and is left out; a comparison reports the swap through
  // FLastWasSwap.
  if (id != rtIntSubtract && (first->Location == locMemory || first->Location == locConstant) &&
      second->Location != locConstant) {
    std::swap(first, second);
    swapped = true;
  }
  // Loading the first operand may push the second out of its register, so the second one's
  // location is examined only afterwards.
  const auto r = static_cast<TX86Register>(LoadGeneral(first));
  switch (second->Location) {
    case locRegister: {
      const auto r2 = static_cast<TX86Register>(second->Register);
      switch (id) {
        case rtIntAdd: FAssembler->AddRegReg(width, r, r2); break;
        case rtIntSubtract: FAssembler->SubRegReg(width, r, r2); break;
        case rtIntMultiply: FAssembler->ImulRegReg(width, r, r2); break;
        default: FAssembler->CmpRegReg(width, r, r2); break;
      }
      FGeneral->Release(r2);
      break;
    }
    case locMemory:
      switch (id) {
        case rtIntAdd: FAssembler->AddRegMem(width, r, second->Memory); break;
        case rtIntSubtract: FAssembler->SubRegMem(width, r, second->Memory); break;
        case rtIntMultiply: FAssembler->ImulRegMem(width, r, second->Memory); break;
        default: FAssembler->CmpRegMem(width, r, second->Memory); break;
      }
      FreeSlot(second);
      break;
    case locConstant: {
      const auto value = static_cast<int32_t>(second->Constant);
      const int32_t k = PowerOfTwo(value);
      switch (id) {
        case rtIntAdd: FAssembler->AddRegImm(width, r, value); break;
        case rtIntSubtract: FAssembler->SubRegImm(width, r, value); break;
        case rtIntMultiply:
          // A factor of 8 becomes a shift by 3, and a factor of 1 (k = 0) emits nothing. Zero,
          // negative factors and other values give k = -1 and use IMUL.
          if (k > 0) FAssembler->ShlRegImm(width, r, k);
          else if (k < 0) FAssembler->ImulRegImm(width, r, value);
          break;
        default: FAssembler->CmpRegImm(width, r, value); break;
      }
      break;
    }
    default: throw EInternalCompilerError("An integer operand in an unexpected place");
  }
  // The result of a comparison is only in the flags, so both operands are dropped and no register
  // is kept. PushComparison then pushes the item for it.
  if (id == rtIntCompare || id == rtOtherCompare) {
    FGeneral->Release(r);
    FStack->Pop();
    FStack->Pop();
    FLastWasSwap = swapped;
    return;
  }
  ReplaceTop(2, first->Type, *FGeneral, r);
}

// The remainder with the sign of the dividend, by a divisor 2^k, without a division.
void TX86CodeGenerator::IntegerModulo(int32_t power) {
  const auto r = static_cast<TX86Register>(LoadGeneral(FStack->Top()));
  const int32_t divisor = static_cast<int32_t>(int64_t{1} << power);
  const TX86Label done = FAssembler->NewLabel();
  // Keeps the low bits and the sign. With divisor 8, 13 gives 5 and is done, while -13 gives
  // 0x80000003 and needs the sign bits filled in.
  FAssembler->AndRegImm(w32, r, static_cast<int32_t>(static_cast<uint32_t>(divisor - 1) | 0x80000000u));
  FAssembler->Jcc(ccNotSign, done);
  // For -13 the steps give 0x80000002, 0xFFFFFFFA and finally -5. The DEC and INC around the OR
  // matter for exact multiples: -16 leaves 0x80000000, which becomes 0x7FFFFFFF, then -1, then 0,
  // where the OR alone would give -8.
  FAssembler->DecReg(w32, r);
  FAssembler->OrRegImm(w32, r, -divisor);
  FAssembler->IncReg(w32, r);
  FAssembler->Bind(done);
  // Removes the dividend and the divisor together; the divisor is a constant and holds no register
  // to release.
  ReplaceTop(2, tyInt, *FGeneral, r);
}

}  // namespace zv
