#pragma once
// The run-time context: the state in which compiled formula code runs on one thread. It is one
// standard-layout struct that the compiler, the generated code and the engine share; generated code
// addresses its fields only through the offsets below, which come from offsetof.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "compiler/CompGeneral.h"

namespace zv {

class THugeProcessor;
class THugeFloatMath;
class TColoringMapper;
struct TRunTimeContext;
struct TObjectRegistry;

// Why generated code left through the abort exit; 0 while it runs normally.
enum TAbortCode : int32_t {
  acNone = 0,
  acNullRead = 1,
  acStackOverflow = 2,
  acStopped = 3,
  acOutOfMemory = 4,
  acStorageExceeded = 5,
  acInternal = 6
};

// Constants that templates and inline code address relative to the context, so that code needs no
// relocation and 128-bit operands are aligned.
// The x87 control word generated code runs under: all exceptions masked, 64-bit precision, to nearest.
constexpr uint16_t RunControlWord = 0x037F;

struct alignas(16) TContextConstants {
  uint64_t SignMask[2];          // XORPD: negate two doubles
  uint64_t AbsMask[2];           // ANDPD: absolute value of two doubles
  double One[2];
  double Half[2];
  uint64_t Zero64[2];
  long double Log2E;
  long double Ln2;
  long double HalfLn2;
  long double Pi;
  long double HalfPi;
  long double MinusHalfPi;
  long double MinusPi;
  float SingleZero;
  float SingleHalf;
  float SingleOne;
  float SingleHundredth;         // 0.01 of the built-in index routines
  // 0x3F80: all masked, rounding toward minus infinity. At arbitrary precision 0x1F80: that code has no
  // SSE2 arithmetic, so it runs under C++'s word and its out-calls need no switch.
  uint32_t MxcsrRun;
  uint32_t MxcsrRoundUp;         // 0x5F80
  uint32_t MxcsrTruncate;        // 0x7F80
  uint32_t MxcsrDefault;         // 0x1F80: round to nearest, what C++ code expects
  // Bit 12 (infinity control) has no effect on x86-64 processors, and loading a word that flips it is slow,
  // so the words keep it clear, as C++ code has it.
  uint16_t ControlWordRun;       // RunControlWord
  uint16_t ControlWordDown;      // 0x077F
  uint16_t ControlWordUp;        // 0x0B7F
  uint16_t ControlWordTruncate;  // 0x0F7F
};

// The empty dynamic array of one context: a header with length and capacity 0 and a zeroed scratch
// element as large as the largest element (extended complex), so that a clamped index into an empty
// array lands in memory of this context alone.
struct alignas(16) TEmptyArraySentinel {
  void* RawAllocation;
  int32_t Capacity;
  int32_t Length;
  alignas(16) uint8_t Scratch[32];
};

// The fields that all float types share.
struct TCommonFractalVars {
  // Periodicity
  long double PeriodicityToleranceHuge;  // tolerance of the arbitrary-precision loop
  float PeriodicityTolerance;            // tolerance of the double and extended loops
  uint32_t PeriodicityStart;             // checking begins when the remaining count is below it
  uint32_t PeriodicityMask;              // a point is saved when (remaining count and mask) is 0
  uint32_t PeriodicitySavesLeft;
  uint32_t PeriodicityReload;
  uint8_t PeriodicityMode;               // 0 off
  int32_t PeriodicityHint;
  int32_t PeriodicityInterval;
  int32_t PeriodicityBound;
  // Mapping
  long double MappingScale;
  int32_t PixelX;  // #x
  int32_t PixelY;  // #y
  int32_t ImageWidth;
  int32_t ImageHeight;
  // Iteration
  int32_t MaxIter;
  int32_t NumIter;  // #numiter
  // Code of the colourings, called from the formula loop and the built-in loops
  void* InsideInit;
  void* InsideLoop;
  void* InsideFinal;
  void* OutsideInit;
  void* OutsideLoop;
  void* OutsideFinal;
  // Data blocks of the slots
  void* TransformData;
  void* FormulaData;
  void* InsideData;
  void* OutsideData;
  TColoringMapper* InsideMapper;
  TColoringMapper* OutsideMapper;
  THugeProcessor* HugeProcessor;
  TObjectRegistry* ObjectRegistry;
  void* Allocation;   // the raw block of the context
  void* PrintBuffer;  // C++ only: the text of the print statement being run (a std::string), made on use
  // Flags
  uint8_t Solid;          // #solid
  uint8_t WhiteSqParity;  // #whitesq
  uint8_t MessageSwitch;  // set: print statements and run-time errors add no message
  // Set by other threads to stop the calculation; generated code reads it as a plain byte.
  std::atomic<uint8_t> Stop;
  alignas(16) float Color[4];  // #color
};

struct TDoubleFractalVars {
  double Z[2];
  double SavedPoint[2];
  double Pixel[2];
  double ScreenPixel[2];
  double Random[2];
  double Index;
};

struct TExtendedFractalVars {
  long double Z[2];
  long double SavedPoint[2];
  long double Pixel[2];
  long double ScreenPixel[2];
  long double Random[2];
  long double Index;
};

struct THugeFractalVars {
  THugeFloatMath* Z[2];
  THugeFloatMath* SavedPoint[2];
  THugeFloatMath* Pixel[2];
  THugeFloatMath* ScreenPixel[2];
  THugeFloatMath* Random[2];
  THugeFloatMath* Index;
};

constexpr int32_t HugeTemporaryCount = 11;

// Default cap on all storage of one context, and of one calculation: data blocks, dynamic arrays and
// objects.
constexpr int64_t DefaultContextStorageLimit = int64_t{1} << 30;

// Where a calculation's storage is counted besides its own budget (a render server's memory, which all
// its clients share). Called on the calculation's threads; a refused charge is a storage overflow.
class IStorageCharge {
public:
  virtual bool Charge(int64_t bytes) noexcept = 0;
  virtual void Uncharge(int64_t bytes) noexcept = 0;

protected:
  ~IStorageCharge() = default;
};

// The storage of one calculation, shared by the run-time contexts of all its threads: each context
// counts its own storage against its own cap and charges the same bytes here, so that a formula's
// data on many threads takes no more than on one.
struct TStorageBudget {
  std::atomic<int64_t> Used{0};
  std::atomic<int64_t> Peak{0};  // the most it held at once
  int64_t Limit = DefaultContextStorageLimit;
  IStorageCharge* Owner = nullptr;  // none: the limit alone
};

struct alignas(16) TRunTimeContext {
  TCommonFractalVars Common;
  union {
    TDoubleFractalVars Double;
    TExtendedFractalVars Extended;
    THugeFractalVars Huge;
  } Vars;
  THugeFloatMath* HugeTemporaries[HugeTemporaryCount];
  // Abort path of generated code
  void* AbortAnchor;
  int32_t AbortCode;
  void* FaultRip;
  void* AbortExit;
  void* StackLimit;
  // C++ only: the precision the context was made for, and the storage it holds
  uint8_t FloatType;
  int32_t Precision;
  int64_t StorageUsed;
  int64_t StorageLimit;
  // The calculation's budget, shared with the contexts of its other threads; null: the context's own
  // cap alone.
  TStorageBudget* Budget;
  // C++ only: the numbers that frames of the running code made for their arguments and locals, and the
  // dynamic arrays their locals grew (made on use). A frame frees its own; those of frames that an abort
  // left behind are freed when the run ends.
  void* FrameStorage;
  TEmptyArraySentinel EmptyArray;
  // The empty array of arbitrary-precision numbers has a sentinel of its own: its scratch element holds
  // null number references, which read as 0 and take no store, and no array of plain values may write
  // bytes into them.
  TEmptyArraySentinel EmptyNumberArray;
  // And so has the empty array of object references: a store through it is dropped, so its scratch element
  // only ever holds null, and no array of another class or type sees what one of them stored.
  TEmptyArraySentinel EmptyObjectArray;
  // And the empty array of bools, so that no int written elsewhere reads as a bool that is neither true
  // nor false.
  TEmptyArraySentinel EmptyBoolArray;
  TContextConstants Constants;
};

static_assert(std::is_standard_layout_v<TRunTimeContext>);
static_assert(alignof(TRunTimeContext) == 16);
static_assert(sizeof(void*) == 8 && sizeof(long double) == 16);
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1);
static_assert(offsetof(TRunTimeContext, Constants) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Common.Color) % 16 == 0);
static_assert(offsetof(TRunTimeContext, EmptyArray.Scratch) % 16 == 0);
static_assert(offsetof(TRunTimeContext, EmptyNumberArray.Scratch) % 16 == 0);
static_assert(offsetof(TRunTimeContext, EmptyObjectArray.Scratch) % 16 == 0);
static_assert(offsetof(TRunTimeContext, EmptyBoolArray.Scratch) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Common.PeriodicityToleranceHuge) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Common.MappingScale) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Vars.Extended.Z) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Vars.Extended.Index) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Constants.Log2E) % 16 == 0);
static_assert(offsetof(TRunTimeContext, Constants.MinusPi) % 16 == 0);
// Generated code sees the context as a block smaller than 2 GB reached through a disp32.
static_assert(sizeof(TRunTimeContext) < 4096);

