#pragma once
// Where compiled code keeps its values: the layout of the variables of one storage block or one function
// frame, their initialisation and release, and pages of constants.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"

namespace zv {

class TConstant;
struct TRunTimeContext;

// A variable would make its block reach 2 GB, or its function frame pass 1 MiB. The generator reports it
// as a storage overflow at the variable's declaration.
class EStorageExceeded : public EInternalCompilerError {
public:
  explicit EStorageExceeded(TSourcePosition position);
  TSourcePosition Position() const { return FPosition; }

private:
  TSourcePosition FPosition;
};

// Largest function frame; a deeper frame could jump past the stack limit that prologues check.
constexpr int64_t MaxFrameSize = 1 << 20;
// Static storage stays below 2 GB so that every displacement and index product fits in 32 bits.
constexpr int64_t MaxStorageSize = int64_t{1} << 31;
// Bytes at the start of a variable block and of a frame's reserved slot: the owning object's pointer.
constexpr int32_t ReservedWordSize = 8;

// What the allocator needs of one declared variable; the variable list supplies one per variable.
struct TStorageVariableInfo {
  TVariableType StorageType = tyUnknown;
  int32_t DimensionCount = 0;  // 0 for a dynamic array
  bool DynamicArray = false;
  bool ObjectVariable = false;
  bool ByReference = false;
  TSourcePosition Position;
};

class TStorageAllocator {
public:
  enum TItemKind : uint8_t { ikPlain = 0, ikDynamicArray = 1, ikObjectReference = 2 };

  explicit TStorageAllocator(const TFloatConfiguration* configuration);
  TStorageAllocator(const TStorageAllocator&) = delete;
  TStorageAllocator& operator=(const TStorageAllocator&) = delete;

  // Without variables the allocator places items as they are added; with them it lays them out on first
  // use. frameIndex -1 lays out a block, otherwise a function frame whose reserved slot lies before that item.
  void Reset(const std::vector<TStorageVariableInfo>* variables, int32_t frameIndex);
  // The new item's index, or -1 when placing it would pass a limit other than 0.
  int32_t Add(TVariableType type, int32_t dimensionCount, int64_t limit, uint8_t kind, TSourcePosition position);
  int32_t Temporary(TVariableType type);
  void ReleaseTemporary(int32_t item);
  void ClearTemporaries();
  void SetDimension(int32_t item, int32_t dimension, int32_t value);
  int32_t GetDimension(int32_t item, int32_t dimension) const;

  int32_t Offset(int32_t item);
  // The offset code may address: raises EStorageExceeded for an item a layout that ran out of room left
  // without a place, whose offset would alias the block's start.
  int32_t CodeOffset(int32_t item);
  int32_t StorageSize();
  int32_t ReservedOffset();
  int64_t ElementCount(int32_t item) const;
  uint8_t Kind(int32_t item) const { return FItems.at(static_cast<size_t>(item)).Kind; }
  int32_t DimensionCount(int32_t item) const { return FItems.at(static_cast<size_t>(item)).DimensionCount; }
  // The type of one element (of the item itself when it is no array).
  TVariableType ElementType(int32_t item) const { return FItems.at(static_cast<size_t>(item)).Type; }
  // The arbitrary-precision numbers an item refers to; 0 at the other float types.
  int64_t NumberObjects(int32_t item) const;
  // What the numbers InitializeStorage makes cost the storage count (HugeNumberBytes each).
  int64_t NumberStorageBytes();
  int32_t Size(int32_t item);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Exceeded() const { return FExceeded; }
  // False for an item after one that overflowed the storage: the block has no room for it.
  bool Placed(int32_t item);
  bool FrameMode() const { return FFrameMode; }

  // Stores the data pointer in the block's first word and readies every item; the context supplies the
  // empty array that dynamic arrays start at (none: they start as null).
  void InitializeStorage(void* block, void* data, TRunTimeContext* context = nullptr);
  void FinalizeStorage(void* block, TRunTimeContext* context = nullptr);

private:
  struct TItem {
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t DimensionCount = 0;
    int32_t FirstDimension = -1;
    TSourcePosition Position;
    TVariableType Type = tyUnknown;
    uint8_t Kind = ikPlain;
    bool Placed = false;
  };

  void Layout();
  // False when a limit other than 0 would be passed; raises EStorageExceeded past the hard caps.
  bool Place(TItem& item, int64_t limit);
  int32_t ElementBytes(const TItem& item) const;
  void Fail(TSourcePosition position);
  void ForEachNumberSlot(uint8_t* block, const TItem& item, void (*action)(void*& slot, int32_t digits)) const;

  bool FPlaced = true;
  int32_t FFrameIndex = -1;
  int32_t FReservedOffset = 0;
  uint8_t FFloatType = ftDouble;
  std::vector<TItem> FItems;
  std::vector<int32_t> FDimensions;
  const TFloatConfiguration* FConfiguration;
  std::vector<int32_t> FFreeTemporaries;
  bool FExceeded = false;
  bool FFrameMode = false;
  int64_t FSize = 0;
};

// Constants of compiled code, in 1024-byte pages that stay where they are while code refers to them. The
// pages lie in the code arena (read-write, never executable), so code reaches them RIP-relative.
class TConstantAllocator {
public:
  static constexpr int32_t PageSize = 1024;
  explicit TConstantAllocator(const TFloatConfiguration* configuration);
  ~TConstantAllocator();
  TConstantAllocator(const TConstantAllocator&) = delete;
  TConstantAllocator& operator=(const TConstantAllocator&) = delete;

  void* Allocate(const TConstant& constant);
  // A copy of the text with its terminating zero, which lives as long as the code that prints it.
  const char* AllocateText(const std::string& text);
  void Reset();
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  int32_t CurrentPage() const { return FPageIndex; }

private:
  struct TPage {
    std::unique_ptr<TStorageAllocator> Allocator;
    uint8_t* Block = nullptr;  // an arena chunk
  };
  void FinalizePage(TPage& page);

  void FreeTexts();

  int32_t FPageIndex = 0;
  const TFloatConfiguration* FConfiguration;
  std::vector<TPage> FPages;
  static constexpr size_t TextChunkSize = 16384;
  std::vector<std::pair<uint8_t*, size_t>> FTexts;  // arena chunks of the texts
  uint8_t* FTextNext = nullptr;  // where the next text goes in the last chunk
  size_t FTextRoom = 0;
};

}  // namespace zv
