/*
 * Checks the bookkeeping that tracks where operands live while machine code is generated: in
 * general, XMM or x87 registers, or in memory. Apart from the test of the operand stack, the tests
 * work in two phases. Between Begin and End, allocator and assembler calls emit code, and
 * expectations there look at the compile-time state. Run then executes that code, and the values
 * it stored in the data block show whether saves and restores really kept them. Inputs are written
 * to the block from C++ before Run, and results are read after it.
 */
#include "compiler/CompX86Classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompStorage.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using harness::TTestCode;

// Results and inputs lie above the temporaries in the data block.
constexpr int32_t Results = 2048;

// Item counts from the top, so Item(0) is the newest. Callers hold pointers to items, so an item
// must not move when the stack grows.
TEST(X86Stack, PoppedItemsAreReusedAndBlocksGrow) {
  TX86Stack stack;
  EXPECT_TRUE(stack.IsEmpty());
  TX86StackItem* first = stack.Push(tyInt);
  EXPECT_TRUE(first->Owned);
  EXPECT_EQ(stack.Top(), first);
  stack.Pop();
  // Pop keeps the item object and the next Push hands it out again with a new type, so a pointer
  // to a popped item soon describes another value.
  EXPECT_EQ(stack.Push(tyFloat), first);
  std::vector<TX86StackItem*> items;
  for (int i = 0; i < 40; ++i) items.push_back(stack.Push(tyInt));
  // Items keep their addresses while the stack grows past a block.
  EXPECT_EQ(stack.Item(40), first);
  EXPECT_EQ(stack.Item(0), items.back());
  TX86StackItem* memory = stack.PushMemory(tyBool, MakeBaseOperand(rBP, 8));
  EXPECT_FALSE(memory->Owned);
  EXPECT_EQ(memory->Location, locMemory);
  // A slot of -1 means that the item holds no temporary of its own; its memory belongs to someone
  // else.
  EXPECT_EQ(memory->TemporarySlot, -1);
  EXPECT_EQ(stack.Count(), 42);
  // With 42 items the valid indices run from 0 to 41.
  EXPECT_THROW(stack.Item(42), EInternalCompilerError);
}

// The general allocator of generated code over a routine that has begun.
struct TGeneral {
  // The body runs after the members are built, so the allocator already exists when the routine is
  // begun, and tests can emit at once.
  TGeneral() { Test.Begin(); }
  // Call it once, after the last instruction is emitted: End completes the routine before it is
  // executed.
  void Run() {
    Test.End();
    Test.Run();
  }
  // Must stay the first member, since Allocator is initialised from its assembler and its storage.
  TTestCode Test;
  // The order of the list is the order in which unused registers are first handed out.
  TX86RegisterAllocator Allocator{Test.A(), tyPointer, {rAX, rDX, rCX}, *Test.Storage};
  TX86Stack Stack;
};

TEST(X86RegisterAllocator, HandsOutRegistersLeastRecentlyUsedFirst) {
  TGeneral g;
  EXPECT_EQ(g.Allocator.AcquireAny(g.Stack.Push(tyInt)), rAX);
  EXPECT_EQ(g.Allocator.AcquireAny(g.Stack.Push(tyInt)), rDX);
  EXPECT_EQ(g.Allocator.AcquireAny(g.Stack.Push(tyInt)), rCX);
  // A released register is handed out next.
  g.Allocator.Release(rDX);
  EXPECT_EQ(g.Allocator.First(), rDX);
  EXPECT_TRUE(g.Allocator.FirstIsFree());
  // A null owner takes the register for a value that no stack item describes.
  EXPECT_EQ(g.Allocator.AcquireAny(nullptr), rDX);
  // With every register taken the least recently used one is saved and handed out.
  TX86StackItem* item = g.Stack.Push(tyInt);
  // rDX was released and taken again, so it is now the most recent, and rAX is the oldest. Its
  // owner, the first of four items and thus Item(3), moves to memory.
  EXPECT_EQ(g.Allocator.AcquireAny(item), rAX);
  EXPECT_EQ(g.Stack.Item(3)->Location, locMemory);
  // Unmanaged registers are left alone.
  g.Allocator.Acquire(rBX, item);
  EXPECT_EQ(item->Register, rAX);
  EXPECT_TRUE(g.Allocator.IsFree(rBX));
}