// Offsets that generated code, templates, the built-in loops and the index routines use.
namespace ctx {
#define ZV_CTX_OFFSET(name, member) constexpr int32_t name = static_cast<int32_t>(offsetof(TRunTimeContext, member))
ZV_CTX_OFFSET(PeriodicityToleranceHuge, Common.PeriodicityToleranceHuge);
ZV_CTX_OFFSET(PeriodicityTolerance, Common.PeriodicityTolerance);
ZV_CTX_OFFSET(PeriodicityStart, Common.PeriodicityStart);
ZV_CTX_OFFSET(PeriodicityMask, Common.PeriodicityMask);
ZV_CTX_OFFSET(PeriodicitySavesLeft, Common.PeriodicitySavesLeft);
ZV_CTX_OFFSET(PeriodicityReload, Common.PeriodicityReload);
ZV_CTX_OFFSET(PeriodicityMode, Common.PeriodicityMode);
ZV_CTX_OFFSET(PeriodicityHint, Common.PeriodicityHint);
ZV_CTX_OFFSET(PeriodicityInterval, Common.PeriodicityInterval);
ZV_CTX_OFFSET(PeriodicityBound, Common.PeriodicityBound);
ZV_CTX_OFFSET(MappingScale, Common.MappingScale);
ZV_CTX_OFFSET(PixelX, Common.PixelX);
ZV_CTX_OFFSET(PixelY, Common.PixelY);
ZV_CTX_OFFSET(ImageWidth, Common.ImageWidth);
ZV_CTX_OFFSET(ImageHeight, Common.ImageHeight);
ZV_CTX_OFFSET(MaxIter, Common.MaxIter);
ZV_CTX_OFFSET(NumIter, Common.NumIter);
ZV_CTX_OFFSET(InsideInit, Common.InsideInit);
ZV_CTX_OFFSET(InsideLoop, Common.InsideLoop);
ZV_CTX_OFFSET(InsideFinal, Common.InsideFinal);
ZV_CTX_OFFSET(OutsideInit, Common.OutsideInit);
ZV_CTX_OFFSET(OutsideLoop, Common.OutsideLoop);
ZV_CTX_OFFSET(OutsideFinal, Common.OutsideFinal);
ZV_CTX_OFFSET(TransformData, Common.TransformData);
ZV_CTX_OFFSET(FormulaData, Common.FormulaData);
ZV_CTX_OFFSET(InsideData, Common.InsideData);
ZV_CTX_OFFSET(OutsideData, Common.OutsideData);
ZV_CTX_OFFSET(InsideMapper, Common.InsideMapper);
ZV_CTX_OFFSET(OutsideMapper, Common.OutsideMapper);
ZV_CTX_OFFSET(HugeProcessor, Common.HugeProcessor);
ZV_CTX_OFFSET(Solid, Common.Solid);
ZV_CTX_OFFSET(WhiteSqParity, Common.WhiteSqParity);
ZV_CTX_OFFSET(MessageSwitch, Common.MessageSwitch);
ZV_CTX_OFFSET(Stop, Common.Stop);
ZV_CTX_OFFSET(Color, Common.Color);
ZV_CTX_OFFSET(DoubleZ, Vars.Double.Z);
ZV_CTX_OFFSET(DoubleSavedPoint, Vars.Double.SavedPoint);
ZV_CTX_OFFSET(DoublePixel, Vars.Double.Pixel);
ZV_CTX_OFFSET(DoubleScreenPixel, Vars.Double.ScreenPixel);
ZV_CTX_OFFSET(DoubleRandom, Vars.Double.Random);
ZV_CTX_OFFSET(DoubleIndex, Vars.Double.Index);
ZV_CTX_OFFSET(ExtendedZ, Vars.Extended.Z);
ZV_CTX_OFFSET(ExtendedSavedPoint, Vars.Extended.SavedPoint);
ZV_CTX_OFFSET(ExtendedPixel, Vars.Extended.Pixel);
ZV_CTX_OFFSET(ExtendedScreenPixel, Vars.Extended.ScreenPixel);
ZV_CTX_OFFSET(ExtendedRandom, Vars.Extended.Random);
ZV_CTX_OFFSET(ExtendedIndex, Vars.Extended.Index);
ZV_CTX_OFFSET(HugeZ, Vars.Huge.Z);
ZV_CTX_OFFSET(HugeSavedPoint, Vars.Huge.SavedPoint);
ZV_CTX_OFFSET(HugePixel, Vars.Huge.Pixel);
ZV_CTX_OFFSET(HugeScreenPixel, Vars.Huge.ScreenPixel);
ZV_CTX_OFFSET(HugeRandom, Vars.Huge.Random);
ZV_CTX_OFFSET(HugeIndex, Vars.Huge.Index);
ZV_CTX_OFFSET(HugeTemporaries, HugeTemporaries);
ZV_CTX_OFFSET(AbortAnchor, AbortAnchor);
ZV_CTX_OFFSET(AbortCode, AbortCode);
ZV_CTX_OFFSET(FaultRip, FaultRip);
ZV_CTX_OFFSET(AbortExit, AbortExit);
ZV_CTX_OFFSET(StackLimit, StackLimit);
ZV_CTX_OFFSET(EmptyArrayData, EmptyArray.Scratch);
ZV_CTX_OFFSET(EmptyNumberArrayData, EmptyNumberArray.Scratch);
ZV_CTX_OFFSET(EmptyObjectArrayData, EmptyObjectArray.Scratch);
ZV_CTX_OFFSET(EmptyBoolArrayData, EmptyBoolArray.Scratch);
ZV_CTX_OFFSET(SignMask, Constants.SignMask);
ZV_CTX_OFFSET(AbsMask, Constants.AbsMask);
ZV_CTX_OFFSET(One, Constants.One);
ZV_CTX_OFFSET(Half, Constants.Half);
ZV_CTX_OFFSET(Zero64, Constants.Zero64);
ZV_CTX_OFFSET(Log2E, Constants.Log2E);
ZV_CTX_OFFSET(Ln2, Constants.Ln2);
ZV_CTX_OFFSET(HalfLn2, Constants.HalfLn2);
ZV_CTX_OFFSET(Pi, Constants.Pi);
ZV_CTX_OFFSET(HalfPi, Constants.HalfPi);
ZV_CTX_OFFSET(MinusHalfPi, Constants.MinusHalfPi);
ZV_CTX_OFFSET(MinusPi, Constants.MinusPi);
ZV_CTX_OFFSET(SingleZero, Constants.SingleZero);
ZV_CTX_OFFSET(SingleHalf, Constants.SingleHalf);
ZV_CTX_OFFSET(SingleOne, Constants.SingleOne);
ZV_CTX_OFFSET(SingleHundredth, Constants.SingleHundredth);
ZV_CTX_OFFSET(MxcsrRun, Constants.MxcsrRun);
ZV_CTX_OFFSET(MxcsrRoundUp, Constants.MxcsrRoundUp);
ZV_CTX_OFFSET(MxcsrTruncate, Constants.MxcsrTruncate);
ZV_CTX_OFFSET(MxcsrDefault, Constants.MxcsrDefault);
ZV_CTX_OFFSET(ControlWordRun, Constants.ControlWordRun);
ZV_CTX_OFFSET(ControlWordDown, Constants.ControlWordDown);
ZV_CTX_OFFSET(ControlWordUp, Constants.ControlWordUp);
ZV_CTX_OFFSET(ControlWordTruncate, Constants.ControlWordTruncate);
#undef ZV_CTX_OFFSET
}  // namespace ctx

