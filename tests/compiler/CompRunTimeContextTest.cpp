/*
 * Checks the run-time context that generated code and the engine share: field offsets, dynamic
 * arrays, reference-counted objects, the storage cap and the periodicity tolerance. Tests make a
 * context with MakeContext, work on it through offsets or the run-time functions, and compare
 * members, headers, StorageUsed and AbortCode. Arrays and objects draw on the same StorageUsed,
 * which must return to its starting value after release. Arbitrary-precision tests either use real
 * numbers or install counting fakes through HugeFixture, whose TearDown expects every number and
 * processor to be gone. Arrays are resized to 0 before their context ends.
 */
#include "compiler/CompRunTimeContext.h"

#include <gtest/gtest.h>

#include "foundation/bigfloat/HugeMath.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace zv {
namespace {

// Lets a smart pointer own the context, so it is freed even when an ASSERT leaves the test early.
struct ContextDeleter {
  void operator()(TRunTimeContext* context) const { FreeRunTimeContext(context); }
};
using ContextPtr = std::unique_ptr<TRunTimeContext, ContextDeleter>;

// Without arguments this gives a double context. For ftArbitrary the precision is a number of
// digits, subject to the limit that ArbitraryPrecisionContextUsesClampedDigits checks.
ContextPtr MakeContext(uint8_t floatType = ftDouble, int32_t precision = 0) {
  TFloatConfiguration configuration;
  configuration.SetPrecision(precision);
  configuration.SetFloatType(floatType);
  return ContextPtr(CreateRunTimeContext(configuration));
}

// The offset is in bytes and T decides how many are written, so callers name T explicitly to match
// the field's width. Copying bytes avoids any demand on alignment or on the member's declared
// type.
template <typename T>
void WriteAt(TRunTimeContext* context, int32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(context) + offset, &value, sizeof(T));
}

// Counterpart of WriteAt. A T wider than the field would also pick up its neighbor, so the type
// has to match the member.
template <typename T>
T ReadAt(const TRunTimeContext* context, int32_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(context) + offset, sizeof(T));
  return value;
}

