/*
 * Decides where values lie in a storage block or function frame, fills and empties such blocks,
 * and packs constants into arena pages. TStorageAllocator keeps a list of items and a running
 * size: after a Reset without variables Add places an item at once, after one with variables
 * placing waits for the first query that runs Layout. Array dimensions must be set before that
 * query. InitializeStorage and FinalizeStorage walk the same items over a block, making and
 * deleting the numbers its slots point to. TConstantAllocator adds constants to one such allocator
 * per page and finalises a page before clearing it.
 */
#include "compiler/CompStorage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compiler/CompConstants.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeBase.h"
#include "foundation/bigfloat/HugeMath.h"
#include "platform/ExecutableMemory.h"

namespace zv {
namespace {

int64_t AlignedSize(int64_t value, int64_t alignment) {
  return static_cast<int64_t>(zv::AlignUp(static_cast<uint64_t>(value), static_cast<uint64_t>(alignment)));
}

}  // namespace

EStorageExceeded::EStorageExceeded(TSourcePosition position)
    : EInternalCompilerError(RunTimeErrorText(reStorageExceeded)), FPosition(position) {}

TStorageAllocator::TStorageAllocator(const TFloatConfiguration* configuration) : FConfiguration(configuration) {
  Reset(nullptr, -1);
}

// Starts a new layout and drops the old items without touching any block, so numbers in a block
// must be finalised before this. A block with variables begins at offset 8, behind the owner's
// pointer; one without variables, such as a constant page, begins at 0.
void TStorageAllocator::Reset(const std::vector<TStorageVariableInfo>* variables, int32_t frameIndex) {
  FItems.clear();
  FDimensions.clear();
  FFreeTemporaries.clear();
  FSize = 0;
  FReservedOffset = 0;
  FExceeded = false;
  FFloatType = FConfiguration->FloatType();
  FFrameMode = frameIndex != -1;
  FFrameIndex = frameIndex;
  if (!FFrameMode && variables != nullptr) FSize = ReservedWordSize;
  FPlaced = variables == nullptr;
  if (variables == nullptr) return;
  for (const TStorageVariableInfo& variable : *variables) {
    const uint8_t kind = variable.DynamicArray                                  ? ikDynamicArray
                         : variable.ObjectVariable && !variable.ByReference ? ikObjectReference
                                                                            : ikPlain;
    Add(variable.StorageType, variable.DynamicArray ? 0 : variable.DimensionCount, 0, kind, variable.Position);
  }
}

// Before the layout has run this just records the item, and Layout places it later; afterwards the
// item goes behind the current end at once. New dimensions start at 0 and share one array,
// FirstDimension marking where the item's run begins.
int32_t TStorageAllocator::Add(TVariableType type, int32_t dimensionCount, int64_t limit, uint8_t kind,
                               TSourcePosition position) {
  TItem item;
  item.Type = type;
  item.Kind = kind;
  item.Position = position;
  item.DimensionCount = std::max(dimensionCount, 0);
  if (item.DimensionCount > 0) {
    item.FirstDimension = static_cast<int32_t>(FDimensions.size());
    FDimensions.resize(FDimensions.size() + static_cast<size_t>(item.DimensionCount), 0);
  }
  if (FPlaced && !Place(item, limit)) {
    if (item.FirstDimension >= 0) FDimensions.resize(static_cast<size_t>(item.FirstDimension));
    return -1;
  }
  FItems.push_back(item);
  return Count() - 1;
}

// Looks for a released item of the very same type before adding a new one, so temporaries of
// different types do not share a slot. The taken entry is overwritten by the last one, which keeps
// removal short but not the order.
int32_t TStorageAllocator::Temporary(TVariableType type) {
  for (size_t i = 0; i < FFreeTemporaries.size(); ++i) {
    const int32_t index = FFreeTemporaries[i];
    if (FItems[static_cast<size_t>(index)].Type != type) continue;
    FFreeTemporaries[i] = FFreeTemporaries.back();
    FFreeTemporaries.pop_back();
    return index;
  }
  return Add(type, 0, 0, ikPlain, TSourcePosition{});
}

// Ignores -1, the answer of a refused Add. Release an item once per use: a second release would
// list its index twice and Temporary would hand one slot to two users.
void TStorageAllocator::ReleaseTemporary(int32_t item) {
  if (item >= 0 && item < Count()) FFreeTemporaries.push_back(item);
}

void TStorageAllocator::ClearTemporaries() { FFreeTemporaries.clear(); }

void TStorageAllocator::SetDimension(int32_t item, int32_t dimension, int32_t value) {
  const TItem& entry = FItems.at(static_cast<size_t>(item));
  if (dimension < 0 || dimension >= entry.DimensionCount) throw EInternalCompilerError("Invalid dimension index");
  FDimensions[static_cast<size_t>(entry.FirstDimension + dimension)] = value;
}

int32_t TStorageAllocator::GetDimension(int32_t item, int32_t dimension) const {
  const TItem& entry = FItems.at(static_cast<size_t>(item));
  if (dimension < 0 || dimension >= entry.DimensionCount) throw EInternalCompilerError("Invalid dimension index");
  return FDimensions[static_cast<size_t>(entry.FirstDimension + dimension)];
}

int64_t TStorageAllocator::ElementCount(int32_t item) const {
  const TItem& entry = FItems.at(static_cast<size_t>(item));
  int64_t count = 1;
  for (int32_t i = 0; i < entry.DimensionCount; ++i) {
    count *= std::max(FDimensions[static_cast<size_t>(entry.FirstDimension + i)], 0);
    // Beyond this no block can hold the item; keeps the product from overflowing.
    count = std::min(count, MaxStorageSize);
  }
  return count;
}

int64_t TStorageAllocator::NumberObjects(int32_t item) const {
  const TItem& entry = FItems.at(static_cast<size_t>(item));
  // Only arbitrary-precision values are references to numbers.
  if (entry.Kind != ikPlain || FFloatType != ftArbitrary) return 0;
  // A complex value is a pair of references: a 3 by 4 complex array holds 24 numbers.
  if (entry.Type == tyComplex) return 2 * ElementCount(item);
  if (entry.Type == tyFloat) return ElementCount(item);
  return 0;
}

int32_t TStorageAllocator::ElementBytes(const TItem& item) const {
  // Dynamic arrays and object references are pointers whatever their element type.
  if (item.Kind != ikPlain) return 8;
  return ElementSize(*FConfiguration, item.Type);
}

void TStorageAllocator::Fail(TSourcePosition position) {
  FExceeded = true;
  throw EStorageExceeded(position);
}

// Puts the item at the next aligned offset. In a block at size 12, an 8-byte element goes to 16
// and moves the end to 24. On refusal or failure neither the item nor FSize has changed.
bool TStorageAllocator::Place(TItem& item, int64_t limit) {
  const int64_t elementSize = ElementBytes(item);
  const int64_t alignment = FFrameMode || item.Type == tyComplex ? 16 : std::clamp<int64_t>(elementSize, 1, 16);
  const int64_t start = AlignedSize(FSize, alignment);
  int64_t bytes = elementSize;
  for (int32_t i = 0; i < item.DimensionCount; ++i) {
    // Checked after each dimension: the product so far is below 2^31 and a dimension is at most
    // 2^31 - 1, so the next product still fits in 64 bits.
    bytes *= std::max(FDimensions[static_cast<size_t>(item.FirstDimension + i)], 0);
    if (start + bytes + 16 >= MaxStorageSize) Fail(item.Position);
  }
  if (FFrameMode) bytes = std::max<int64_t>(bytes, 8);
  // The 16 spare bytes leave room for StorageSize to round the end up and still fit in an int32_t.
  if (start + bytes + 16 >= MaxStorageSize) Fail(item.Position);
  if (FFrameMode && start + bytes > MaxFrameSize) Fail(item.Position);
  if (limit != 0 && start + bytes > limit) return false;
  item.Offset = static_cast<int32_t>(start);
  item.Size = static_cast<int32_t>(bytes);
  item.Placed = true;
  FSize = start + bytes;
  return true;
}

void TStorageAllocator::Layout() {
  if (FPlaced) return;
  // Set before placing starts: if an item overflows and Fail throws, later queries do not try
  // again, and the items from that one on keep Placed false.
  FPlaced = true;
  const auto reserveSlot = [this](TSourcePosition position) {
    FReservedOffset = static_cast<int32_t>(AlignedSize(FSize, 16));
    FSize = FReservedOffset + int64_t{ReservedWordSize};
    if (FSize > MaxFrameSize) Fail(position);
  };
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FFrameMode && static_cast<int32_t>(i) == FFrameIndex) reserveSlot(FItems[i].Position);
    Place(FItems[i], 0);
  }
  if (FFrameMode && FFrameIndex >= Count()) reserveSlot(FItems.empty() ? TSourcePosition{} : FItems.back().Position);
}

