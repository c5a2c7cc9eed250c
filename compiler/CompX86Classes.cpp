/*
 * Keeps track, while code is generated, of where each operand lives, and emits the instructions
 * that move it between registers, x87 slots and frame temporaries. The operand stack hands out
 * items, and the allocators keep pointers to them and rewrite their location whenever they emit a
 * load, a store or a spill. The tracked state therefore describes the machine at the point reached
 * in the emitted code, and an emission without its bookkeeping, or the reverse, breaks what
 * follows. At arbitrary precision the x87 allocator borrows general registers from the register
 * allocator and makes out-calls, each of which ends in an abort test.
 */
#include "compiler/CompX86Classes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/CompExecutable.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "foundation/bigfloat/HugeFPU.h"

// Counts the depth check's differences; written by the check routine below.
extern "C" {
// The assembly names this variable directly and addresses it relative to RIP, so it needs C
// linkage for the plain name and hidden visibility for a reference that binds locally.
__attribute__((visibility("hidden"))) int32_t zv_FpuDepthMismatches = 0;
}

// Compares the expected x87 depth in R10D with the number of registers the tag word marks in use. It keeps
// every register but R10 and R11, the flags and the x87 environment (FNSTENV masks the exceptions, FLDENV
// puts them back).
asm(R"(
    .intel_syntax noprefix
    .text
    .p2align 4
    .globl zv_CheckFpuDepth
    .hidden zv_CheckFpuDepth
    .type zv_CheckFpuDepth, @function
zv_CheckFpuDepth:
    pushfq
    push rax
    push rcx
    push rdx
    sub rsp, 40
    fnstenv [rsp]
    fldenv [rsp]
    movzx eax, word ptr [rsp + 8]
    mov ecx, 8
    mov edx, 8
1:
    mov r11d, eax
    and r11d, 3
    cmp r11d, 3
    jne 2f
    dec ecx
2:
    shr eax, 2
    dec edx
    jnz 1b
    cmp ecx, r10d
    je 3f
    lock inc dword ptr [rip + zv_FpuDepthMismatches]
3:
    add rsp, 40
    pop rdx
    pop rcx
    pop rax
    popfq
    ret
    .size zv_CheckFpuDepth, . - zv_CheckFpuDepth
    .att_syntax prefix
)");

// Takes its argument in R10D, outside the C++ calling convention, so only its address is used
// here. It starts from 8 and subtracts one for each two-bit tag equal to 3 (empty): a tag word of
// 3FFF hex has seven such tags and gives a depth of 1.
extern "C" void zv_CheckFpuDepth();