// Generated code reaches every context-held predefined symbol only through its offset: a write there
// must be what the engine reads from the struct member, and the reverse.
TEST(CompRunTimeContextTest, PredefinedSymbolOffsetsMatchTheirFields) {
  auto context = MakeContext();
  TRunTimeContext* c = context.get();
  c->Common.NumIter = 17;
  c->Common.PixelX = -3;
  c->Common.PixelY = 99;
  c->Common.Solid = 1;
  c->Common.WhiteSqParity = 1;
  c->Common.Color[2] = 0.25f;
  EXPECT_EQ(ReadAt<int32_t>(c, PredefinedSymbolOffset(6, ftDouble)), 17);
  EXPECT_EQ(ReadAt<int32_t>(c, PredefinedSymbolOffset(12, ftExtended)), -3);
  EXPECT_EQ(ReadAt<int32_t>(c, PredefinedSymbolOffset(13, ftArbitrary)), 99);
  EXPECT_EQ(ReadAt<uint8_t>(c, PredefinedSymbolOffset(21, ftDouble)), 1);
  EXPECT_EQ(ReadAt<uint8_t>(c, PredefinedSymbolOffset(9, ftDouble)), 1);
  // Color holds floats of 4 bytes, so element 2 lies 8 bytes after the start of the symbol.
  EXPECT_EQ(ReadAt<float>(c, PredefinedSymbolOffset(23, ftDouble) + 8), 0.25f);

  // #pixel, #random, #screenpixel, #z (complex) and #index (float) in each float type's record.
  const int32_t complexCodes[] = {0, 2, 8, 20};
  for (int32_t code : complexCodes) {
    // Offset 8 skips the real part of a complex double and 16 that of a complex extended, so both
    // writes hit element 1, the imaginary part.
    WriteAt<double>(c, PredefinedSymbolOffset(code, ftDouble) + 8, 2.5);
    WriteAt<long double>(c, PredefinedSymbolOffset(code, ftExtended) + 16, 3.5L);
  }
  EXPECT_EQ(c->Vars.Extended.Pixel[1], 3.5L);
  EXPECT_EQ(c->Vars.Extended.Random[1], 3.5L);
  EXPECT_EQ(c->Vars.Extended.ScreenPixel[1], 3.5L);
  EXPECT_EQ(c->Vars.Extended.Z[1], 3.5L);
  // Written again so that the checks on the double record do not depend on values stored before
  // the extended writes.
  for (int32_t code : complexCodes) WriteAt<double>(c, PredefinedSymbolOffset(code, ftDouble) + 8, 2.5);
  EXPECT_EQ(c->Vars.Double.Pixel[1], 2.5);
  EXPECT_EQ(c->Vars.Double.Random[1], 2.5);
  EXPECT_EQ(c->Vars.Double.ScreenPixel[1], 2.5);
  EXPECT_EQ(c->Vars.Double.Z[1], 2.5);
  c->Vars.Double.Index = 0.75;
  EXPECT_EQ(ReadAt<double>(c, PredefinedSymbolOffset(19, ftDouble)), 0.75);
  c->Vars.Extended.Index = 1.75L;
  EXPECT_EQ(ReadAt<long double>(c, PredefinedSymbolOffset(19, ftExtended)), 1.75L);
  // A made-up address that is compared but never followed.
  auto* fake = reinterpret_cast<THugeFloatMath*>(0x1234);
  c->Vars.Huge.Z[1] = fake;
  c->Vars.Huge.Index = fake;
  EXPECT_EQ(ReadAt<THugeFloatMath*>(c, PredefinedSymbolOffset(20, ftArbitrary) + 8), fake);
  EXPECT_EQ(ReadAt<THugeFloatMath*>(c, PredefinedSymbolOffset(19, ftArbitrary)), fake);
  // Clears the made-up pointers before the context is freed, since teardown must not find them in
  // place of real numbers.
  c->Vars.Huge = THugeFractalVars{};

  // Symbols compiled in as constants, or readable nowhere, have no field.
  for (int32_t code : {1, 3, 4, 5, 7, 10, 11, 14, 15, 16, 17, 18, 22, 24, 25, -1})
    for (uint8_t floatType : {ftDouble, ftExtended, ftArbitrary})
      EXPECT_EQ(PredefinedSymbolOffset(code, floatType), -1) << code;
}

TEST(CompRunTimeContextTest, FieldsThatCodeAddressesDirectlyMatchTheirMembers) {
  auto context = MakeContext();
  TRunTimeContext* c = context.get();
  // Writes go through the ctx constants and are read back through the members, so a member that
  // moves without its constant shows up here.
  WriteAt<int32_t>(c, ctx::MaxIter, 250);
  WriteAt<uint8_t>(c, ctx::Stop, 1);
  WriteAt<int32_t>(c, ctx::AbortCode, acStopped);
  WriteAt<uint32_t>(c, ctx::PeriodicityMask, 0xFF);
  EXPECT_EQ(c->Common.MaxIter, 250);
  EXPECT_EQ(c->Common.Stop.load(), 1);
  EXPECT_EQ(c->AbortCode, acStopped);
  EXPECT_EQ(c->Common.PeriodicityMask, 0xFFu);
  // The context's own address serves as a handy non-null pointer value for the three fields.
  c->Common.FormulaData = c;
  c->Common.InsideLoop = c;
  c->Common.HugeProcessor = reinterpret_cast<THugeProcessor*>(c);
  EXPECT_EQ(ReadAt<void*>(c, ctx::FormulaData), c);
  EXPECT_EQ(ReadAt<void*>(c, ctx::InsideLoop), c);
  EXPECT_EQ(ReadAt<void*>(c, ctx::HugeProcessor), c);
  // The context owns its processor and would try to free the false one, which is the context
  // itself.
  c->Common.HugeProcessor = nullptr;
  // The constant block is copied into every context.
  EXPECT_EQ(ReadAt<uint32_t>(c, ctx::MxcsrRun), 0x3F80u);
  // 0x1F80 is the processor's default MXCSR with rounding to nearest. The run value 0x3F80 adds
  // bit 13, which selects rounding down.
  EXPECT_EQ(ReadAt<uint32_t>(c, ctx::MxcsrDefault), 0x1F80u);
  EXPECT_EQ(ReadAt<uint16_t>(c, ctx::ControlWordRun), 0x037F);
  // Both x87 words mask the exceptions and use full precision. 0x0F7F is 0x037F with the two
  // rounding bits 0x0C00 set, which means truncation.
  EXPECT_EQ(ReadAt<uint16_t>(c, ctx::ControlWordTruncate), 0x0F7F);
  // The mask fills a 16-byte operand; offset 8 checks its upper half, where only the sign bit of a
  // double is set.
  EXPECT_EQ(ReadAt<uint64_t>(c, ctx::SignMask + 8), 0x8000000000000000ull);
  EXPECT_EQ(ReadAt<float>(c, ctx::SingleHundredth), 0.01f);
  EXPECT_EQ(ReadAt<long double>(c, ctx::MinusPi), -3.14159265358979323846264338327950288L);
  // The context is 16-aligned, and so are the fields SSE operands and x87 loads use.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
  for (int32_t offset : {ctx::SignMask, ctx::AbsMask, ctx::One, ctx::Log2E, ctx::Color, ctx::EmptyArrayData,
                         ctx::ExtendedZ, ctx::ExtendedPixel, ctx::ExtendedIndex})
    EXPECT_EQ(offset % 16, 0) << offset;
}