bool TStorageAllocator::Placed(int32_t item) {
  Layout();
  return FItems.at(static_cast<size_t>(item)).Placed;
}

// Frame offsets run backwards through the layout. With an 8-byte item on each side of the slot,
// the layout has them at 0 and 32 and the slot at 16, which gives 16 - 0 - 8 + 16 = 24 and 16 - 32
// - 8 + 16 = -8. Item -1 gives 32, the end of the first item.
int32_t TStorageAllocator::Offset(int32_t item) {
  Layout();
  if (item == -1) return FReservedOffset + 2 * ReservedWordSize;
  const TItem& entry = FItems.at(static_cast<size_t>(item));
  if (FFrameMode) return FReservedOffset - entry.Offset - entry.Size + 2 * ReservedWordSize;
  return entry.Offset;
}

int32_t TStorageAllocator::CodeOffset(int32_t item) {
  const int32_t offset = Offset(item);
  if (item != -1 && !FItems.at(static_cast<size_t>(item)).Placed) Fail(FItems[static_cast<size_t>(item)].Position);
  return offset;
}

int32_t TStorageAllocator::Size(int32_t item) {
  Layout();
  return FItems.at(static_cast<size_t>(item)).Size;
}

int32_t TStorageAllocator::StorageSize() {
  Layout();
  return static_cast<int32_t>(AlignedSize(FSize, 16));
}