// The context offset of a predefined symbol that lives in the context (#numiter, #x, #y, #solid, #color,
// #whitesq in the common part; #pixel, #random, #screenpixel, #index, #z in the float type's record);
// -1 for a symbol that compiled code takes as a constant or cannot read.
int32_t PredefinedSymbolOffset(int32_t code, uint8_t floatType);

// The numbers of arbitrary-precision contexts and arrays are made through these hooks; without an
// installed one they make THugeFloatMath numbers and a THugeProcessor. Tests install counting ones.
class IHugeNumberHooks {
public:
  virtual ~IHugeNumberHooks() = default;
  virtual THugeFloatMath* CreateNumber(int32_t digits) = 0;
  virtual void FreeNumber(THugeFloatMath* number) = 0;
  virtual void SetZero(THugeFloatMath* number) = 0;
  virtual THugeProcessor* CreateProcessor(int32_t digits) = 0;
  virtual void FreeProcessor(THugeProcessor* processor) = 0;
};
// InstallHugeNumberHooks returns the hooks it replaces.
IHugeNumberHooks& HugeNumberHooks();
IHugeNumberHooks* InstallHugeNumberHooks(IHugeNumberHooks* hooks);

// What frames of running code hold, as a mark taken when a run starts, and the release of what was added
// since: freed after an abort, only forgotten after a normal end (the frames freed it). Numbers are those
// of arguments and locals; arrays those whose variable lies in a frame of the running code.
struct TFrameStorageMark {
  size_t Numbers = 0;
  size_t Arrays = 0;
};
TFrameStorageMark FrameStorageMark(const TRunTimeContext* context);
void ReleaseFrameStorage(TRunTimeContext* context, TFrameStorageMark mark, bool free) noexcept;
void AddFrameNumbers(TRunTimeContext* context, THugeFloatMath* const* numbers, int32_t count);
void RemoveFrameNumbers(TRunTimeContext* context, THugeFloatMath* const* numbers, int32_t count) noexcept;