// Values in registers survive the allocator's saves and restores, as the running code shows.
TEST(X86RegisterAllocator, ReleasingARegisterAcquiredOverASavedValueRestoresIt) {
  TGeneral g;
  TX86Assembler& a = g.Test.A();
  // A pointer without an item, whose high half is not 0.
  g.Allocator.Acquire(rAX, nullptr);
  a.MovRegImm64(rAX, 0x123456789A);
  // Acquiring a register that is in use saves its value first, and saves can nest; SavedCount
  // tells how many values wait beneath the current one.
  g.Allocator.Acquire(rAX, nullptr);
  EXPECT_EQ(g.Allocator.SavedCount(rAX), 1);
  // A 32-bit move clears the high half, so the 64-bit store below reads as 7 with nothing left of
  // the pointer.
  a.MovRegImm(w32, rAX, 7);
  a.MovMemReg(w64, g.Test.Data(Results), rAX);
  // Release emits the reload of the saved pointer, so the register stays taken until a second
  // Release gives up that value too.
  g.Allocator.Release(rAX);
  EXPECT_FALSE(g.Allocator.IsFree(rAX)) << "the register holds the restored value";
  a.MovMemReg(w64, g.Test.Data(Results + 8), rAX);
  g.Allocator.Release(rAX);
  EXPECT_TRUE(g.Allocator.AllFree());
  g.Run();
  EXPECT_EQ(g.Test.At<int64_t>(Results), 7);
  EXPECT_EQ(g.Test.At<int64_t>(Results + 8), 0x123456789A);
}

TEST(X86RegisterAllocator, SavedItemsMoveToMemoryByTheirWidth) {
  TGeneral g;
  TX86Assembler& a = g.Test.A();
  struct TValue {
    TVariableType Type;
    int64_t Value;
  };
  // The object's low half is zero, so a save of only 32 bits would lose the whole value.
  const TValue values[] = {{tyObject, 0x7700000000}, {tyInt, -5}, {tyBool, 1}};
  std::vector<TX86StackItem*> items;
  for (const TValue& value : values) {
    TX86StackItem* item = g.Stack.Push(value.Type);
    const uint8_t r = g.Allocator.AcquireAny(item);
    a.MovRegImm64(static_cast<TX86Register>(r), value.Value);
    items.push_back(item);
  }
  g.Allocator.SaveAll();
  for (TX86StackItem* item : items) ASSERT_EQ(item->Location, locMemory);
  // Each saved value comes back from its slot into a new register.
  for (size_t i = 0; i < items.size(); ++i) {
    // The operand is copied before the item receives a register again and stops being a memory
    // item.
    const TX86Operand slot = items[i]->Memory;
    const uint8_t r = g.Allocator.AcquireAny(items[i]);
    // Setting all bits first makes visible which part of the register the following load leaves
    // alone.
    a.MovRegImm64(static_cast<TX86Register>(r), -1);
    const TX86Width width = values[i].Type == tyBool ? w8 : values[i].Type == tyInt ? w32 : w64;
    a.MovRegMem(width, static_cast<TX86Register>(r), slot);
    a.MovMemReg(w64, g.Test.Data(Results + 8 * static_cast<int32_t>(i)), static_cast<TX86Register>(r));
  }
  g.Run();
  EXPECT_EQ(g.Test.At<int64_t>(Results), 0x7700000000);
  // 32-bit loads clear the high half; byte loads keep the rest of the register.
  EXPECT_EQ(g.Test.At<int64_t>(Results + 8), 0xFFFFFFFBll);
  // The byte load replaces only the lowest FF by 01; the other seven bytes keep the -1 set before.
  EXPECT_EQ(g.Test.At<uint64_t>(Results + 16), 0xFFFFFFFFFFFFFF01ull);
}