// Fake arbitrary-precision numbers: a value per number, with counts to find leaks.
// Counts the numbers and processors that contexts and arrays make and free.
struct FakeNumbers final : IHugeNumberHooks {
  // The numbers now alive with their fake values. An entry still here at the end is a leak.
  std::map<THugeFloatMath*, double> live;
  int processors = 0;
  THugeFloatMath* CreateNumber(int32_t) override {
    // A one-byte allocation gives a unique address and nothing more, so a fake number must never
    // be used as a real one; its value lives in the map.
    auto* number = reinterpret_cast<THugeFloatMath*>(new char[1]);
    live[number] = 0;
    return number;
  }
  void FreeNumber(THugeFloatMath* number) override {
    // erase returns 0 for a pointer that is not alive, which catches a second release.
    EXPECT_EQ(live.erase(number), 1u) << "freed twice or never made";
    delete[] reinterpret_cast<char*>(number);
  }
  // For a pointer that is not alive this adds an entry, which TearDown would then report as a
  // leak.
  void SetZero(THugeFloatMath* number) override { live[number] = 0; }
  THugeProcessor* CreateProcessor(int32_t) override {
    ++processors;
    return reinterpret_cast<THugeProcessor*>(new char[1]);
  }
  void FreeProcessor(THugeProcessor* processor) override {
    --processors;
    delete[] reinterpret_cast<char*>(processor);
  }
};

// Routes number creation through the fakes for one test. Contexts are local to the test body and
// are therefore freed before TearDown counts what is left.
struct HugeFixture : ::testing::Test {
  FakeNumbers fake;
  std::map<THugeFloatMath*, double>& numbers = fake.live;
  IHugeNumberHooks* previous = nullptr;
  void SetUp() override { previous = InstallHugeNumberHooks(&fake); }
  void TearDown() override {
    // The hooks are a member of this fixture, so the previous ones must be back before it is
    // destroyed.
    InstallHugeNumberHooks(previous);
    EXPECT_TRUE(numbers.empty()) << numbers.size() << " numbers leaked";
    EXPECT_EQ(fake.processors, 0);
  }
};

TEST_F(HugeFixture, ArbitraryPrecisionContextOwnsItsProcessorAndTemporaries) {
  auto context = MakeContext(ftArbitrary, 50);
  EXPECT_NE(context->Common.HugeProcessor, nullptr);
  EXPECT_EQ(fake.processors, 1);
  // An exact count: creating the context makes the temporaries and no other number.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(HugeTemporaryCount));
  for (THugeFloatMath* temporary : context->HugeTemporaries) EXPECT_NE(temporary, nullptr);
}