// Periodicity checking modes of a calculation.
enum TPeriodicityMode : uint8_t { pmOff = 0, pmConservative = 1, pmNormal = 2, pmRough = 3 };
// The tolerance that periodicity checking scales: the size of one pixel (the mapping's scale).
long double PeriodicityBaseTolerance(const TRunTimeContext& context);
// Sets the mode and the tolerance: the base tolerance times 0.25 (conservative), 0.5 (normal), 1 (rough)
// or 0 (off), kept in extended for the arbitrary-precision loop and as a single for the other loops.
void SetPeriodicityTolerance(TRunTimeContext& context, TPeriodicityMode mode);


// Counts bytes against the context's cap and its calculation's budget: false, with nothing counted,
// when either would be passed. Uncharge gives back what a charge took.
bool ChargeStorage(TRunTimeContext& context, int64_t bytes) noexcept;
void UnchargeStorage(TRunTimeContext& context, int64_t bytes) noexcept;
// What one arbitrary-precision number costs the count: its object and its words.
int64_t HugeNumberBytes(int32_t digits);

// A zero-filled, 16-byte aligned context for the configuration; at arbitrary precision with its register
// processor and temporaries at the configuration's digits (clamped).
TRunTimeContext* CreateRunTimeContext(const TFloatConfiguration& configuration);
void FreeRunTimeContext(TRunTimeContext* context);
// The deleter for an owner that holds a context in a std::unique_ptr.
struct TRunTimeContextFree {
  void operator()(TRunTimeContext* context) const { FreeRunTimeContext(context); }
};
// Tests: the next count allocations of objects and dynamic arrays on this thread fail.
void FailRunTimeAllocations(int32_t count);