namespace zv {

// ---- operand stack

TX86StackItem* TX86Stack::Push(TVariableType type) {
  // FItems lists every slot allocated so far, while FCount says how many are in use. The 33rd push
  // adds a second block; existing blocks do not move, so item pointers held by the allocators stay
  // valid.
  if (FCount == static_cast<int32_t>(FItems.size())) {
    FBlocks.push_back(std::make_unique<TX86StackItem[]>(BlockSize));
    for (int32_t i = 0; i < BlockSize; ++i) FItems.push_back(&FBlocks.back()[i]);
  }
  // A popped slot is used again and reset here, so a pointer to a popped item must not be relied
  // on after the next push.
  TX86StackItem* item = FItems[static_cast<size_t>(FCount++)];
  *item = TX86StackItem{};
  item->Type = type;
  item->Owned = true;
  return item;
}

// The value stays in memory that the item does not own. Slot -1 tells a later load that there is
// no temporary to give back.
TX86StackItem* TX86Stack::PushMemory(TVariableType type, const TX86Operand& operand) {
  TX86StackItem* item = Push(type);
  item->Location = locMemory;
  item->Memory = operand;
  item->Owned = false;
  item->TemporarySlot = -1;
  return item;
}

// With three items, depth 0 is index 2 and depth 2 is index 0; depth 3 throws.
TX86StackItem* TX86Stack::Item(int32_t depth) const {
  if (depth < 0 || depth >= FCount) throw EInternalCompilerError("Operand stack underflow");
  return FItems[static_cast<size_t>(FCount - 1 - depth)];
}

// Lowers only the count. A register or temporary slot that the item holds stays taken until it is
// released through its allocator.
void TX86Stack::Pop() {
  if (FCount == 0) throw EInternalCompilerError("Operand stack underflow");
  --FCount;
}

// ---- register allocation

TX86Operand TX86CustomAllocator::Temporary(TVariableType type, int32_t& slot) {
  // The slot number goes back to the caller because giving the temporary back needs the number,
  // not the operand.
  slot = FStorage->Temporary(type);
  return MakeBaseOperand(RegFrame, FStorage->Offset(slot));
}

// The order of the list is the order in which the registers are first handed out, since each one
// joins at the tail. A number above 15 or a duplicate throws.
TX86RegisterAllocator::TX86RegisterAllocator(TX86Assembler& assembler, TVariableType defaultType,
                                             std::initializer_list<uint8_t> registers, TStorageAllocator& storage)
    : TX86CustomAllocator(assembler, storage), FDefaultType(defaultType) {
  for (uint8_t r : registers) {
    if (r >= RegisterCount || FEntries[r].Managed) throw EInternalCompilerError("Invalid register list");
    FEntries[r].Managed = true;
    LinkTail(r);
  }
}

// The register must be in the list: for one that is not, both links are -1 and the code would
// empty the head and the tail, losing the whole list.
void TX86RegisterAllocator::Unlink(uint8_t r) {
  TEntry& entry = FEntries[r];
  if (entry.Previous >= 0) FEntries[static_cast<size_t>(entry.Previous)].Next = entry.Next;
  else FHead = entry.Next;
  if (entry.Next >= 0) FEntries[static_cast<size_t>(entry.Next)].Previous = entry.Previous;
  else FTail = entry.Previous;
  entry.Previous = entry.Next = -1;
}

// The tail is the most recently used end, so a register placed here is handed out after all the
// others.
void TX86RegisterAllocator::LinkTail(uint8_t r) {
  TEntry& entry = FEntries[r];
  entry.Previous = FTail;
  entry.Next = -1;
  if (FTail >= 0) FEntries[static_cast<size_t>(FTail)].Next = r;
  else FHead = r;
  FTail = r;
}

// The head is what AcquireAny takes next, so a register just freed is used again first.
void TX86RegisterAllocator::LinkHead(uint8_t r) {
  TEntry& entry = FEntries[r];
  entry.Previous = -1;
  entry.Next = FHead;
  if (FHead >= 0) FEntries[static_cast<size_t>(FHead)].Previous = r;
  else FTail = r;
  FHead = r;
}

// Pointers, objects and strings move 64 bits, ints 32, booleans 8; in XMM registers every value is one
// double (a complex value takes two registers).
void TX86RegisterAllocator::EmitStore(TVariableType type, const TX86Operand& operand, uint8_t r) {
  if (IsXmm()) {
    FAssembler->MovsdMemReg(operand, static_cast<TXmmRegister>(r));
    return;
  }
  switch (type) {
    case tyBool: FAssembler->MovMemReg(w8, operand, static_cast<TX86Register>(r)); break;
    case tyInt: FAssembler->MovMemReg(w32, operand, static_cast<TX86Register>(r)); break;
    default: FAssembler->MovMemReg(w64, operand, static_cast<TX86Register>(r)); break;
  }
}

void TX86RegisterAllocator::EmitLoad(TVariableType type, uint8_t r, const TX86Operand& operand) {
  if (IsXmm()) {
    FAssembler->MovsdRegMem(static_cast<TXmmRegister>(r), operand);
    return;
  }
  switch (type) {
    case tyBool: FAssembler->MovRegMem(w8, static_cast<TX86Register>(r), operand); break;
    case tyInt: FAssembler->MovRegMem(w32, static_cast<TX86Register>(r), operand); break;
    default: FAssembler->MovRegMem(w64, static_cast<TX86Register>(r), operand); break;
  }
}

// MOVAPD copies the whole register, so the result does not depend on the old upper half of the
// destination, as a register-to-register MOVSD would.
void TX86RegisterAllocator::EmitMove(TVariableType type, uint8_t destination, uint8_t source) {
  if (IsXmm()) {
    FAssembler->MovapdRegReg(static_cast<TXmmRegister>(destination), static_cast<TXmmRegister>(source));
    return;
  }
  const auto d = static_cast<TX86Register>(destination);
  const auto s = static_cast<TX86Register>(source);
  switch (type) {
    case tyBool: FAssembler->MovRegReg(w8, d, s); break;
    case tyInt: FAssembler->MovRegReg(w32, d, s); break;
    default: FAssembler->MovRegReg(w64, d, s); break;
  }
}

// A register outside the managed set is silently ignored, and the item is then left unchanged. A
// null item holds the register without an owner, so a later save goes to the save chain.
void TX86RegisterAllocator::Acquire(uint8_t r, TX86StackItem* item) {
  if (!IsManaged(r)) return;
  Unlink(r);
  LinkTail(r);
  // This has to run while the entry still describes the old value. With Free cleared or the owner
  // replaced first, it would store a register that holds nothing or redirect the wrong item.
  SaveRegister(r);
  FEntries[r].Free = false;
  FOwners[r] = item;
  if (item != nullptr) {
    item->Location = locRegister;
    item->Register = r;
  }
}

// Takes the head even if it holds a value, which Acquire then saves. The number is copied first
// because Acquire moves the register to the tail.
uint8_t TX86RegisterAllocator::AcquireAny(TX86StackItem* item) {
  if (FHead < 0) throw EInternalCompilerError("No register is managed");
  const auto r = static_cast<uint8_t>(FHead);
  Acquire(r, item);
  return r;
}

// An owned value moves with its item, which from then on points at the temporary. A value without
// an owner has no item to update, so a record on the register's chain remembers its slot.
void TX86RegisterAllocator::SaveRegister(uint8_t r) {
  if (IsFree(r)) return;
  TX86StackItem* owner = FOwners[r];
  // A value without an owner may be an address (an element's, held across the load): keep all 64 bits.
  TVariableType type = owner != nullptr ? owner->Type : IsXmm() ? FDefaultType : tyPointer;
  // One XMM register holds one double, also of a complex value.
  if (IsXmm()) type = tyFloat;
  int32_t slot = -1;
  const TX86Operand operand = Temporary(type, slot);
  EmitStore(type, operand, r);
  if (owner != nullptr) {
    owner->Location = locMemory;
    owner->Memory = operand;
    owner->TemporarySlot = slot;
    FOwners[r] = nullptr;
  } else {
    // Records are linked by index because growing the vector may move them. The first growth links
    // records 0 to 31, the last ending in -1, and the reference below is taken only after it.
    if (FFreeRecords < 0) {
      const auto first = static_cast<int32_t>(FRecords.size());
      FRecords.resize(FRecords.size() + 32);
      for (int32_t i = first; i < static_cast<int32_t>(FRecords.size()); ++i)
        FRecords[static_cast<size_t>(i)].Next = i + 1 < static_cast<int32_t>(FRecords.size()) ? i + 1 : -1;
      FFreeRecords = first;
    }
    const int32_t index = FFreeRecords;
    TSaveRecord& record = FRecords[static_cast<size_t>(index)];
    FFreeRecords = record.Next;
    record.Operand = operand;
    record.Slot = slot;
    record.Type = type;
    // New records go to the front of the chain, so nested uses of one register are undone
    // innermost first.
    record.Next = FEntries[r].SaveChain;
    FEntries[r].SaveChain = index;
  }
  // Free means only that the register's present content may be overwritten; values may still wait
  // on its save chain.
  FEntries[r].Free = true;
}

// Each release undoes one ownerless acquire. After two of them on the same register, the first
// release reloads the saved value and leaves the register taken, and the second frees it and moves
// it to the head.
void TX86RegisterAllocator::Release(uint8_t r) {
  if (!IsManaged(r)) return;
  FOwners[r] = nullptr;
  TEntry& entry = FEntries[r];
  if (entry.SaveChain >= 0) {
    const int32_t index = entry.SaveChain;
    TSaveRecord& record = FRecords[static_cast<size_t>(index)];
    EmitLoad(record.Type, r, record.Operand);
    FStorage->ReleaseTemporary(record.Slot);
    entry.SaveChain = record.Next;
    record.Next = FFreeRecords;
    FFreeRecords = index;
    entry.Free = false;
    return;
  }
  entry.Free = true;
  Unlink(r);
  LinkHead(r);
}

void TX86RegisterAllocator::MoveRegister(uint8_t destination, uint8_t source) {
  if (destination == source) return;
  TX86StackItem* owner = FOwners[source];
  const TVariableType type = owner != nullptr ? owner->Type : FDefaultType;
  // The owner was read before this call, which already points the item at the destination. It also
  // saves whatever the destination held.
  Acquire(destination, owner);
  // The move comes before the release, which may reload a value saved under the source.
  EmitMove(type, destination, source);
  FOwners[source] = nullptr;
  Release(source);
}

// Saving does not relink anything, so the order in which registers are handed out stays the same.
void TX86RegisterAllocator::SaveAll() {
  for (int32_t r = FHead; r >= 0;) {
    const int32_t next = FEntries[static_cast<size_t>(r)].Next;
    SaveRegister(static_cast<uint8_t>(r));
    r = next;
  }
}

// Brings items back to the registers they had when SaveOwners took the snapshot. An item that has
// lost its register must be in memory by now, as after SaveAll, because Memory is used without a
// look at Location. Registers without an owner in the snapshot are left as they are.
void TX86RegisterAllocator::RestoreOwners(const TOwners& buffer) {
  for (uint8_t r = 0; r < RegisterCount; ++r) {
    if (!IsManaged(r) || FOwners[r] == buffer[r] || buffer[r] == nullptr) continue;
    TX86StackItem* item = buffer[r];
    const TX86Operand operand = item->Memory;
    const int32_t slot = item->TemporarySlot;
    Acquire(r, item);
    EmitLoad(item->Type, r, operand);
    if (slot >= 0) FStorage->ReleaseTemporary(slot);
    item->TemporarySlot = -1;
  }
}

// Tells whether AcquireAny would get a register without emitting a save; false when no register is
// managed.
bool TX86RegisterAllocator::FirstIsFree() const { return FHead >= 0 && FEntries[static_cast<size_t>(FHead)].Free; }

int32_t TX86RegisterAllocator::SavedCount(uint8_t r) const {
  if (r >= RegisterCount) return 0;
  int32_t count = 0;
  for (int32_t i = FEntries[r].SaveChain; i >= 0; i = FRecords[static_cast<size_t>(i)].Next) ++count;
  return count;
}

// The chain is tested too, because SaveRegister marks a register free while its old value still
// waits to be reloaded.
bool TX86RegisterAllocator::AllFree() const {
  for (uint8_t r = 0; r < RegisterCount; ++r)
    if (IsManaged(r) && (!FEntries[r].Free || FEntries[r].SaveChain >= 0)) return false;
  return true;
}

// ---- x87 allocation

TX86FPUAllocator::TX86FPUAllocator(TX86Assembler& assembler, const TFloatConfiguration& configuration,
                                   TX86RegisterAllocator& general, TStorageAllocator& storage)
    : TX86CustomAllocator(assembler, storage), FGeneral(&general), FFloatType(configuration.FloatType()) {}

// Only records the value; the caller emits the load. Slots count from the bottom, so they stay
// fixed as the stack grows: at depth 3, slot 0 is ST(2).
void TX86FPUAllocator::PushItem(TX86StackItem* item) {
  if (FDepth >= StackSize) throw EInternalCompilerError("x87 stack overflow");
  item->Location = locFPU;
  item->Register = static_cast<uint8_t>(FDepth);
  FItems[static_cast<size_t>(FDepth++)] = item;
  FMaxDepth = std::max(FMaxDepth, FDepth);
}

TX86StackItem* TX86FPUAllocator::TopItem() const { return FDepth > 0 ? FItems[static_cast<size_t>(FDepth - 1)] : nullptr; }

void TX86FPUAllocator::DropTop() {
  if (FDepth == 0) throw EInternalCompilerError("x87 stack underflow");
  --FDepth;
}

// With 7 values and n = 3, one register is free and two values must go. Rotating by -3 brings
// slots 1 and 0 to ST(0) and ST(1), two pops remove them, and rotating by 1 restores the top. Five
// values remain, and the old slot 2 becomes slot 0, still ST(4).
void TX86FPUAllocator::EnsureFree(int32_t n) {
  const int32_t free = StackSize - FDepth;
  if (n <= free) return;
  if (n > StackSize) throw EInternalCompilerError("More x87 registers asked for than exist");
  const int32_t spill = n - free;
  const int32_t depth = FDepth;
  // Rotating by n brings the deepest values to ST(0) .. ST(spill - 1); after they are stored and popped,
  // rotating back by the free count leaves the others where they were.
  EmitRotate(-n);
  // Makes SpillTop see the deepest values as the entire stack, so that its top item is the one now
  // in ST(0).
  FDepth = spill;
  const bool checks = FDepthChecks;
  // FDepth is lower than the real number of registers in use until the end of this routine, so a
  // check emitted now would count false differences.
  FDepthChecks = false;
  SpillTop(spill);
  FDepthChecks = checks;
  EmitRotate(free);
  FDepth = depth - spill;
  // The items that remain move down by the number spilled, and their Register must follow or
  // RegisterIndex would give a wrong ST(i).
  for (int32_t i = 0; i < FDepth; ++i) {
    FItems[static_cast<size_t>(i)] = FItems[static_cast<size_t>(i + spill)];
    FItems[static_cast<size_t>(i)]->Register = static_cast<uint8_t>(i);
  }
  CheckDepth();
}

void TX86FPUAllocator::LoadItem(TX86StackItem* item) {
  const TX86Operand operand = item->Memory;
  const int32_t slot = item->TemporarySlot;
  EnsureFree(1);
  EmitLoad(operand);
  PushItem(item);
  // The slot is given back only after the load. Released before EnsureFree, it could be handed to
  // a spilled value and overwritten before it was read.
  if (slot >= 0) FStorage->ReleaseTemporary(slot);
  item->TemporarySlot = -1;
  CheckDepth();
}

// The tracked depth drops first, so an empty stack throws before any code is emitted, and the
// check at the end compares against the new depth.
void TX86FPUAllocator::PopTop() {
  DropTop();
  if (IsHuge()) EmitProcessorCall(reinterpret_cast<const void*>(&zv_HugePop), 0);
  else FAssembler->FstpReg(0);
  CheckDepth();
}

// At arbitrary precision the operand is a cell holding the address of the number, and the result
// is written through that address.
void TX86FPUAllocator::StorePopTop(const TX86Operand& operand) {
  DropTop();
  switch (FFloatType) {
    case ftDouble: FAssembler->FstpMem64(operand); break;
    case ftExtended: FAssembler->FstpMem80(operand); break;
    default: EmitProcessorCallMem(reinterpret_cast<const void*>(&zv_HugePopToValue), operand); break;
  }
  CheckDepth();
}

void TX86FPUAllocator::EmitStore(const TX86Operand& operand) {
  switch (FFloatType) {
    case ftDouble: FAssembler->FstMem64(operand); break;
    case ftExtended:
      // There is no FST m80: store a copy.
      EnsureFree(1);
      // The copy is popped again at once, so FDepth does not change, but the peak must still
      // include the register it needs.
      FMaxDepth = std::max(FMaxDepth, FDepth + 1);
      FAssembler->FldReg(0);
      FAssembler->FstpMem80(operand);
      break;
    default: EmitProcessorCallMem(reinterpret_cast<const void*>(&zv_HugeStoreTop), operand); break;
  }
  CheckDepth();
}

namespace {

// An extended pool constant of +0 or +1 comes from FLDZ or FLD1, which give it exactly: FLD TBYTE is
// microcoded and slow. The constant's bytes (at the target plus the displacement, which picks a complex
// constant's part) are in the pool while its code is generated.
bool EmitExtendedZeroOrOne(TX86Assembler& a, const TX86Operand& operand) {
  // Only a RIP-relative operand with a known target can be read during generation. The comparison
  // is on raw bytes, so negative zero, which differs in its sign bit, takes the ordinary load.
  if (operand.Base != RipRegister || operand.Target == 0) return false;
  static constexpr uint8_t zero[10] = {};
  static constexpr uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  const auto* bytes = reinterpret_cast<const uint8_t*>(operand.Target + operand.Displacement);
  if (std::memcmp(bytes, zero, sizeof(zero)) == 0) a.Fldz();
  else if (std::memcmp(bytes, one, sizeof(one)) == 0) a.Fld1();
  else return false;
  return true;
}

}  // namespace

// Emits the load without raising FDepth; the caller records the new value, as LoadItem does with
// PushItem afterwards.
void TX86FPUAllocator::EmitLoad(const TX86Operand& operand) {
  const int32_t start = FAssembler->Position();
  if (FFloatType == ftExtended && SpeedPathsEnabled() && EmitExtendedZeroOrOne(*FAssembler, operand)) return;
  switch (FFloatType) {
    case ftDouble: FAssembler->FldMem64(operand); break;
    case ftExtended: FAssembler->FldMem80(operand); break;
    default: EmitProcessorCallMem(reinterpret_cast<const void*>(&zv_HugePushValue), operand); break;
  }
  // FDepth still excludes the value just loaded, so it equals the number of values below it.
  // Indexed operands are left out because their displacement alone does not tell which address is
  // read.
  if (FContextLoads != nullptr && operand.Base == RegContext && operand.Index == NoRegister)
    FContextLoads->push_back({start, FDepth, operand.Displacement, FAssembler->Position() - start});
}

// Swaps the values in the machine only; FItems keeps its order, so the caller has to account for
// the exchange.
void TX86FPUAllocator::EmitExchange(int32_t i) {
  if (IsHuge()) EmitProcessorCall(reinterpret_cast<const void*>(&zv_HugeExchange), i);
  else FAssembler->FxchReg(i);
}

// On the x87, only the top pointer moves: values and tags stay in place, so empty registers are
// rotated along with full ones. A negative count brings the deepest values towards ST(0).
void TX86FPUAllocator::EmitRotate(int32_t n) {
  if (n == 0) return;
  if (IsHuge()) {
    EmitProcessorCall(reinterpret_cast<const void*>(&zv_HugeRotate), n);
    return;
  }
  for (int32_t i = 0; i < std::abs(n); ++i) {
    if (n < 0) FAssembler->Fdecstp();
    else FAssembler->Fincstp();
  }
}

// Spills from the top downwards, and a count of 0 emits no store. Checks are held back inside the
// loop, so one check at the end covers all the pops.
void TX86FPUAllocator::SpillTop(int32_t n) {
  if (n > FDepth) throw EInternalCompilerError("x87 stack underflow");
  const bool checks = FDepthChecks;
  FDepthChecks = false;
  for (int32_t i = 0; i < n; ++i) {
    // Read before the store, which drops the item from the tracked stack.
    TX86StackItem* item = TopItem();
    int32_t slot = -1;
    const TX86Operand operand = Temporary(tyFloat, slot);
    StorePopTop(operand);
    item->Location = locMemory;
    item->Memory = operand;
    item->TemporarySlot = slot;
  }
  FDepthChecks = checks;
  CheckDepth();
}

// Values in RAX, RDX and RCX are saved before the argument registers are loaded. RDI carries the
// processor as first argument, and the callers put the second in RSI.
void TX86FPUAllocator::BeginProcessorCall() {
  FGeneral->Acquire(rAX, nullptr);
  FGeneral->Acquire(rDX, nullptr);
  FGeneral->Acquire(rCX, nullptr);
  FAssembler->MovRegMem(w64, rDI, MakeBaseOperand(RegContext, ctx::HugeProcessor));
}

// Each release matches one acquire in BeginProcessorCall and reloads what that saved. RAX goes
// last, so if it ends up free it is the next register handed out.
void TX86FPUAllocator::EndProcessorCall(const void* routine) {
  EmitHugeOutCall(*FAssembler, routine);
  FGeneral->Release(rDX);
  FGeneral->Release(rCX);
  FGeneral->Release(rAX);
}

void TX86FPUAllocator::EmitProcessorCall(const void* routine, int32_t integer) {
  BeginProcessorCall();
  FAssembler->MovRegImm(w32, rSI, integer);
  EndProcessorCall(routine);
}

void TX86FPUAllocator::EmitProcessorCallMem(const void* routine, const TX86Operand& operand) {
  BeginProcessorCall();
  // RDI is already overwritten here, so the operand must not be addressed through it. RAX, RCX and
  // RDX still work as a base, since acquiring them stores their values without changing them.
  FAssembler->MovRegMem(w64, rSI, operand);
  EndProcessorCall(routine);
}

// R10 and R11 are loaded without asking an allocator; they are the two registers the check routine
// does not keep. At arbitrary precision the values are not in x87 registers, so there is nothing
// to compare.
void TX86FPUAllocator::EmitDepthCheck() {
  if (IsHuge()) return;
  FAssembler->MovRegImm(w32, r10, FDepth);
  FAssembler->MovRegImm64(RegCallTarget, static_cast<int64_t>(reinterpret_cast<intptr_t>(&zv_CheckFpuDepth)));
  FAssembler->CallReg(RegCallTarget);
}

// ---- out-calls

namespace {

// Both settings are read while code is emitted, so a change affects only code generated
// afterwards.
std::atomic<const void*> CallCheck{nullptr};
std::atomic<bool> SpeedPaths{true};

int64_t AddressImmediate(const void* address) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(address)); }

