#pragma once
// The tools the x86-64 code generator builds on besides the encoder: the operand stack that mirrors the
// byte code's evaluation stack, the allocators of general and XMM registers (least recently used first,
// values saved to temporary slots when a register is needed), and the allocator of the x87 stack, which
// spills its deepest values when room is needed and, at arbitrary precision, turns every x87 operation into
// a call of the context's emulated register stack.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "compiler/CompGeneral.h"
#include "compiler/CompX86Assembler.h"

namespace zv {

class THugeFloatBase;
class THugeProcessor;
class TStorageAllocator;

// Fixed roles of registers in generated code.
constexpr TX86Register RegContext = r15;     // the run-time context
constexpr TX86Register RegStorage = r14;     // the storage block, or the object in class code
constexpr TX86Register RegFrame = rBP;       // the variable frame and temporary slots
constexpr TX86Register RegCallTarget = r11;  // the target of out-calls

// A colour on the machine stack: four single-precision channels.
constexpr int32_t ColorSize = 16;

// A field of the run-time context, which RegContext holds throughout generated code.
inline TX86Operand ContextField(int32_t offset) { return MakeBaseOperand(RegContext, offset); }

enum TX86Location : uint8_t { locRegister, locFPU, locFlags, locMemory, locConstant };

// One value on the operand stack. A complex value takes two items, the real part on top.
struct TX86StackItem {
  TVariableType Type = tyInt;
  TX86Location Location = locConstant;
  uint8_t Register = 0;  // the register; for locFPU the x87 slot counted from the bottom
  bool Owned = false;    // a reference the consumer must release
  TX86Condition Condition = ccEqual;
  TX86Operand Memory;
  int32_t TemporarySlot = -1;
  int64_t Constant = 0;
};

class TX86Stack {
public:
  static constexpr int32_t BlockSize = 32;

  // A fresh item of the type, owned; the caller sets where it lives.
  TX86StackItem* Push(TVariableType type);
  TX86StackItem* PushMemory(TVariableType type, const TX86Operand& operand);
  TX86StackItem* Top() const { return Item(0); }
  // depth 0 is the top.
  TX86StackItem* Item(int32_t depth) const;
  void Pop();
  bool IsEmpty() const { return FCount == 0; }
  int32_t Count() const { return FCount; }

private:
  std::vector<std::unique_ptr<TX86StackItem[]>> FBlocks;
  std::vector<TX86StackItem*> FItems;
  int32_t FCount = 0;
};

class TX86CustomAllocator {
public:
  TX86CustomAllocator(TX86Assembler& assembler, TStorageAllocator& storage)
      : FStorage(&storage), FAssembler(&assembler) {}
  TX86CustomAllocator(const TX86CustomAllocator&) = delete;
  TX86CustomAllocator& operator=(const TX86CustomAllocator&) = delete;

protected:
  // A temporary slot of the type, addressed relative to the frame.
  TX86Operand Temporary(TVariableType type, int32_t& slot);

  TStorageAllocator* FStorage;
  TX86Assembler* FAssembler;
};

// Hands out the registers it manages in least-recently-used order. A register that holds a value when it
// is handed out again saves that value: an item's value moves to a temporary slot, a value without an item
// is kept on the register's save chain and comes back when the register is released.
class TX86RegisterAllocator : public TX86CustomAllocator {
public:
  static constexpr int32_t RegisterCount = 16;
  using TOwners = std::array<TX86StackItem*, RegisterCount>;

  // defaultType is the type of a value held without an item: tyFloat makes an XMM allocator.
  TX86RegisterAllocator(TX86Assembler& assembler, TVariableType defaultType, std::initializer_list<uint8_t> registers,
                        TStorageAllocator& storage);

  void Acquire(uint8_t r, TX86StackItem* item);
  uint8_t AcquireAny(TX86StackItem* item);
  void Release(uint8_t r);
  void MoveRegister(uint8_t destination, uint8_t source);
  // The register keeps its value, held from now on without an item.
  void Disown(uint8_t r) {
    if (r < RegisterCount) FOwners[r] = nullptr;
  }
  void SaveRegister(uint8_t r);
  void SaveAll();
  void SaveOwners(TOwners& buffer) const { buffer = FOwners; }
  void RestoreOwners(const TOwners& buffer);
  bool FirstIsFree() const;

  bool IsManaged(uint8_t r) const { return r < RegisterCount && FEntries[r].Managed; }
  bool IsFree(uint8_t r) const { return !IsManaged(r) || FEntries[r].Free; }
  TX86StackItem* Owner(uint8_t r) const { return r < RegisterCount ? FOwners[r] : nullptr; }
  // The register handed out next (-1 when none is managed).
  int32_t First() const { return FHead; }
  int32_t SavedCount(uint8_t r) const;
  bool AllFree() const;

private:
  struct TEntry {
    int32_t Previous = -1;
    int32_t Next = -1;
    int32_t SaveChain = -1;
    bool Free = true;
    bool Managed = false;
  };
  struct TSaveRecord {
    int32_t Next = -1;
    TX86Operand Operand;
    int32_t Slot = -1;
    TVariableType Type = tyInt;
  };