// Objects that formula code creates. The 32-byte header before the fields holds the raw allocation,
// the registry slot address, the count (set to 1) and the method table, whose entry 0 is the destroy
// routine.
using TDestroyRoutine = void (*)(void* object, TRunTimeContext* context, intptr_t zero);
struct TRunTimeObjectHeader {
  void* RawAllocation;
  void** RegistrySlot;
  int32_t Count;
  uint32_t Size;  // the field bytes, for the storage count of the context
  void* const* MethodTable;
};
static_assert(sizeof(TRunTimeObjectHeader) == 32);
inline TRunTimeObjectHeader* ObjectHeader(void* object) {
  return reinterpret_cast<TRunTimeObjectHeader*>(static_cast<uint8_t*>(object) - sizeof(TRunTimeObjectHeader));
}

// These never throw: they are called from generated code. A failure stores the abort code in the
// context and returns null (false).
void* NewRunTimeObject(int64_t size, TRunTimeContext* context) noexcept;
void ReleaseRunTimeObject(void* object, TRunTimeContext* context) noexcept;
void ReleaseRunTimeObjects(TRunTimeContext* context) noexcept;
// The capacities of the registry's slot chunks, newest first (for diagnostics and tests).
std::vector<int32_t> ObjectRegistryChunks(const TRunTimeContext* context);