int32_t TStorageAllocator::ReservedOffset() {
  Layout();
  return FReservedOffset;
}

void TStorageAllocator::ForEachNumberSlot(uint8_t* block, const TItem& item,
                                          void (*action)(void*& slot, int32_t digits)) const {
  if (FFloatType != ftArbitrary) return;
  // The index is worked out from the address, so item has to be an element of FItems and not a
  // copy.
  const int64_t count = NumberObjects(static_cast<int32_t>(&item - FItems.data()));
  void** slots = reinterpret_cast<void**>(block + item.Offset);
  const int32_t digits = ClampHugeDigits(FConfiguration->Precision());
  for (int64_t i = 0; i < count; ++i) action(slots[i], digits);
}

int64_t TStorageAllocator::NumberStorageBytes() {
  Layout();
  int64_t numbers = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].Placed) numbers += NumberObjects(i);
  return numbers == 0 ? 0 : numbers * HugeNumberBytes(ClampHugeDigits(FConfiguration->Precision()));
}

void TStorageAllocator::InitializeStorage(void* block, void* data, TRunTimeContext* context) {
  Layout();
  auto* bytes = static_cast<uint8_t*>(block);
  if (!FFrameMode) std::memcpy(bytes, &data, sizeof data);
  for (const TItem& item : FItems) {
    // Items after one that overflowed the storage were never placed: the block has no room for them.
    if (!item.Placed) continue;
    // Only reference items are pointer slots; an int may sit at any multiple of 4.
    if (item.Kind == ikDynamicArray) {
      *reinterpret_cast<void**>(bytes + item.Offset) =
          context != nullptr ? EmptyDynamicArray(context, ElementDescriptor(*FConfiguration, item.Type)) : nullptr;
    } else if (item.Kind == ikObjectReference) {
      *reinterpret_cast<void**>(bytes + item.Offset) = nullptr;
    } else {
      ForEachNumberSlot(bytes, item, [](void*& number, int32_t digits) { number = new THugeFloatBase(digits); });
    }
  }
}