void EmitOutCallSwitching(TX86Assembler& assembler, const void* function, bool switchMxcsr) {
  if (switchMxcsr) assembler.LdmxcsrMem(MakeBaseOperand(RegContext, ctx::MxcsrDefault));
  // The real target moves to R10 and the check routine takes its place in R11, so the call
  // sequence itself stays the same.
  if (const void* check = CallCheck.load()) {
    assembler.MovRegImm64(r10, AddressImmediate(function));
    function = check;
  }
  assembler.MovRegImm64(RegCallTarget, AddressImmediate(function));
  assembler.CallReg(RegCallTarget);
  // The run word comes back before the abort test, so the code continues or leaves through the
  // abort exit with the same MXCSR.
  if (switchMxcsr) assembler.LdmxcsrMem(MakeBaseOperand(RegContext, ctx::MxcsrRun));
  EmitAbortTest(assembler);
}

}  // namespace

const void* InstallOutCallCheck(const void* routine) { return CallCheck.exchange(routine); }

void EmitOutCall(TX86Assembler& assembler, const void* function) { EmitOutCallSwitching(assembler, function, true); }

// The speed path setting decides whether the MXCSR switch is emitted: off means the full switch,
// as in EmitOutCall.
void EmitHugeOutCall(TX86Assembler& assembler, const void* function) {
  EmitOutCallSwitching(assembler, function, !SpeedPathsEnabled());
}