  bool IsXmm() const { return FDefaultType == tyFloat; }
  void Unlink(uint8_t r);
  void LinkTail(uint8_t r);
  void LinkHead(uint8_t r);
  void EmitStore(TVariableType type, const TX86Operand& operand, uint8_t r);
  void EmitLoad(TVariableType type, uint8_t r, const TX86Operand& operand);
  void EmitMove(TVariableType type, uint8_t destination, uint8_t source);

  int32_t FHead = -1;
  int32_t FFreeRecords = -1;
  int32_t FTail = -1;
  TVariableType FDefaultType;
  std::array<TEntry, RegisterCount> FEntries{};
  std::vector<TSaveRecord> FRecords;
  TOwners FOwners{};
};

// Tracks the x87 stack (or, at arbitrary precision, the context's emulated register stack), slot 0 being
// the deepest value.
class TX86FPUAllocator : public TX86CustomAllocator {
public:
  static constexpr int32_t StackSize = 8;

  TX86FPUAllocator(TX86Assembler& assembler, const TFloatConfiguration& configuration,
                   TX86RegisterAllocator& general, TStorageAllocator& storage);

  int32_t Depth() const { return FDepth; }
  // The deepest the stack got since the last reset, counting the copy that a store of an extended value
  // takes for a moment.
  int32_t MaxDepth() const { return FMaxDepth; }
  void ResetMaxDepth() { FMaxDepth = FDepth; }
  // Loads from the run-time context, while a list is given: where each starts in the code, the number of
  // values below it, its displacement and its length in bytes.
  struct TContextLoad {
    int32_t Position;
    int32_t Depth;
    int32_t Displacement;
    int32_t Size;
  };
  void RecordContextLoads(std::vector<TContextLoad>* loads) { FContextLoads = loads; }
  // Makes room for n more values, spilling the deepest ones; the others keep their ST(i).
  void EnsureFree(int32_t n);
  void PushItem(TX86StackItem* item);
  void LoadItem(TX86StackItem* item);
  TX86StackItem* TopItem() const;
  int32_t RegisterIndex(const TX86StackItem* item) const { return FDepth - item->Register - 1; }
  void DropTop();
  void PopTop();
  void StorePopTop(const TX86Operand& operand);
  void EmitStore(const TX86Operand& operand);
  void EmitLoad(const TX86Operand& operand);
  void EmitExchange(int32_t i);
  void EmitRotate(int32_t n);
  void SpillTop(int32_t n);
  void SpillAll() { SpillTop(FDepth); }
  // A call of an operation of the emulated register stack with an integer, or with the number that the
  // operand points to.
  void EmitProcessorCall(const void* routine, int32_t integer);
  void EmitProcessorCallMem(const void* routine, const TX86Operand& operand);

  // In x87 code, each operation of this allocator is followed by a comparison of the depth with the
  // processor's tag word; a difference is counted in FpuDepthMismatches.
  void SetDepthChecks(bool on) { FDepthChecks = on; }
  void EmitDepthCheck();

private:
  bool IsHuge() const { return FFloatType == ftArbitrary; }
  void CheckDepth() {
    if (FDepthChecks) EmitDepthCheck();
  }
  void BeginProcessorCall();
  void EndProcessorCall(const void* routine);

  TX86RegisterAllocator* FGeneral;
  uint8_t FFloatType;
  std::array<TX86StackItem*, StackSize> FItems{};
  int32_t FDepth = 0;
  int32_t FMaxDepth = 0;
  std::vector<TContextLoad>* FContextLoads = nullptr;
  bool FDepthChecks = false;
};

// Out-calls from generated code into the program: MXCSR switched to round-to-nearest around the call, the
// target reached through R11, and the abort code tested afterwards.
void EmitOutCall(TX86Assembler& assembler, const void* function);
// An out-call of code that runs at arbitrary precision. That code has no SSE2 arithmetic, so its run word is
// C++'s own (the entry loads it) and the call needs no switch, unless the speed paths are off.
void EmitHugeOutCall(TX86Assembler& assembler, const void* function);
// Whether code generated from now on takes our speed paths (on by default): #z of LOOP and BAILOUT kept in
// XMM8 and XMM9 in SSE2 double code, and arbitrary-precision out-calls without the MXCSR switch. Both give
// the same results as the plain code, which the tests compare them with.
void SetSpeedPaths(bool on);
bool SpeedPathsEnabled();
// Tests of the out-call invariants: while a check routine is installed, every out-call emitted reaches the
// routine instead, with the target in R10; the routine checks the state of the call and calls the target.
// Returns the routine installed before.
const void* InstallOutCallCheck(const void* routine);
// Leaves through the abort exit when a called routine stored an abort code.
void EmitAbortTest(TX86Assembler& assembler);

// Depth differences that the depth checks of x87 code found, since the process started.
int32_t FpuDepthMismatches();

// The operations of the emulated register stack that the x87 allocator calls. They run with the calling
// thread's context; a failure stores its abort code there.
extern "C" {
void zv_HugePushValue(THugeProcessor* processor, const THugeFloatBase* value) noexcept;
void zv_HugePopToValue(THugeProcessor* processor, THugeFloatBase* value) noexcept;
void zv_HugeStoreTop(THugeProcessor* processor, THugeFloatBase* value) noexcept;
void zv_HugePop(THugeProcessor* processor, int32_t unused) noexcept;
void zv_HugeExchange(THugeProcessor* processor, int32_t i) noexcept;
void zv_HugeRotate(THugeProcessor* processor, int32_t n) noexcept;
}

}  // namespace zv