namespace {

// The teardown of all objects frees their arrays with no context (and so no storage count): an array with
// an allocation is freed, the empty array of some context has none.
void FreeDynamicArrayWithoutContext(void*& data, uint32_t descriptor) {
  // The array pointer leads to its elements, so the allocation to free has to come from the
  // header; the caller has ruled out null.
  TDynamicArrayHeader* header = ArrayHeader(data);
  if (header->RawAllocation == nullptr) return;
  if (DescriptorHoldsNumbers(descriptor)) {
    auto** numbers = static_cast<THugeFloatMath**>(data);
    // Counts pointers over the whole capacity: 5 elements of 16 bytes hold 10. Slots not in use
    // may be null and are skipped.
    const int64_t count = int64_t{header->Capacity} * (DescriptorElementSize(descriptor) / 8);
    for (int64_t i = 0; i < count; ++i)
      if (numbers[i] != nullptr) HugeNumberHooks().FreeNumber(numbers[i]);
  }
  std::free(header->RawAllocation);
  data = nullptr;
}

}  // namespace

// Releases what the slots own; the block itself stays with the caller. An empty array belongs to
// its context and is left alone: with a context it is known by its address, without one by its
// header.
void TStorageAllocator::FinalizeStorage(void* block, TRunTimeContext* context) {
  Layout();
  auto* bytes = static_cast<uint8_t*>(block);
  for (const TItem& item : FItems) {
    if (!item.Placed) continue;
    if (item.Kind == ikDynamicArray) {
      void*& slot = *reinterpret_cast<void**>(bytes + item.Offset);
      const uint32_t descriptor = ElementDescriptor(*FConfiguration, item.Type);
      if (context != nullptr && slot != nullptr && slot != EmptyDynamicArray(context, descriptor))
        ResizeDynamicArray(&slot, descriptor, 0, context);
      else if (context == nullptr && slot != nullptr)
        FreeDynamicArrayWithoutContext(slot, ElementDescriptor(*FConfiguration, item.Type));
      continue;
    }
    // Object references are not owned by the block, so they stay as they are.
    if (item.Kind != ikPlain) continue;
    ForEachNumberSlot(bytes, item, [](void*& number, int32_t) {
      delete static_cast<THugeFloatBase*>(number);
      number = nullptr;
    });
  }
}

// ---- constants

TConstantAllocator::TConstantAllocator(const TFloatConfiguration* configuration) : FConfiguration(configuration) {}

TConstantAllocator::~TConstantAllocator() {
  for (TPage& page : FPages) {
    FinalizePage(page);
    FreeArenaChunk(page.Block, PageSize);
  }
  FreeTexts();
}

// The order matters: FinalizeStorage needs the item list that Reset empties, and the pointers that
// the zeros wipe out. On a reused page a number slot then reads null until its constant is
// written, so finalising it early deletes nothing.
void TConstantAllocator::FinalizePage(TPage& page) {
  page.Allocator->FinalizeStorage(page.Block);
  std::memset(page.Block, 0, PageSize);
  page.Allocator->Reset(nullptr, -1);
}

// Keeps the pages for the next round of constants but ends the life of earlier addresses, both of
// constants and of texts.
void TConstantAllocator::Reset() {
  for (TPage& page : FPages) FinalizePage(page);
  FPageIndex = 0;
  FreeTexts();
}

void TConstantAllocator::FreeTexts() {
  for (const auto& [chunk, size] : FTexts) FreeArenaChunk(chunk, size);
  FTexts.clear();
  FTextNext = nullptr;
  FTextRoom = 0;
}

const char* TConstantAllocator::AllocateText(const std::string& text) {
  // Texts share chunks: a chunk each cost a formula of many short texts a page per text.
  const size_t bytes = text.size() + 1;
  if (bytes > FTextRoom) {
    // Rounds up to whole chunks: 20,000 bytes take 32,768. The unused end of the previous chunk is
    // given up.
    const size_t size = std::max<size_t>((bytes + TextChunkSize - 1) / TextChunkSize * TextChunkSize,
                                         TextChunkSize);
    auto* chunk = static_cast<uint8_t*>(AllocateArenaChunk(size));
    FTexts.emplace_back(chunk, size);
    FTextNext = chunk;
    FTextRoom = size;
  }
  uint8_t* place = FTextNext;
  std::memcpy(place, text.c_str(), bytes);
  FTextNext += bytes;
  FTextRoom -= bytes;
  return reinterpret_cast<const char*>(place);
}