void SetSpeedPaths(bool on) { SpeedPaths = on; }

bool SpeedPathsEnabled() { return SpeedPaths; }

// The comparison overwrites the flags, so a condition held in them does not survive an out-call.
// The exit address is read from the context at run time, and the normal case jumps over that exit.
void EmitAbortTest(TX86Assembler& assembler) {
  const TX86Label goOn = assembler.NewLabel();
  assembler.CmpMemImm(w32, MakeBaseOperand(RegContext, ctx::AbortCode), acNone);
  assembler.Jcc(ccEqual, goOn, bhTaken);
  assembler.JmpMem(MakeBaseOperand(RegContext, ctx::AbortExit));
  assembler.Bind(goOn);
}

// The assembly increments the plain integer with a locked instruction, so it is read atomically
// here as well.
int32_t FpuDepthMismatches() { return __atomic_load_n(&zv_FpuDepthMismatches, __ATOMIC_SEQ_CST); }

// ---- operations of the emulated register stack

extern "C" {

// Being noexcept, this must not let an exception out into generated code. The caller learns of a
// failure from the abort code, which the test after the out-call reads.
void zv_HugePushValue(THugeProcessor* processor, const THugeFloatBase* value) noexcept {
  RunGuarded([&] { processor->PushValue(value); });
}

void zv_HugePopToValue(THugeProcessor* processor, THugeFloatBase* value) noexcept {
  RunGuarded([&] { processor->PopToValue(value); });
}

void zv_HugeStoreTop(THugeProcessor* processor, THugeFloatBase* value) noexcept {
  RunGuarded([&] { processor->StoreTop(value); });
}

// The second parameter is there because EmitProcessorCall always loads an integer into RSI; here
// it is ignored.
void zv_HugePop(THugeProcessor* processor, int32_t) noexcept {
  RunGuarded([&] { processor->Pop(); });
}

void zv_HugeExchange(THugeProcessor* processor, int32_t i) noexcept {
  RunGuarded([&] { processor->Exchange(i); });
}

// The sign must mean the same as in EmitRotate's x87 branch, because EnsureFree relies on one
// rotation rule at every precision.
void zv_HugeRotate(THugeProcessor* processor, int32_t n) noexcept {
  RunGuarded([&] { processor->RotateRegisters(n); });
}

}  // extern "C"

}  // namespace zv