TEST(X86RegisterAllocator, MoveRegisterCarriesTheOwnerAndRestoresTheSource) {
  TGeneral g;
  TX86Assembler& a = g.Test.A();
  g.Allocator.Acquire(rCX, nullptr);
  a.MovRegImm(w32, rCX, 11);
  TX86StackItem* item = g.Stack.Push(tyInt);
  // The item's 22 goes on top of the 11, which is saved beneath it.
  g.Allocator.Acquire(rCX, item);
  a.MovRegImm(w32, rCX, 22);
  // Emits the move to rDX, hands the item over and releases rCX, which brings back the 11 saved
  // there.
  g.Allocator.MoveRegister(rDX, rCX);
  EXPECT_EQ(item->Register, rDX);
  EXPECT_EQ(g.Allocator.Owner(rDX), item);
  a.MovMemReg(w32, g.Test.Data(Results), rDX);
  a.MovMemReg(w32, g.Test.Data(Results + 4), rCX);
  g.Run();
  EXPECT_EQ(g.Test.At<int32_t>(Results), 22);
  EXPECT_EQ(g.Test.At<int32_t>(Results + 4), 11);
}

TEST(X86RegisterAllocator, RestoreOwnersBringsBackWhatACallSaved) {
  TGeneral g;
  TX86Assembler& a = g.Test.A();
  TX86StackItem* item = g.Stack.Push(tyInt);
  g.Allocator.Acquire(rDX, item);
  a.MovRegImm(w32, rDX, 33);
  TX86RegisterAllocator::TOwners owners;
  // The owners must be recorded before SaveAll, which turns the items into memory items and so
  // erases the link from register to owner.
  g.Allocator.SaveOwners(owners);
  g.Allocator.SaveAll();
  // Overwrites the register as a called function might, so that 33 can come only from the saved
  // copy.
  a.MovRegImm(w32, rDX, 44);
  g.Allocator.RestoreOwners(owners);
  EXPECT_EQ(item->Location, locRegister);
  EXPECT_EQ(item->Register, rDX);
  // Once the value is back in its register, the item has given up its temporary slot.
  EXPECT_EQ(item->TemporarySlot, -1);
  a.MovMemReg(w32, g.Test.Data(Results), rDX);
  g.Run();
  EXPECT_EQ(g.Test.At<int32_t>(Results), 33);
}

TEST(X86RegisterAllocator, XmmRegistersSaveAndRestoreDoubles) {
  TTestCode test;
  // The same allocator class serves XMM registers; here saves and reloads must carry doubles.
  TX86RegisterAllocator xmm(test.A(), tyFloat, {xmm0, xmm1}, *test.Storage);
  TX86Assembler& a = test.A();
  test.At<double>(Results + 64) = 1.5;
  test.At<double>(Results + 72) = -2.25;
  test.Begin();
  xmm.Acquire(xmm0, nullptr);
  a.MovsdRegMem(xmm0, test.Data(Results + 64));
  // The second Acquire saves 1.5, and the Release below reloads it after -2.25 has been stored.
  xmm.Acquire(xmm0, nullptr);
  a.MovsdRegMem(xmm0, test.Data(Results + 72));
  a.MovsdMemReg(test.Data(Results), xmm0);
  xmm.Release(xmm0);
  a.MovsdMemReg(test.Data(Results + 8), xmm0);
  test.End();
  test.Run();
  EXPECT_EQ(test.At<double>(Results), -2.25);
  EXPECT_EQ(test.At<double>(Results + 8), 1.5);
}

// ---- x87

