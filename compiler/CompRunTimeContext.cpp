#include "compiler/CompRunTimeContext.h"

#include <vector>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "platform/Hook.h"

namespace zv {

namespace {

// The block is over-allocated by 15 bytes and the data placed at the next multiple of 16.
void* AllocAligned(size_t bytes, void** raw) noexcept {
  *raw = std::calloc(1, bytes + 15);
  if (*raw == nullptr) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(*raw);
  return reinterpret_cast<void*>((address + 15) & ~uintptr_t{15});
}

TContextConstants MakeConstantImage() {
  TContextConstants k{};
  k.SignMask[0] = k.SignMask[1] = 0x8000000000000000ull;
  k.AbsMask[0] = k.AbsMask[1] = 0x7FFFFFFFFFFFFFFFull;
  k.One[0] = k.One[1] = 1.0;
  k.Half[0] = k.Half[1] = 0.5;
  k.Log2E = 1.44269504088896340735992468100189214L;
  k.Ln2 = 0.693147180559945309417232121458176568L;
  k.HalfLn2 = 0.346573590279972654708616060729088284L;
  k.Pi = 3.14159265358979323846264338327950288L;
  k.HalfPi = 1.57079632679489661923132169163975144L;
  k.MinusHalfPi = -k.HalfPi;
  k.MinusPi = -k.Pi;
  k.SingleZero = 0.0f;
  k.SingleHalf = 0.5f;
  k.SingleOne = 1.0f;
  k.SingleHundredth = 0.01f;
  k.MxcsrRun = 0x3F80;
  k.MxcsrRoundUp = 0x5F80;
  k.MxcsrTruncate = 0x7F80;
  k.MxcsrDefault = 0x1F80;
  k.ControlWordRun = RunControlWord;
  k.ControlWordDown = 0x077F;
  k.ControlWordUp = 0x0B7F;
  k.ControlWordTruncate = 0x0F7F;
  return k;
}

const TContextConstants& ConstantImage() {
  static const TContextConstants image = MakeConstantImage();
  return image;
}

class THugeNumbers final : public IHugeNumberHooks {
public:
  THugeFloatMath* CreateNumber(int32_t digits) override { return new THugeFloatMath(digits); }
  void FreeNumber(THugeFloatMath* number) override { delete number; }
  void SetZero(THugeFloatMath* number) override { number->SetZero(); }
  THugeProcessor* CreateProcessor(int32_t digits) override { return new THugeProcessor(digits); }
  void FreeProcessor(THugeProcessor* processor) override { delete processor; }
};

IHugeNumberHooks& DefaultHugeNumbers() {
  static THugeNumbers numbers;
  return numbers;
}

constinit THook<IHugeNumberHooks> hugeNumberHook{&DefaultHugeNumbers};

thread_local int32_t FailingAllocations = 0;

// The blocks of objects and dynamic arrays, which tests can make fail.
void* AllocRunTimeBlock(size_t bytes, void** raw) noexcept {
  if (FailingAllocations > 0) {
    --FailingAllocations;
    *raw = nullptr;
    return nullptr;
  }
  return AllocAligned(bytes, raw);
}

}  // namespace

IHugeNumberHooks& HugeNumberHooks() { return hugeNumberHook.Get(); }

IHugeNumberHooks* InstallHugeNumberHooks(IHugeNumberHooks* hooks) { return hugeNumberHook.Install(hooks); }

int32_t PredefinedSymbolOffset(int32_t code, uint8_t floatType) {
  switch (code) {
    case 6: return ctx::NumIter;
    case 12: return ctx::PixelX;
    case 13: return ctx::PixelY;
    case 21: return ctx::Solid;
    case 23: return ctx::Color;
    case 9: return ctx::WhiteSqParity;
    default: break;
  }
  switch (floatType) {
    case ftDouble:
      switch (code) {
        case 0: return ctx::DoublePixel;
        case 2: return ctx::DoubleRandom;
        case 8: return ctx::DoubleScreenPixel;
        case 19: return ctx::DoubleIndex;
        case 20: return ctx::DoubleZ;
        default: return -1;
      }
    case ftExtended:
      switch (code) {
        case 0: return ctx::ExtendedPixel;
        case 2: return ctx::ExtendedRandom;
        case 8: return ctx::ExtendedScreenPixel;
        case 19: return ctx::ExtendedIndex;
        case 20: return ctx::ExtendedZ;
        default: return -1;
      }
    case ftArbitrary:
      switch (code) {
        case 0: return ctx::HugePixel;
        case 2: return ctx::HugeRandom;
        case 8: return ctx::HugeScreenPixel;
        case 19: return ctx::HugeIndex;
        case 20: return ctx::HugeZ;
        default: return -1;
      }
    default:
      return -1;
  }
}

// The registry of objects that formula code created: slot chunks, newest first, and a list of free
// slots linked through the slots themselves.
struct TSlotChunk {
  int32_t Capacity;
  int32_t Count;
  TSlotChunk* Next;  // the older chunk
  void* Slots[1];
};

struct TObjectRegistry {
  void** FreeSlot = nullptr;
  TSlotChunk* Chunks = nullptr;
};

namespace {

constexpr int32_t FirstChunkCapacity = 256;

TSlotChunk* NewChunk(int32_t capacity) noexcept {
  const size_t bytes = offsetof(TSlotChunk, Slots) + sizeof(void*) * static_cast<size_t>(capacity);
  auto* chunk = static_cast<TSlotChunk*>(std::calloc(1, bytes));
  if (chunk) chunk->Capacity = capacity;
  return chunk;
}

// A slot for a new object, or null when memory ran out.
void** TakeSlot(TRunTimeContext* context) noexcept {
  if (context->Common.ObjectRegistry == nullptr) {
    context->Common.ObjectRegistry = new (std::nothrow) TObjectRegistry;
    if (context->Common.ObjectRegistry == nullptr) return nullptr;
  }
  TObjectRegistry& registry = *context->Common.ObjectRegistry;
  if (registry.FreeSlot != nullptr) {
    void** slot = registry.FreeSlot;
    registry.FreeSlot = static_cast<void**>(*slot);
    *slot = nullptr;
    return slot;
  }
  TSlotChunk* chunk = registry.Chunks;
  if (chunk == nullptr || chunk->Count == chunk->Capacity) {
    TSlotChunk* added = NewChunk(chunk == nullptr ? FirstChunkCapacity : chunk->Capacity * 2);
    if (added == nullptr) return nullptr;
    added->Next = chunk;
    registry.Chunks = added;
    chunk = added;
  }
  return &chunk->Slots[chunk->Count++];
}

void SetAbort(TRunTimeContext* context, TAbortCode code) noexcept {
  if (context != nullptr && context->AbortCode == acNone) context->AbortCode = code;
}

// Bytes above which one block is refused: with its header the block stays below 2 GB, so every index
// times element size fits in 32 bits.
constexpr int64_t MaxBlockBytes = (int64_t{1} << 31) - 16;

bool ReserveStorage(TRunTimeContext* context, int64_t bytes) noexcept {
  if (bytes >= MaxBlockBytes || !ChargeStorage(*context, bytes)) {
    SetAbort(context, acStorageExceeded);
    return false;
  }
  return true;
}

void RunDestroyRoutine(void* object, TRunTimeContext* context) noexcept {
  void* const* table = ObjectHeader(object)->MethodTable;
  if (table == nullptr || table[0] == nullptr) return;
  reinterpret_cast<TDestroyRoutine>(table[0])(object, context, 0);
}

}  // namespace

bool ChargeStorage(TRunTimeContext& context, int64_t bytes) noexcept {
  if (bytes > context.StorageLimit - context.StorageUsed) return false;
  if (TStorageBudget* budget = context.Budget) {
    int64_t used = budget->Used.load(std::memory_order_relaxed);
    do {
      if (bytes > budget->Limit - used) return false;
    } while (!budget->Used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    if (budget->Owner != nullptr && !budget->Owner->Charge(bytes)) {
      budget->Used.fetch_sub(bytes, std::memory_order_relaxed);
      return false;
    }
    int64_t peak = budget->Peak.load(std::memory_order_relaxed);
    while (used + bytes > peak && !budget->Peak.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {
    }
  }
  context.StorageUsed += bytes;
  return true;
}

int64_t HugeNumberBytes(int32_t digits) {
  return static_cast<int64_t>(sizeof(THugeFloatMath)) + int64_t{DigitsToWordCount(digits)} * 4;
}

void UnchargeStorage(TRunTimeContext& context, int64_t bytes) noexcept {
  context.StorageUsed -= bytes;
  if (TStorageBudget* budget = context.Budget) {
    budget->Used.fetch_sub(bytes, std::memory_order_relaxed);
    if (budget->Owner != nullptr) budget->Owner->Uncharge(bytes);
  }
}

TRunTimeContext* CreateRunTimeContext(const TFloatConfiguration& configuration) {
  IHugeNumberHooks& hooks = HugeNumberHooks();
  const bool huge = configuration.FloatType() == ftArbitrary;
  void* raw = nullptr;
  void* block = AllocAligned(sizeof(TRunTimeContext), &raw);
  if (block == nullptr) throw std::bad_alloc();
  auto* context = new (block) TRunTimeContext{};
  context->Common.Allocation = raw;
  context->FloatType = configuration.FloatType();
  context->Precision = configuration.Precision();
  context->StorageLimit = DefaultContextStorageLimit;
  context->Constants = ConstantImage();
  if (huge) context->Constants.MxcsrRun = context->Constants.MxcsrDefault;
  if (huge) {
    const int32_t digits = ClampHugeDigits(configuration.Precision());
    try {
      context->Common.HugeProcessor = hooks.CreateProcessor(digits);
      for (auto& temporary : context->HugeTemporaries) temporary = hooks.CreateNumber(digits);
    } catch (...) {
      FreeRunTimeContext(context);
      throw;
    }
  }
  return context;
}

void FailRunTimeAllocations(int32_t count) { FailingAllocations = count; }

// 1/1024 of a pixel. A pixel's size itself (0.5 of it for "normal") calls slowly escaping orbits near
// the boundary periodic on coarse views: a whole-set view 24 pixels wide turns outside points inside. A
// small tolerance costs only the few iterations an attracting cycle needs to come that much closer,
// since it converges geometrically.
long double PeriodicityBaseTolerance(const TRunTimeContext& context) { return context.Common.MappingScale / 1024; }

void SetPeriodicityTolerance(TRunTimeContext& context, TPeriodicityMode mode) {
  static constexpr long double Factors[] = {0.0L, 0.25L, 0.5L, 1.0L};
  const long double tolerance = PeriodicityBaseTolerance(context) * Factors[mode <= pmRough ? mode : pmOff];
  context.Common.PeriodicityMode = mode;
  context.Common.PeriodicityToleranceHuge = tolerance;
  context.Common.PeriodicityTolerance = static_cast<float>(tolerance);
}

namespace {

// A dynamic array that a frame's local grew: the variable, where its data is, and how to free it.
struct TFrameArray {
  void** Variable;
  void* Data;
  uint32_t Descriptor;
};

struct TFrameStorage {
  std::vector<THugeFloatMath*> Numbers;
  std::vector<TFrameArray> Arrays;
};

TFrameStorage* FrameStorageOf(const TRunTimeContext* context) {
  return static_cast<TFrameStorage*>(context->FrameStorage);
}

TFrameStorage& MakeFrameStorage(TRunTimeContext* context) {
  if (context->FrameStorage == nullptr) context->FrameStorage = new TFrameStorage;
  return *FrameStorageOf(context);
}

// Frames of the running code lie between the stack limit that their prologues check and the entry's
// anchor; global blocks and objects live on the heap.
bool IsFrameVariable(const TRunTimeContext* context, void** variable) {
  const auto address = reinterpret_cast<uintptr_t>(variable);
  const auto anchor = reinterpret_cast<uintptr_t>(context->AbortAnchor);
  const auto limit = reinterpret_cast<uintptr_t>(context->StackLimit);
  return anchor != 0 && limit != 0 && address >= limit && address < anchor;
}

// Frames end in the reverse order of their start, so what they hold is found near the end.
template <class T, class Match>
void RemoveNearEnd(std::vector<T>& list, Match match) {
  for (size_t i = list.size(); i-- > 0;)
    if (match(list[i])) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
}

void FreeArrayBlock(void* data, uint32_t elementDescriptor, TRunTimeContext* context) noexcept;

}  // namespace

TFrameStorageMark FrameStorageMark(const TRunTimeContext* context) {
  const TFrameStorage* storage = FrameStorageOf(context);
  if (storage == nullptr) return {};
  return {storage->Numbers.size(), storage->Arrays.size()};
}

void ReleaseFrameStorage(TRunTimeContext* context, TFrameStorageMark mark, bool free) noexcept {
  TFrameStorage* storage = FrameStorageOf(context);
  if (storage == nullptr) return;
  if (storage->Arrays.size() > mark.Arrays) {
    if (free)
      for (size_t i = mark.Arrays; i < storage->Arrays.size(); ++i)
        FreeArrayBlock(storage->Arrays[i].Data, storage->Arrays[i].Descriptor, context);
    storage->Arrays.resize(mark.Arrays);
  }
  if (storage->Numbers.size() > mark.Numbers) {
    if (free) {
      IHugeNumberHooks& hooks = HugeNumberHooks();
      for (size_t i = mark.Numbers; i < storage->Numbers.size(); ++i) hooks.FreeNumber(storage->Numbers[i]);
    }
    storage->Numbers.resize(mark.Numbers);
  }
}

void AddFrameNumbers(TRunTimeContext* context, THugeFloatMath* const* numbers, int32_t count) {
  std::vector<THugeFloatMath*>& list = MakeFrameStorage(context).Numbers;
  list.insert(list.end(), numbers, numbers + count);
}

void RemoveFrameNumbers(TRunTimeContext* context, THugeFloatMath* const* numbers, int32_t count) noexcept {
  TFrameStorage* storage = FrameStorageOf(context);
  if (storage == nullptr) return;
  for (int32_t k = 0; k < count; ++k)
    RemoveNearEnd(storage->Numbers, [&](THugeFloatMath* number) { return number == numbers[k]; });
}

void FreeRunTimeContext(TRunTimeContext* context) {
  if (context == nullptr) return;
  ReleaseFrameStorage(context, {}, true);
  delete FrameStorageOf(context);
  context->FrameStorage = nullptr;
  ReleaseRunTimeObjects(context);
  delete static_cast<std::string*>(context->Common.PrintBuffer);
  context->Common.PrintBuffer = nullptr;
  IHugeNumberHooks& hooks = HugeNumberHooks();
  if (context->Common.HugeProcessor != nullptr) hooks.FreeProcessor(context->Common.HugeProcessor);
  for (auto& temporary : context->HugeTemporaries) {
    if (temporary != nullptr) hooks.FreeNumber(temporary);
    temporary = nullptr;
  }
  void* raw = context->Common.Allocation;
  context->~TRunTimeContext();
  std::free(raw);
}

void* NewRunTimeObject(int64_t size, TRunTimeContext* context) noexcept {
  if (size < 0) size = 0;
  const int64_t bytes = size + static_cast<int64_t>(sizeof(TRunTimeObjectHeader));
  if (!ReserveStorage(context, bytes)) return nullptr;
  void* raw = nullptr;
  auto* block = static_cast<uint8_t*>(AllocRunTimeBlock(static_cast<size_t>(bytes), &raw));
  void** slot = block ? TakeSlot(context) : nullptr;
  if (slot == nullptr) {
    std::free(raw);
    UnchargeStorage(*context, static_cast<int64_t>(bytes));
    SetAbort(context, acOutOfMemory);
    return nullptr;
  }
  void* object = block + sizeof(TRunTimeObjectHeader);
  TRunTimeObjectHeader* header = ObjectHeader(object);
  header->RawAllocation = raw;
  header->RegistrySlot = slot;
  header->Count = 1;
  header->Size = static_cast<uint32_t>(size);
  *slot = object;
  return object;
}

void ReleaseRunTimeObject(void* object, TRunTimeContext* context) noexcept {
  if (object == nullptr) return;
  TRunTimeObjectHeader* header = ObjectHeader(object);
  void** slot = header->RegistrySlot;
  if (slot == nullptr) return;
  if (context != nullptr && context->Common.ObjectRegistry != nullptr) {
    *slot = context->Common.ObjectRegistry->FreeSlot;
    context->Common.ObjectRegistry->FreeSlot = slot;
  } else {
    *slot = nullptr;
  }
  header->RegistrySlot = nullptr;
  RunDestroyRoutine(object, context);
  if (context != nullptr) UnchargeStorage(*context, static_cast<int64_t>(header->Size + sizeof(TRunTimeObjectHeader)));
  std::free(header->RawAllocation);
}

std::vector<int32_t> ObjectRegistryChunks(const TRunTimeContext* context) {
  std::vector<int32_t> capacities;
  if (context->Common.ObjectRegistry == nullptr) return capacities;
  for (TSlotChunk* chunk = context->Common.ObjectRegistry->Chunks; chunk; chunk = chunk->Next)
    capacities.push_back(chunk->Capacity);
  return capacities;
}

namespace {

// No object pointer may outlive the registry in the scratch element of an empty array.
void ClearEmptyArrays(TRunTimeContext* context) noexcept {
  for (TEmptyArraySentinel* sentinel :
       {&context->EmptyArray, &context->EmptyNumberArray, &context->EmptyObjectArray, &context->EmptyBoolArray})
    std::memset(sentinel->Scratch, 0, sizeof(sentinel->Scratch));
}

}  // namespace

void ReleaseRunTimeObjects(TRunTimeContext* context) noexcept {
  if (context == nullptr) return;
  ClearEmptyArrays(context);
  TObjectRegistry* registry = context->Common.ObjectRegistry;
  if (registry == nullptr) return;
  // First every free slot reads nil and every live object forgets its slot, so that releases from
  // destroy routines do nothing; then the destroy routines run; only then is memory freed, so no block
  // goes while a destroy routine may still read it, and none goes twice.
  for (void** slot = registry->FreeSlot; slot != nullptr;) {
    void** next = static_cast<void**>(*slot);
    *slot = nullptr;
    slot = next;
  }
  registry->FreeSlot = nullptr;
  for (TSlotChunk* chunk = registry->Chunks; chunk; chunk = chunk->Next)
    for (int32_t i = 0; i < chunk->Count; ++i)
      if (chunk->Slots[i] != nullptr) ObjectHeader(chunk->Slots[i])->RegistrySlot = nullptr;
  for (TSlotChunk* chunk = registry->Chunks; chunk; chunk = chunk->Next)
    for (int32_t i = 0; i < chunk->Count; ++i)
      if (chunk->Slots[i] != nullptr) RunDestroyRoutine(chunk->Slots[i], nullptr);
  for (TSlotChunk* chunk = registry->Chunks; chunk;) {
    for (int32_t i = 0; i < chunk->Count; ++i) {
      if (chunk->Slots[i] == nullptr) continue;
      TRunTimeObjectHeader* header = ObjectHeader(chunk->Slots[i]);
      UnchargeStorage(*context, static_cast<int64_t>(header->Size + sizeof(TRunTimeObjectHeader)));
      std::free(header->RawAllocation);
    }
    TSlotChunk* next = chunk->Next;
    std::free(chunk);
    chunk = next;
  }
  delete registry;
  context->Common.ObjectRegistry = nullptr;
  ClearEmptyArrays(context);
}

namespace {

// What the numbers behind count elements of an arbitrary-precision array cost the storage count: each
// number's object and its words. The references in the block are counted with the block.
int64_t ArrayNumberBytes(int64_t count, uint32_t elementDescriptor) {
  if (!DescriptorHoldsNumbers(elementDescriptor)) return 0;
  return count * (DescriptorElementSize(elementDescriptor) / 8) * HugeNumberBytes(DescriptorDigits(elementDescriptor));
}

void FreeArrayBlock(void* data, uint32_t elementDescriptor, TRunTimeContext* context) noexcept {
  TDynamicArrayHeader* header = ArrayHeader(data);
  const int64_t elementSize = DescriptorElementSize(elementDescriptor);
  if (DescriptorHoldsNumbers(elementDescriptor)) {
    IHugeNumberHooks& hooks = HugeNumberHooks();
    auto** numbers = static_cast<THugeFloatMath**>(data);
    for (int64_t i = 0; i < header->Capacity * (elementSize / 8); ++i)
      if (numbers[i] != nullptr) hooks.FreeNumber(numbers[i]);
  }
  UnchargeStorage(*context, header->Capacity * elementSize + 16 + ArrayNumberBytes(header->Capacity, elementDescriptor));
  std::free(header->RawAllocation);
}

// A frame's array that moved to a new block is followed there (a new one is noted without a search); a failure to note it leaves the array
// working and ends the run, since an abort could no longer free it.
void TrackFrameArray(TRunTimeContext* context, void** variable, void* data, uint32_t descriptor, bool moved) noexcept {
  try {
    std::vector<TFrameArray>& arrays = MakeFrameStorage(context).Arrays;
    for (size_t i = moved ? arrays.size() : 0; i-- > 0;)
      if (arrays[i].Variable == variable) {
        arrays[i].Data = data;
        return;
      }
    arrays.push_back({variable, data, descriptor});
  } catch (...) {
    SetAbort(context, acOutOfMemory);
  }
}

}  // namespace

bool ResizeDynamicArray(void** arrayVariable, uint32_t elementDescriptor, int32_t newLength,
                        TRunTimeContext* context) noexcept {
  void* sentinel = EmptyDynamicArray(context, elementDescriptor);
  if (*arrayVariable == nullptr) *arrayVariable = sentinel;
  void* data = *arrayVariable;
  TDynamicArrayHeader* header = ArrayHeader(data);
  const int64_t elementSize = DescriptorElementSize(elementDescriptor);
  const bool huge = DescriptorHoldsNumbers(elementDescriptor);
  const int32_t digits = DescriptorDigits(elementDescriptor);
  // An arbitrary-precision element holds one number reference per 8 bytes (two for a complex).
  const int64_t numbersPerElement = huge ? elementSize / 8 : 0;
  IHugeNumberHooks& hooks = HugeNumberHooks();

  if (newLength <= 0) {
    if (data != sentinel && header->RawAllocation != nullptr) {
      if (IsFrameVariable(context, arrayVariable) && context->FrameStorage != nullptr)
        RemoveNearEnd(FrameStorageOf(context)->Arrays, [&](const TFrameArray& a) { return a.Variable == arrayVariable; });
      FreeArrayBlock(data, elementDescriptor, context);
      *arrayVariable = sentinel;
    }
    return true;
  }

  if (newLength > header->Capacity) {
    const int64_t bytes = int64_t{newLength} * elementSize + 16;
    const int32_t oldCapacity = data == sentinel ? 0 : header->Capacity;
    const int32_t oldLength = data == sentinel ? 0 : header->Length;
    // The new block, and the numbers of the elements past the old capacity (the others move over).
    const int64_t charge = bytes + ArrayNumberBytes(newLength - oldCapacity, elementDescriptor);
    if (bytes >= MaxBlockBytes || !ChargeStorage(*context, charge)) {
      SetAbort(context, acStorageExceeded);
      return false;
    }
    void* raw = nullptr;
    auto* block = static_cast<uint8_t*>(AllocRunTimeBlock(static_cast<size_t>(bytes), &raw));
    if (block == nullptr) {
      UnchargeStorage(*context, charge);
      SetAbort(context, acOutOfMemory);
      return false;
    }
    uint8_t* newData = block + 16;
    if (huge) {
      // Numbers for the new elements first, so that a failure leaves the array as it was.
      auto** numbers = reinterpret_cast<THugeFloatMath**>(newData);
      int64_t made = oldCapacity * numbersPerElement;
      try {
        for (; made < newLength * numbersPerElement; ++made) {
          numbers[made] = hooks.CreateNumber(digits);
          if (numbers[made] == nullptr) throw std::bad_alloc();
        }
      } catch (...) {
        for (int64_t i = oldCapacity * numbersPerElement; i < made; ++i) hooks.FreeNumber(numbers[i]);
        std::free(raw);
        UnchargeStorage(*context, charge);
        SetAbort(context, acOutOfMemory);
        return false;
      }
      // The numbers past the old length move too, reset to 0, so no element is null and none leaks.
      std::memcpy(newData, data, static_cast<size_t>(oldCapacity * elementSize));
      for (int64_t i = oldLength * numbersPerElement; i < oldCapacity * numbersPerElement; ++i)
        hooks.SetZero(numbers[i]);
    } else {
      std::memcpy(newData, data, static_cast<size_t>(oldLength * elementSize));
    }
    if (oldCapacity > 0) {
      UnchargeStorage(*context, static_cast<int64_t>(oldCapacity * elementSize + 16));
      std::free(header->RawAllocation);
    }
    header = reinterpret_cast<TDynamicArrayHeader*>(block);
    header->RawAllocation = raw;
    header->Capacity = newLength;
    header->Length = 0;
    *arrayVariable = newData;
    if (IsFrameVariable(context, arrayVariable))
      TrackFrameArray(context, arrayVariable, newData, elementDescriptor, oldCapacity > 0);
  }
  header->Length = newLength;
  return true;
}

}  // namespace zv
