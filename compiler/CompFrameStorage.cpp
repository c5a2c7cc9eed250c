/*
 * Emits the machine code that readies a routine's frame storage on entry and gives it back on
 * exit, plus the helper the exit code calls to release arrays of object references. Both emitters
 * walk the same allocator and choose by item kind, so what one leaves in a slot is what the other
 * tests: an array slot starts at the context's empty array and is skipped on exit if it still
 * points there. Plain items matter only when they carry number objects.
 */
#include "compiler/CompFrameStorage.h"

#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

TX86Operand Slot(int32_t offset) { return MakeBaseOperand(RegFrame, offset); }

// Up to this many references are cleared by single stores; larger arrays by one string store.
constexpr int64_t InlineClearLimit = 4;

// Where the epilogue keeps RAX and the x87 results while it calls out: RAX above two 16-byte slots.
constexpr int32_t SavedFpuBytes = 32;
// RAX fills 8 of the upper 16 bytes; the total, 32 + 16 = 48, is a multiple of 16, so moving RSP
// by it leaves the stack's 16-byte alignment as it was.
constexpr int32_t SaveAreaBytes = SavedFpuBytes + 16;

bool NeedsRelease(TStorageAllocator& storage, int32_t item) {
  return storage.Kind(item) != TStorageAllocator::ikPlain || storage.NumberObjects(item) > 0;
}

}  // namespace

int32_t FpuResultCount(const TFloatConfiguration& configuration, TVariableType resultType) {
  if (configuration.FloatType() == ftArbitrary) return 0;
  if (resultType == tyComplex) return 2;
  return resultType == tyFloat ? 1 : 0;
}

void EmitInitStorage(TX86Assembler& a, TStorageAllocator& storage, const TFloatConfiguration& configuration,
                     int32_t firstItem) {
  for (int32_t item = firstItem; item < storage.Count(); ++item) {
    const int32_t offset = storage.Offset(item);
    switch (storage.Kind(item)) {
      case TStorageAllocator::ikDynamicArray:
        a.LeaRegMem(w64, RegCallTarget,
                    MakeBaseOperand(RegContext, EmptyArrayOffset(ElementDescriptor(configuration, storage.ElementType(item)))));
        a.MovMemReg(w64, Slot(offset), RegCallTarget);
        break;
      case TStorageAllocator::ikObjectReference: {
        const int64_t count = storage.ElementCount(item);
        // Four references take four stores, at offset, +8, +16 and +24; five go to the routine
        // with 5 in EAX, a count of slots and not of bytes.
        if (count > InlineClearLimit) {
          a.MovRegImm(w32, rAX, static_cast<int32_t>(count));
          a.LeaRegMem(w64, rDX, Slot(offset));
          EmitRoutine(a, rtZeroDwords2);
          break;
        }
        // Writing the 32-bit register clears its upper half too, so this zero serves the 64-bit
        // stores.
        a.XorRegReg(w32, RegCallTarget, RegCallTarget);
        for (int64_t k = 0; k < count; ++k)
          a.MovMemReg(w64, Slot(offset + static_cast<int32_t>(8 * k)), RegCallTarget);
        break;
      }
      default: {
        const int64_t numbers = storage.NumberObjects(item);
        if (numbers == 0) break;
        a.MovRegImm(w32, rAX, static_cast<int32_t>(numbers));
        a.MovRegImm(w32, rDX, configuration.Precision());
        a.LeaRegMem(w64, rCX, Slot(offset));
        EmitRoutine(a, rtCreateHugeFloats);
        break;
      }
    }
  }
}

void EmitFinalizeStorage(TX86Assembler& a, TStorageAllocator& storage, const TFloatConfiguration& configuration,
                         int32_t fpuResults) {
  bool any = false;
  for (int32_t item = 0; item < storage.Count() && !any; ++item) any = NeedsRelease(storage, item);
  if (!any) return;
  // Calls out need an empty x87 stack; the result waits in memory meanwhile.
  a.SubRegImm(w64, rSP, SaveAreaBytes);
  a.MovMemReg(w64, MakeBaseOperand(rSP, SavedFpuBytes), rAX);
  // FSTP pops, so a complex result leaves ST0 at RSP and ST1 at RSP+16. The reload runs from the
  // highest slot down, which pushes ST0 last and restores the order.
  for (int32_t i = 0; i < fpuResults; ++i) a.FstpMem80(MakeBaseOperand(rSP, 16 * i));
  for (int32_t item = 0; item < storage.Count(); ++item) {
    const int32_t offset = storage.Offset(item);
    switch (storage.Kind(item)) {
      case TStorageAllocator::ikDynamicArray: {
        // An array that never grew is the empty one and holds nothing.
        const TX86Label empty = a.NewLabel();
        const uint32_t descriptor = ElementDescriptor(configuration, storage.ElementType(item));
        a.LeaRegMem(w64, rCX, MakeBaseOperand(RegContext, EmptyArrayOffset(descriptor)));
        a.CmpRegMem(w64, rCX, Slot(offset));
        a.Jcc(ccEqual, empty);
        a.LeaRegMem(w64, rAX, Slot(offset));
        a.MovRegImm(w32, rDX, static_cast<int32_t>(descriptor));
        // RCX still holds the empty array's address from the comparison, so it must be zeroed to
        // pass a length of 0.
        a.XorRegReg(w32, rCX, rCX);
        EmitRoutine(a, rtSetArrayLength);
        a.Bind(empty);
        break;
      }
      case TStorageAllocator::ikObjectReference: {
        const int64_t count = storage.ElementCount(item);
        if (count == 1) {
          a.MovRegMem(w64, rAX, Slot(offset));
          EmitRoutine(a, rtReleaseObject);
          break;
        }
        // RDI, RSI and RDX carry the helper's three parameters in the System V calling convention.
        a.MovRegImm(w32, rDI, static_cast<int32_t>(count));
        a.LeaRegMem(w64, rSI, Slot(offset));
        a.MovRegReg(w64, rDX, RegContext);
        EmitOutCall(a, reinterpret_cast<const void*>(&zv_rtReleaseObjects));
        break;
      }
      default: {
        const int64_t numbers = storage.NumberObjects(item);
        if (numbers == 0) break;
        a.MovRegImm(w32, rAX, static_cast<int32_t>(numbers));
        a.LeaRegMem(w64, rDX, Slot(offset));
        EmitRoutine(a, rtFreeObjects);
        break;
      }
    }
  }
  for (int32_t i = fpuResults - 1; i >= 0; --i) a.FldMem80(MakeBaseOperand(rSP, 16 * i));
  a.MovRegMem(w64, rAX, MakeBaseOperand(rSP, SavedFpuBytes));
  a.AddRegImm(w64, rSP, SaveAreaBytes);
}

extern "C" void zv_rtReleaseObjects(int32_t count, void** objects, TRunTimeContext* context) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    void* object = objects[i];
    // The slot is cleared before the count drops, so the array no longer shows the object while it
    // is released. A count of 2 falls to 1 and the object stays; 1 falls to 0 and it goes.
    objects[i] = nullptr;
    if (object != nullptr && --ObjectHeader(object)->Count <= 0) ReleaseRunTimeObject(object, context);
  }
}

}  // namespace zv