struct TFpu {
  explicit TFpu(uint8_t floatType) : Test(floatType) {
    // Makes the allocator emit checks of its tracked depth against the processor's;
    // FpuDepthMismatches counts the disagreements. Begin is left to the test, which first writes
    // its inputs.
    Fpu.SetDepthChecks(true);
  }
  TTestCode Test;
  TX86RegisterAllocator General{Test.A(), tyPointer, {rAX, rDX, rCX}, *Test.Storage};
  // Takes General as well, so it must be declared after it.
  TX86FPUAllocator Fpu{Test.A(), Test.Configuration, General, *Test.Storage};
  TX86Stack Stack;
};

class X86FPUAllocator : public ::testing::TestWithParam<uint8_t> {};

// Seven values, then room for two: only the deepest value leaves the stack, and the others stay where they
// were, as storing them all shows.
TEST_P(X86FPUAllocator, EnsureFreeSpillsOnlyTheDeepestValues) {
  const uint8_t floatType = GetParam();
  TFpu f(floatType);
  // A long double holds ten bytes of value, but elements are spaced 16 bytes apart to keep them
  // aligned.
  const int32_t size = floatType == ftDouble ? 8 : 16;
  for (int i = 0; i < 7; ++i) {
    if (floatType == ftDouble) f.Test.At<double>(Results + size * i) = i + 1;
    else f.Test.At<long double>(Results + size * i) = i + 1;
  }
  // The counter runs on across tests, so only its change during this one matters.
  const int32_t mismatches = FpuDepthMismatches();
  f.Test.Begin();
  std::vector<TX86StackItem*> items;
  for (int i = 0; i < 7; ++i) {
    TX86StackItem* item = f.Stack.PushMemory(tyFloat, f.Test.Data(Results + size * i));
    f.Fpu.LoadItem(item);
    items.push_back(item);
  }
  EXPECT_EQ(f.Fpu.Depth(), 7);
  // Eight registers less seven values leave one free; one spill makes it two.
  f.Fpu.EnsureFree(2);
  EXPECT_EQ(f.Fpu.Depth(), 6);
  EXPECT_EQ(items[0]->Location, locMemory);
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(items[i]->Location, locFPU);
    // Value 6 was loaded last and is ST(0), so value 1 is ST(5): 6 - 1.
    EXPECT_EQ(f.Fpu.RegisterIndex(items[i]), 6 - i) << "value " << i;
  }
  // Room for three: two more of the deepest go.
  f.Fpu.EnsureFree(4);
  EXPECT_EQ(items[2]->Location, locMemory);
  EXPECT_EQ(f.Fpu.Depth(), 4);
  // Store the spilled values and the rest, top first, to fresh places.
  const TX86Operand spilled[3] = {items[0]->Memory, items[1]->Memory, items[2]->Memory};
  // Popping goes from the newest value down, so the loop counts from 6 to 3 to put each value at
  // its own index.
  for (int i = 6; i >= 3; --i) f.Fpu.StorePopTop(f.Test.Data(Results + 512 + size * i));
  for (int i = 0; i < 3; ++i) {
    TX86StackItem* item = f.Stack.PushMemory(tyFloat, spilled[i]);
    f.Fpu.LoadItem(item);
    f.Fpu.StorePopTop(f.Test.Data(Results + 512 + size * i));
  }
  EXPECT_EQ(f.Fpu.Depth(), 0);
  f.Test.End();
  f.Test.Run();
  for (int i = 0; i < 7; ++i) {
    const long double value = floatType == ftDouble ? f.Test.At<double>(Results + 512 + size * i)
                                                    : f.Test.At<long double>(Results + 512 + size * i);
    EXPECT_EQ(value, i + 1) << "value " << i;
  }
  EXPECT_EQ(FpuDepthMismatches(), mismatches) << "the bookkeeping follows the tag word";
}