// Dynamic arrays: element 0 is preceded by a 16-byte header of the raw allocation, the capacity and the
// length; an empty array is the context's sentinel.
struct TDynamicArrayHeader {
  void* RawAllocation;
  int32_t Capacity;
  int32_t Length;
};
inline TDynamicArrayHeader* ArrayHeader(void* data) {
  return reinterpret_cast<TDynamicArrayHeader*>(static_cast<uint8_t*>(data) - sizeof(TDynamicArrayHeader));
}
inline void* EmptyDynamicArray(TRunTimeContext* context) { return context->EmptyArray.Scratch; }
// Where in the context the empty array for elements of this descriptor lies (arbitrary-precision numbers,
// object references and bools, the only 1-byte elements, have their own).
inline int32_t EmptyArrayOffset(uint32_t elementDescriptor) {
  if (DescriptorHoldsNumbers(elementDescriptor)) return ctx::EmptyNumberArrayData;
  if (DescriptorHoldsObjects(elementDescriptor)) return ctx::EmptyObjectArrayData;
  return DescriptorElementSize(elementDescriptor) == 1 ? ctx::EmptyBoolArrayData : ctx::EmptyArrayData;
}
inline void* EmptyDynamicArray(TRunTimeContext* context, uint32_t elementDescriptor) {
  return reinterpret_cast<uint8_t*>(context) + EmptyArrayOffset(elementDescriptor);
}
bool ResizeDynamicArray(void** arrayVariable, uint32_t elementDescriptor, int32_t newLength,
                        TRunTimeContext* context) noexcept;

}  // namespace zv