TEST(CompRunTimeContextTest, ArbitraryPrecisionContextUsesClampedDigits) {
  // 100000 digits are more than allowed and are reduced to 16384 without an error; 40 is in range
  // and is kept.
  auto context = MakeContext(ftArbitrary, 100000);
  ASSERT_NE(context->Common.HugeProcessor, nullptr);
  for (THugeFloatMath* temporary : context->HugeTemporaries) {
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->Digits(), 16384);
  }
  auto small = MakeContext(ftArbitrary, 40);
  EXPECT_EQ(small->HugeTemporaries[0]->Digits(), 40);
  // An array of real numbers at that precision, grown, shrunk and freed.
  void* array = EmptyDynamicArray(small.get());
  TFloatConfiguration configuration;
  configuration.SetPrecision(40);
  configuration.SetFloatType(ftArbitrary);
  const uint32_t descriptor = ElementDescriptor(configuration, tyComplex);
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 3, small.get()));
  // A complex element takes two entries, so entry 5 = 2 * 2 + 1 is the second number of element 2.
  static_cast<THugeFloatMath**>(array)[5]->SetInteger(7);
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 1, small.get()));
  // Four elements exceed the capacity of 3 left by the shrink, so the references move to a new
  // block.
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 4, small.get()));
  // Element 2 lay between the old length and capacity: it moved along, reset to 0.
  EXPECT_TRUE(static_cast<THugeFloatMath**>(array)[5]->IsZero());
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 0, small.get()));
}

TEST_F(HugeFixture, ArbitraryArrayShrinkThenGrowKeepsEveryNumber) {
  auto context = MakeContext(ftArbitrary, 30);
  TFloatConfiguration configuration;
  configuration.SetPrecision(30);
  configuration.SetFloatType(ftArbitrary);
  const uint32_t descriptor = ElementDescriptor(configuration, tyFloat);
  // The descriptor has the element size in bytes in its low 16 bits and the digits above them: 8
  // for one reference, 30 shifted left by 16 for the precision.
  ASSERT_EQ(descriptor, 8u | (30u << 16));
  void* array = EmptyDynamicArray(context.get(), descriptor);
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 10, context.get()));
  auto** elements = static_cast<THugeFloatMath**>(array);
  // Gives element 7 a value and remembers its address, to tell later whether the number was moved
  // or replaced.
  numbers[elements[7]] = 3;
  THugeFloatMath* seventh = elements[7];
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 5, context.get()));
  // The numbers 5 to 9 remain alive behind the shorter length, because the block keeps its
  // capacity.
  EXPECT_EQ(ArrayHeader(array)->Capacity, 10);
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 20, context.get()));
  // The block has moved, so the old element pointer is no longer valid and must be fetched again.
  elements = static_cast<THugeFloatMath**>(array);
  for (int i = 0; i < 20; ++i) ASSERT_NE(elements[i], nullptr) << i;
  // The number behind the old length moved along, reset to 0.
  EXPECT_EQ(elements[7], seventh);
  EXPECT_EQ(numbers[elements[7]], 0);
  numbers[elements[7]] = 3;
  EXPECT_EQ(numbers[static_cast<THugeFloatMath**>(array)[7]], 3);
  // Ten numbers moved along and ten were made, 20 in all. Making new ones for elements 5 to 9 as
  // well would leave a higher count.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(HugeTemporaryCount + 20));
  ASSERT_TRUE(ResizeDynamicArray(&array, descriptor, 0, context.get()));
  EXPECT_EQ(array, EmptyDynamicArray(context.get(), descriptor));
  EXPECT_EQ(numbers.size(), static_cast<size_t>(HugeTemporaryCount));
}