TEST_P(X86FPUAllocator, StoresWithoutPopKeepTheTopAndSpillAllEmptiesTheStack) {
  const uint8_t floatType = GetParam();
  TFpu f(floatType);
  const int32_t size = floatType == ftDouble ? 8 : 16;
  if (floatType == ftDouble) f.Test.At<double>(Results) = 2.5;
  else f.Test.At<long double>(Results) = 2.5L;
  const int32_t mismatches = FpuDepthMismatches();
  f.Test.Begin();
  // Fills all eight registers, leaving nothing free for a helper value.
  for (int i = 0; i < 8; ++i) f.Fpu.LoadItem(f.Stack.PushMemory(tyFloat, f.Test.Data(Results)));
  // Extended stores go through a copy, which needs one free register.
  f.Fpu.EmitStore(f.Test.Data(Results + size));
  // The x87 can store a double without popping, but for 80 bits it has only the popping FSTP. The
  // value is therefore duplicated and the copy popped, and making room for that copy spills the
  // deepest value: 8 becomes 7.
  EXPECT_EQ(f.Fpu.Depth(), floatType == ftDouble ? 8 : 7);
  f.Fpu.PopTop();
  f.Fpu.SpillAll();
  EXPECT_EQ(f.Fpu.Depth(), 0);
  f.Test.End();
  f.Test.Run();
  const long double stored = floatType == ftDouble ? f.Test.At<double>(Results + size)
                                                   : f.Test.At<long double>(Results + size);
  EXPECT_EQ(stored, 2.5L);
  EXPECT_EQ(FpuDepthMismatches(), mismatches);
  EXPECT_TRUE(f.General.AllFree());
}

TEST_P(X86FPUAllocator, TheDepthCheckNoticesAValueBehindItsBack) {
  TFpu f(GetParam());
  const int32_t mismatches = FpuDepthMismatches();
  f.Test.Begin();
  // Loads through the assembler directly, so the processor holds one value while the allocator
  // still counts none. The first check reports that; after FstpReg(0) pops the value, the second
  // agrees again, giving exactly one mismatch.
  f.Test.A().FldMem64(MakeBaseOperand(RegContext, ctx::One));
  f.Fpu.EmitDepthCheck();
  f.Test.A().FstpReg(0);
  f.Fpu.EmitDepthCheck();
  f.Test.End();
  f.Test.Run();
  EXPECT_EQ(FpuDepthMismatches(), mismatches + 1);
}

std::string FloatTypeName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == ftDouble ? "Double" : "Extended";
}

INSTANTIATE_TEST_SUITE_P(FloatTypes, X86FPUAllocator, ::testing::Values(ftDouble, ftExtended), FloatTypeName);