void* TConstantAllocator::Allocate(const TConstant& constant) {
  const auto newPage = [this] {
    TPage page;
    page.Block = static_cast<uint8_t*>(AllocateArenaChunk(PageSize));
    page.Allocator = std::make_unique<TStorageAllocator>(FConfiguration);
    FPages.push_back(std::move(page));
  };
  if (FPages.empty()) newPage();
  int32_t item = FPages[static_cast<size_t>(FPageIndex)].Allocator->Add(constant.Type(), 0, PageSize,
                                                                         TStorageAllocator::ikPlain, {});
  // The page is full. With 16-byte values the 64th still fits, ending exactly at 1024, and the
  // 65th moves on to the next page, which may be left over from before a Reset.
  if (item < 0) {
    ++FPageIndex;
    if (FPageIndex >= PageCount()) newPage();
    item = FPages[static_cast<size_t>(FPageIndex)].Allocator->Add(constant.Type(), 0, PageSize,
                                                                  TStorageAllocator::ikPlain, {});
    if (item < 0) throw EInternalCompilerError("Constant does not fit into a page");
  }
  TPage& page = FPages[static_cast<size_t>(FPageIndex)];
  uint8_t* address = page.Block + page.Allocator->Offset(item);
  uint16_t savedControlWord = 0;
  // Exceptions stay masked while floating-point values are moved; the guard object restores the
  // old control word on the throwing paths too.
  MaskFpuExceptions(savedControlWord);
  struct TRestore {
    uint16_t Word;
    ~TRestore() { RestoreFpuControlWord(Word); }
  } restore{savedControlWord};
  switch (constant.Type()) {
    case tyComplex:
      // The constant's class has to match the configured float type, because the slot was sized
      // from the configuration while the copy takes its length from the class.
      if (const auto* value = dynamic_cast<const TDoubleComplexConstant*>(&constant)) {
        const double parts[2] = {value->Real(), value->Imag()};
        std::memcpy(address, parts, sizeof parts);
      } else if (const auto* extended = dynamic_cast<const TExtendedComplexConstant*>(&constant)) {
        const long double parts[2] = {extended->Real(), extended->Imag()};
        std::memcpy(address, parts, sizeof parts);
      } else if (const auto* huge = dynamic_cast<const THugeComplexConstant*>(&constant)) {
        // Copies of the parts; the page's finalisation frees them.
        const THugeFloatBase* parts[2] = {new THugeFloatMath(*huge->Value().Real), new THugeFloatMath(*huge->Value().Imag)};
        std::memcpy(address, parts, sizeof parts);
      } else {
        throw EInternalCompilerError("Unsupported complex constant");
      }
      break;
    case tyFloat:
      if (const auto* value = dynamic_cast<const TDoubleFloatConstant*>(&constant)) {
        const double number = value->Value();
        std::memcpy(address, &number, sizeof number);
      } else if (const auto* extended = dynamic_cast<const TExtendedFloatConstant*>(&constant)) {
        const long double number = extended->Value();
        std::memcpy(address, &number, sizeof number);
      } else if (const auto* huge = dynamic_cast<const THugeFloatConstant*>(&constant)) {
        // Stored as a THugeFloatBase pointer, the type FinalizeStorage casts the slot back to
        // before deleting.
        const THugeFloatBase* number = new THugeFloatMath(huge->Value());
        std::memcpy(address, &number, sizeof number);
      } else {
        throw EInternalCompilerError("Unsupported float constant");
      }
      break;
    case tyInt: {
      const int32_t number = static_cast<const TIntConstant&>(constant).Value();
      std::memcpy(address, &number, sizeof number);
      break;
    }
    case tyBool:
      *address = static_cast<const TBoolConstant&>(constant).Value();
      break;
    case tyColor: {
      const TFloatColor& color = static_cast<const TColorConstant&>(constant).Value();
      const float parts[4] = {color.Red, color.Green, color.Blue, color.Alpha};
      std::memcpy(address, parts, sizeof parts);
      break;
    }
    default:
      throw EInternalCompilerError("Unsupported constant type");
  }
  return address;
}

}  // namespace zv