TEST(CompRunTimeContextTest, ArraysShrinkInPlaceAndFreeAtZero) {
  auto context = MakeContext();
  void* array = EmptyDynamicArray(context.get());
  EXPECT_EQ(ArrayHeader(array)->Length, 0);
  ASSERT_TRUE(ResizeDynamicArray(&array, 4, 10, context.get()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 16, 0u);
  for (int32_t i = 0; i < 10; ++i) static_cast<int32_t*>(array)[i] = i * i;
  ASSERT_TRUE(ResizeDynamicArray(&array, 4, 5, context.get()));
  EXPECT_EQ(ArrayHeader(array)->Length, 5);
  EXPECT_EQ(ArrayHeader(array)->Capacity, 10);
  ASSERT_TRUE(ResizeDynamicArray(&array, 4, 1000, context.get()));
  // Elements below the length keep their values when the block moves, here 4 * 4 = 16, and new
  // ones at the end start at zero.
  EXPECT_EQ(static_cast<int32_t*>(array)[4], 16);
  EXPECT_EQ(static_cast<int32_t*>(array)[999], 0);
  ASSERT_TRUE(ResizeDynamicArray(&array, 4, 0, context.get()));
  EXPECT_EQ(array, EmptyDynamicArray(context.get()));
  // The empty array belongs to the context and does not count as used storage.
  EXPECT_EQ(context->StorageUsed, 0);
  // A negative length frees as well, and freeing the empty array does nothing.
  ASSERT_TRUE(ResizeDynamicArray(&array, 16, -1, context.get()));
  EXPECT_EQ(array, EmptyDynamicArray(context.get()));
}

// A refused resize returns false, records the abort code and leaves pointer and length alone, so
// code may go on using the old array until it stops.
TEST(CompRunTimeContextTest, OversizedArraysAbortAndStayUnchanged) {
  struct Case {
    uint32_t elementSize;
    int32_t length;
    TAbortCode expected;
  };
  const Case cases[] = {
      {16, 2147483647, acStorageExceeded},     // 32 GB: past every limit
      {16, (1 << 27) - 1, acStorageExceeded},  // just below 2 GB but above the context's cap
      {32, 1 << 26, acStorageExceeded},        // exactly 2 GB
  };
  for (const Case& c : cases) {
    // A new context for each case, so the abort code of one case cannot satisfy the check of the
    // next.
    auto context = MakeContext();
    void* array = EmptyDynamicArray(context.get());
    ASSERT_TRUE(ResizeDynamicArray(&array, c.elementSize, 3, context.get()));
    void* before = array;
    EXPECT_FALSE(ResizeDynamicArray(&array, c.elementSize, c.length, context.get()));
    EXPECT_EQ(context->AbortCode, c.expected);
    EXPECT_EQ(array, before);
    EXPECT_EQ(ArrayHeader(array)->Length, 3);
    ResizeDynamicArray(&array, c.elementSize, 0, context.get());
  }
  // The cap of the context counts all arrays together.
  auto context = MakeContext();
  context->StorageLimit = 1000;
  void* a = EmptyDynamicArray(context.get());
  void* b = EmptyDynamicArray(context.get());
  // 800 bytes of elements fit under the cap of 1000, but a second array of the same size would
  // bring the total past 1600.
  ASSERT_TRUE(ResizeDynamicArray(&a, 8, 100, context.get()));
  EXPECT_FALSE(ResizeDynamicArray(&b, 8, 100, context.get()));
  EXPECT_EQ(context->AbortCode, acStorageExceeded);
  ResizeDynamicArray(&a, 8, 0, context.get());
}

// The numbers behind the elements of an arbitrary-precision array count against the cap with the block:
// 2000 elements of 1000 digits hold about 900 KB of numbers behind 16 KB of references.
TEST(CompRunTimeContextTest, TheNumbersBehindArbitraryPrecisionArraysCountAgainstTheCap) {
  constexpr uint32_t Float = (1000u << 16) | 8;
  constexpr uint32_t Complex = (1000u << 16) | 16;
  auto context = MakeContext(ftArbitrary, 1000);
  // An arbitrary-precision context may already count storage of its own, so the checks compare
  // with this value and not with 0.
  const int64_t base = context->StorageUsed;
  context->StorageLimit = base + 200000;
  for (const uint32_t descriptor : {Float, Complex}) {
    void* array = EmptyDynamicArray(context.get());
    // The references alone, 16000 or 32000 bytes, would fit in the 200000 left. The refusal can
    // only come from counting the numbers behind them.
    EXPECT_FALSE(ResizeDynamicArray(&array, descriptor, 2000, context.get()));
    EXPECT_EQ(context->AbortCode, acStorageExceeded);
    EXPECT_EQ(array, EmptyDynamicArray(context.get()));
    EXPECT_EQ(context->StorageUsed, base);
    // Cleared so that the second descriptor has to set the code itself.
    context->AbortCode = acNone;
  }
  // Within the cap: the count follows growth, a shrink that keeps the block and the release, back to the start.
  context->StorageLimit = std::numeric_limits<int64_t>::max();
  void* array = EmptyDynamicArray(context.get());
  ASSERT_TRUE(ResizeDynamicArray(&array, Complex, 10, context.get()));
  const int64_t ten = context->StorageUsed - base;
  // 1000 decimal digits need about 415 bytes, so each of the 2 * 10 numbers must account for more
  // than 400.
  EXPECT_GT(ten, 10 * 2 * 400);
  ASSERT_TRUE(ResizeDynamicArray(&array, Complex, 5, context.get()));
  EXPECT_EQ(context->StorageUsed - base, ten);
  ASSERT_TRUE(ResizeDynamicArray(&array, Complex, 20, context.get()));
  // The 16-byte header is counted once per block. If an element costs p, ten elements cost 16 +
  // 10p and twenty cost 16 + 20p, which is twice the first less 16.
  EXPECT_EQ(context->StorageUsed - base, 2 * ten - 16);
  ASSERT_TRUE(ResizeDynamicArray(&array, Complex, 0, context.get()));
  EXPECT_EQ(context->StorageUsed, base);
}

TEST(CompRunTimeContextTest, EmptyArraysBelongToTheirContext) {
  auto first = MakeContext();
  auto second = MakeContext(ftExtended);
  // Code can write into the scratch element of an empty array, so two contexts sharing one would
  // see each other's values.
  EXPECT_NE(EmptyDynamicArray(first.get()), EmptyDynamicArray(second.get()));
  // A clamped access lands in the scratch element, which the teardown clears again.
  auto* scratch = static_cast<uint8_t*>(EmptyDynamicArray(first.get()));
  std::memset(scratch, 0xAB, 32);
  ReleaseRunTimeObjects(first.get());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(scratch[i], 0);
}

// A formula class whose destroy routine releases the objects its first two fields hold.
struct TestClass {
  // Counts destroy calls over the whole process; a test has to reset it first.
  static inline int destroyed = 0;
  // Drops one reference for each non-null field and frees a child whose count reaches 0. In a
  // cycle this can reach an object whose own destroy is already under way, and the teardown test
  // still expects one call per object.
  static void Destroy(void* object, TRunTimeContext* context, intptr_t) {
    ++destroyed;
    auto** fields = static_cast<void**>(object);
    for (int i = 0; i < 2; ++i) {
      if (fields[i] == nullptr) continue;
      if (--ObjectHeader(fields[i])->Count <= 0) ReleaseRunTimeObject(fields[i], context);
    }
  }
  // Has only the destroy slot, with no class id or parent in front, so these objects must not be
  // cast or printed.
  static inline void* const Table[] = {reinterpret_cast<void*>(&Destroy)};
};

// The 16 bytes are the two pointers that Destroy reads. New objects are zeroed, so fields a test
// leaves alone are null and are skipped.
void* NewTestObject(TRunTimeContext* context) {
  void* object = NewRunTimeObject(16, context);
  ObjectHeader(object)->MethodTable = TestClass::Table;
  return object;
}

TEST(CompRunTimeContextTest, ObjectsCarryTheirHeaderAndReuseFreedSlots) {
  auto context = MakeContext();
  void* object = NewRunTimeObject(40, context.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
  TRunTimeObjectHeader* header = ObjectHeader(object);
  EXPECT_EQ(header->Count, 1);
  // The registry entry and the header point at each other, which lets a release find its entry
  // without a search.
  EXPECT_EQ(*header->RegistrySlot, object);
  EXPECT_EQ(header->MethodTable, nullptr);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<uint8_t*>(object)[i], 0);
  // Saved before the release, after which the header may no longer be read.
  void** slot = header->RegistrySlot;
  ReleaseRunTimeObject(object, context.get());
  void* next = NewRunTimeObject(8, context.get());
  EXPECT_EQ(ObjectHeader(next)->RegistrySlot, slot);
  ReleaseRunTimeObject(nullptr, context.get());
}

// Chunks are listed newest first. The first has 256 entries, all in use after the loop, so one
// more object opens a chunk twice as large; releasing everything gives both back.
TEST(CompRunTimeContextTest, The257thLiveObjectOpensAChunkOf512) {
  auto context = MakeContext();
  for (int i = 0; i < 256; ++i) NewRunTimeObject(0, context.get());
  EXPECT_EQ(ObjectRegistryChunks(context.get()), (std::vector<int32_t>{256}));
  NewRunTimeObject(0, context.get());
  EXPECT_EQ(ObjectRegistryChunks(context.get()), (std::vector<int32_t>{512, 256}));
  ReleaseRunTimeObjects(context.get());
  EXPECT_TRUE(ObjectRegistryChunks(context.get()).empty());
  EXPECT_EQ(context->StorageUsed, 0);
}

TEST(CompRunTimeContextTest, TeardownDestroysChainsCyclesAndSharedChildrenOnce) {
  TestClass::destroyed = 0;
  auto context = MakeContext();
  TRunTimeContext* c = context.get();
  // a -> b -> c chain; d <-> e cycle; f shared by g and h; i refers to itself.
  void* a = NewTestObject(c);
  void* b = NewTestObject(c);
  void* cc = NewTestObject(c);
  // The count of 1 that b was created with now stands for the reference in a, so it needs no
  // increment.
  static_cast<void**>(a)[0] = b;
  static_cast<void**>(b)[0] = cc;
  void* d = NewTestObject(c);
  void* e = NewTestObject(c);
  static_cast<void**>(d)[0] = e;
  static_cast<void**>(e)[0] = d;
  // d is held by the test and by e, so its count is 2; neither it nor e could reach 0 by releases
  // from outside alone.
  ++ObjectHeader(d)->Count;
  void* f = NewTestObject(c);
  void* g = NewTestObject(c);
  void* h = NewTestObject(c);
  static_cast<void**>(g)[0] = f;
  static_cast<void**>(h)[0] = f;
  // Two holders, g and h, so f needs a count of 2.
  ++ObjectHeader(f)->Count;
  void* i = NewTestObject(c);
  static_cast<void**>(i)[0] = i;
  // Releasing g during the run frees nothing shared.
  ReleaseRunTimeObject(g, c);
  EXPECT_EQ(TestClass::destroyed, 1);
  ReleaseRunTimeObjects(c);
  // Nine objects were made. The teardown destroys the remaining eight, and a second call for any
  // object in a chain, cycle or shared position would raise the total above 9.
  EXPECT_EQ(TestClass::destroyed, 9);
  EXPECT_EQ(c->StorageUsed, 0);
}

TEST(CompRunTimeContextTest, ObjectsBeyondTheStorageCapAbort) {
  auto context = MakeContext();
  context->StorageLimit = 200;
  EXPECT_NE(NewRunTimeObject(100, context.get()), nullptr);
  // With its 32-byte header the first object uses at least 132 of the 200 bytes, so another of the
  // same size cannot fit.
  EXPECT_EQ(NewRunTimeObject(100, context.get()), nullptr);
  EXPECT_EQ(context->AbortCode, acStorageExceeded);
  // Cut to 32 bits, 2^40 would be 0 and the object would appear to fit, so the size must stay 64
  // bits wide.
  EXPECT_EQ(NewRunTimeObject(int64_t{1} << 40, context.get()), nullptr);
}

// The tolerance is 1/1024 of the pixel size scaled by the mode, in extended and as a single of the same value.
TEST(CompRunTimeContextTest, PeriodicityToleranceScalesThePixelSize) {
  auto context = MakeContext();
  context->Common.MappingScale = 0.003L;
  const struct {
    TPeriodicityMode Mode;
    long double Factor;
  } cases[] = {{pmOff, 0}, {pmConservative, 0.25L}, {pmNormal, 0.5L}, {pmRough, 1}};
  // For pmNormal the tolerance is 0.003 / 1024 * 0.5, about 1.46e-6. The factors are 0 or powers
  // of two, so scaling does not round and exact comparison is valid; only the single version is
  // rounded, once, from the extended value.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    SetPeriodicityTolerance(*context, c.Mode);
    EXPECT_EQ(context->Common.PeriodicityMode, c.Mode);
    EXPECT_EQ(context->Common.PeriodicityToleranceHuge, 0.003L / 1024 * c.Factor);
    EXPECT_EQ(context->Common.PeriodicityTolerance, static_cast<float>(0.003L / 1024 * c.Factor));
  }
}

}  // namespace
}  // namespace zv