// At arbitrary precision the same operations call the context's register processor.
TEST(X86FPUAllocatorHuge, OperationsBecomeProcessorCallsThatKeepTheGeneralRegisters) {
  TFpu f(ftArbitrary);
  TX86Assembler& a = f.Test.A();
  // Owns the numbers, while the data block holds only raw pointers to them, so the vector must
  // live until the results are read.
  std::vector<std::unique_ptr<THugeFloatMath>> numbers;
  for (int i = 0; i < 4; ++i) {
    numbers.push_back(std::make_unique<THugeFloatMath>(30));
    numbers.back()->SetExtended(i == 0 ? 1.5L : i == 1 ? -4.0L : 0.0L);
    f.Test.At<THugeFloatMath*>(Results + 8 * i) = numbers.back().get();
  }
  f.Test.Begin();
  // A value in RAX must survive the calls.
  TX86StackItem* held = f.Stack.Push(tyInt);
  f.General.Acquire(rAX, held);
  a.MovRegImm(w32, rAX, 1234);
  TX86StackItem* x = f.Stack.PushMemory(tyFloat, f.Test.Data(Results));
  TX86StackItem* y = f.Stack.PushMemory(tyFloat, f.Test.Data(Results + 8));
  f.Fpu.LoadItem(x);
  f.Fpu.LoadItem(y);
  // y was loaded last, so -4 is on top; the exchange brings up 1.5 for the first store.
  f.Fpu.EmitExchange(1);
  f.Fpu.StorePopTop(f.Test.Data(Results + 16));  // 1.5
  f.Fpu.EmitStore(f.Test.Data(Results + 24));     // -4, kept
  f.Fpu.PopTop();
  EXPECT_EQ(f.Fpu.Depth(), 0);
  EXPECT_EQ(held->Location, locMemory) << "the call saved RAX";
  // The item gets another register, and the test emits the reload itself from the operand the item
  // still carries.
  f.General.Acquire(rCX, held);
  a.MovRegMem(w32, rCX, held->Memory);
  a.MovMemReg(w32, f.Test.Data(Results + 64), rCX);
  f.Test.End();
  f.Test.Run();
  EXPECT_EQ(numbers[2]->GetExtended(), 1.5L);
  EXPECT_EQ(numbers[3]->GetExtended(), -4.0L);
  EXPECT_EQ(f.Test.At<int32_t>(Results + 64), 1234);
  // The processor's stack grows downwards, so a top equal to the register count means that it is
  // empty again.
  EXPECT_EQ(f.Test.Context->Common.HugeProcessor->Top(), THugeProcessor::kRegisterCount);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Pointers compare in 64 bits and ints convert in 32, whatever the high halves hold.
TEST(OperandWidth, PointersCompareWholeAndConversionsStay32Bit) {
  harness::TTestCode test;
  TX86Assembler& a = test.A();
  // The two values share the low half 0x1000 and differ only in bit 32, so a 64-bit compare tells
  // them apart and a 32-bit one does not.
  test.At<uint64_t>(Results) = 0x100001000;
  test.At<uint64_t>(Results + 8) = 0x000001000;
  // 3e10 lies beyond the largest 32-bit int, 2147483647, so the conversion yields the indefinite
  // integer instead of a number.
  test.At<double>(Results + 16) = 3e10;
  test.At<int32_t>(Results + 24) = -7;
  // Fills the four bytes after the int; a conversion that read eight bytes would pick them up and
  // not give -7.
  test.At<int32_t>(Results + 28) = 0x55555555;
  test.Begin();
  a.MovRegMem(w64, rAX, test.Data(Results));
  a.CmpRegMem(w64, rAX, test.Data(Results + 8));
  a.SetccReg8(rCX, ccEqual);
  a.MovMemReg(w8, test.Data(Results + 32), rCX);
  a.CmpRegMem(w32, rAX, test.Data(Results + 8));
  a.SetccReg8(rCX, ccEqual);
  a.MovMemReg(w8, test.Data(Results + 33), rCX);
  // A pointer whose low half is 0 is not null.
  a.MovRegImm64(rDX, int64_t{1} << 32);
  a.TestRegReg(w64, rDX, rDX);
  a.SetccReg8(rCX, ccNotEqual);
  a.MovMemReg(w8, test.Data(Results + 34), rCX);
  a.MovsdRegMem(xmm1, MakeBaseOperand(RegStorage, Results + 16));
  // All ones in the register beforehand show that the 32-bit conversion clears the high half.
  a.MovRegImm64(rAX, -1);
  a.Cvtsd2siRegReg(rAX, xmm1);
  a.MovMemReg(w64, test.Data(Results + 40), rAX);
  a.Cvtsi2sdRegMem(xmm2, MakeBaseOperand(RegStorage, Results + 24));
  a.MovsdMemReg(test.Data(Results + 48), xmm2);
  test.End();
  test.Run();
  EXPECT_EQ(test.At<uint8_t>(Results + 32), 0) << "64-bit compare";
  EXPECT_EQ(test.At<uint8_t>(Results + 33), 1) << "a 32-bit compare would see the same address";
  EXPECT_EQ(test.At<uint8_t>(Results + 34), 1);
  EXPECT_EQ(test.At<int64_t>(Results + 40), 0x80000000ll) << "the 32-bit indefinite integer, zero-extended";
  EXPECT_EQ(test.At<double>(Results + 48), -7.0) << "only the int's four bytes are read";
}

}  // namespace
}  // namespace zv
