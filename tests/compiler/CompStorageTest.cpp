/*
 * Pins down the layout rules for the compiler's storage and the pages that hold its constants,
 * with expected numbers worked out by hand. A storage test describes variables with Var, passes
 * them to Reset and sets array extents before it asks for offsets or a size, since an extent moves
 * the items behind it. A second Reset argument of -1 selects a block that begins with its owner's
 * pointer; 1 or 2 here selects a frame with a reserved slot behind that many variables. The
 * constant tests read values back through the returned pointers and check what Reset keeps.
 */
#include "compiler/CompStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "compiler/CompConstants.h"

namespace zv {
namespace {

// The defaults describe a scalar. A position matters where a test expects EStorageExceeded to
// point back at the declaration.
TStorageVariableInfo Var(TVariableType type, int32_t dimensions = 0, TSourcePosition position = {}) {
  TStorageVariableInfo info;
  info.StorageType = type;
  info.DimensionCount = dimensions;
  info.Position = position;
  return info;
}

TEST(StorageAllocator, BlockReservesTheOwnerWordAndAlignsEachType) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const std::vector<TStorageVariableInfo> variables{Var(tyBool), Var(tyFloat), Var(tyComplex), Var(tyInt),
                                                    Var(tyColor)};
  allocator.Reset(&variables, -1);
  // The first 8 bytes hold the owning object's pointer.
  EXPECT_EQ(allocator.Offset(0), 8);
  // The bool ends at 9, so the 8-byte float moves up to 16 and ends at 24; the complex needs a
  // multiple of 16 and goes to 32.
  EXPECT_EQ(allocator.Offset(1), 16);
  EXPECT_EQ(allocator.Offset(2), 32);
  // The int fits directly behind the complex and ends at 52. The color then moves up to 64 and
  // ends at 80, which is already a multiple of 16.
  EXPECT_EQ(allocator.Offset(3), 48);
  EXPECT_EQ(allocator.Offset(4), 64);
  EXPECT_EQ(allocator.StorageSize(), 80);
}

TEST(StorageAllocator, SizesFollowTheFloatType) {
  // Under ftArbitrary the slot holds a pointer to a number object, so a float takes 8 bytes and a
  // complex, with two of them, 16.
  struct Case {
    uint8_t FloatType;
    TVariableType Type;
    int32_t Size;
  } cases[] = {{ftDouble, tyFloat, 8},     {ftDouble, tyComplex, 16},   {ftExtended, tyFloat, 16},
               {ftExtended, tyComplex, 32}, {ftArbitrary, tyFloat, 8}, {ftArbitrary, tyComplex, 16},
               {ftDouble, tyObject, 8},    {ftDouble, tyColor, 16},    {ftDouble, tyInt, 4}};
  for (const Case& c : cases) {
    TFloatConfiguration configuration;
    // The float type is set before Add, so the item is sized with the type under test.
    configuration.SetFloatType(c.FloatType);
    TStorageAllocator allocator(&configuration);
    const int32_t item = allocator.Add(c.Type, 0, 0, TStorageAllocator::ikPlain, {});
    EXPECT_EQ(allocator.Size(item), c.Size) << int(c.FloatType) << " type " << int(c.Type);
  }
}

TEST(StorageAllocator, ArrayTakesElementSizeTimesItsElements) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const std::vector<TStorageVariableInfo> variables{Var(tyFloat, 2), Var(tyInt)};
  allocator.Reset(&variables, -1);
  allocator.SetDimension(0, 0, 3);
  allocator.SetDimension(0, 1, 4);
  // 3 x 4 = 12 elements of 8 bytes make 96, and the int follows at 104 without padding.
  EXPECT_EQ(allocator.ElementCount(0), 12);
  EXPECT_EQ(allocator.Size(0), 96);
  EXPECT_EQ(allocator.Offset(1), 8 + 96);
  EXPECT_EQ(allocator.GetDimension(0, 1), 4);
  // Dimension indexes count from 0, so 2 is outside a two-dimensional variable. That is a mistake
  // inside the compiler, hence the internal error and not EStorageExceeded.
  EXPECT_THROW(allocator.SetDimension(0, 2, 1), EInternalCompilerError);
}

TEST(StorageAllocator, StorageSizeRoundsUpTo16) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  // Without a Reset no owner word is reserved, so the five ints take 5 x 4 = 20 bytes from the
  // start.
  for (int i = 0; i < 5; ++i) allocator.Add(tyInt, 0, 0, TStorageAllocator::ikPlain, {});
  EXPECT_EQ(allocator.StorageSize(), 32);  // 20 bytes laid out
}

TEST(StorageAllocator, BlockPastTwoGigabytesIsAnErrorAtTheDeclaration) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const std::vector<TStorageVariableInfo> variables{Var(tyFloat, 2, {7, 3})};
  allocator.Reset(&variables, -1);
  // 65536 x 65536 is 2^32 elements, or 2^35 bytes. A 32-bit product would come out as 0 and pass
  // for an empty array.
  allocator.SetDimension(0, 0, 65536);
  allocator.SetDimension(0, 1, 65536);
  try {
    allocator.StorageSize();
    FAIL() << "no EStorageExceeded";
  } catch (const EStorageExceeded& error) {
    EXPECT_EQ(error.Position(), (TSourcePosition{7, 3}));
  }
  EXPECT_TRUE(allocator.Exceeded());
  // The exceeded state outlives the exception; Reset clears it, so the allocator can serve another
  // declaration list.
  allocator.Reset(nullptr, -1);
  EXPECT_FALSE(allocator.Exceeded());
}

TEST(StorageAllocator, ExtentsNearTheLimitNeverOverflow) {
  // Many huge dimensions: the 64-bit product must be checked at each step, never wrap to a small size.
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const std::vector<TStorageVariableInfo> variables{Var(tyComplex, 4, {1, 1})};
  allocator.Reset(&variables, -1);
  // The product is close to 2^124, beyond 64 bits as well, so a single check after the last
  // multiplication would come too late.
  for (int i = 0; i < 4; ++i) allocator.SetDimension(0, i, 2147483647);
  EXPECT_THROW(allocator.StorageSize(), EStorageExceeded);
  // At the edge: start 8 + bytes + 16 must stay below 2^31.
  const std::vector<TStorageVariableInfo> small{Var(tyBool, 1)};
  allocator.Reset(&small, -1);
  // 8 + 2147483624 + 16 = 2147483648, exactly 2^31 and so just too large.
  allocator.SetDimension(0, 0, 2147483647 - 23);
  EXPECT_THROW(allocator.StorageSize(), EStorageExceeded);
  allocator.Reset(&small, -1);
  // One element fewer gives 2147483647, the largest sum that is still accepted.
  allocator.SetDimension(0, 0, 2147483647 - 24);
  EXPECT_EQ(allocator.Size(0), 2147483647 - 24);
}

TEST(StorageAllocator, FrameModeCountsDownFromTheReservedSlot) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  // Two arguments, then the reserved slot, then a local.
  const std::vector<TStorageVariableInfo> variables{Var(tyInt), Var(tyBool), Var(tyFloat)};
  allocator.Reset(&variables, 2);
  EXPECT_TRUE(allocator.FrameMode());
  // Every item is 16-aligned and at least 8 bytes (the push width).
  EXPECT_EQ(allocator.Size(0), 8);
  EXPECT_EQ(allocator.Size(1), 8);
  EXPECT_EQ(allocator.ReservedOffset(), 32);
  // Items advance in steps of 16: the arguments start at 0 and 16, the slot at 32, the local at
  // 48. The expected offsets are 40, 24 and -8, so they fall as the index rises.
  EXPECT_EQ(allocator.Offset(0), 32 - 0 - 8 + 16);
  EXPECT_EQ(allocator.Offset(1), 32 - 16 - 8 + 16);
  EXPECT_EQ(allocator.Offset(2), 32 - 48 - 8 + 16);
  // Index -1 names no variable; the expected value is the reserved offset 32 plus 16.
  EXPECT_EQ(allocator.Offset(-1), 48);
}

TEST(StorageAllocator, FrameOverOneMebibyteIsAnErrorAtTheDeclaration) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const std::vector<TStorageVariableInfo> variables{Var(tyInt), Var(tyFloat, 1, {4, 2})};
  allocator.Reset(&variables, 1);
  // The argument and the slot take 16 bytes each, so the array starts at 32 and its 1048576 bytes
  // run over the limit.
  allocator.SetDimension(1, 0, 131072);  // exactly 1 MiB of doubles after the slot
  try {
    allocator.StorageSize();
    FAIL() << "no EStorageExceeded";
  } catch (const EStorageExceeded& error) {
    EXPECT_EQ(error.Position(), (TSourcePosition{4, 2}));
  }
  allocator.Reset(&variables, 1);
  // Four doubles fewer give back those 32 bytes.
  allocator.SetDimension(1, 0, 131072 - 4);
  EXPECT_LE(allocator.StorageSize(), MaxFrameSize);
}

TEST(StorageAllocator, AddRefusesItemsPastTheLimit) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  EXPECT_EQ(allocator.Add(tyComplex, 0, 20, TStorageAllocator::ikPlain, {}), 0);
  // The first item ends at 16, within the limit of 20; a second would end at 32. Refusal is a
  // result of -1 without an exception, and the item is not counted, so a caller has to check the
  // index.
  EXPECT_EQ(allocator.Add(tyComplex, 0, 20, TStorageAllocator::ikPlain, {}), -1);
  EXPECT_EQ(allocator.Count(), 1);
}

TEST(StorageAllocator, TemporariesAreReusedByType) {
  TFloatConfiguration configuration;
  TStorageAllocator allocator(&configuration);
  const int32_t a = allocator.Temporary(tyFloat);
  const int32_t b = allocator.Temporary(tyInt);
  allocator.ReleaseTemporary(a);
  allocator.ReleaseTemporary(b);
  // Temporary a was released first but has another type, so it is passed over.
  EXPECT_EQ(allocator.Temporary(tyInt), b);
  EXPECT_EQ(allocator.Temporary(tyInt), 2);  // none free any more
  EXPECT_EQ(allocator.Temporary(tyFloat), a);
  allocator.ReleaseTemporary(a);
  // Clearing also forgets the released items, so a is not handed out again.
  allocator.ClearTemporaries();
  EXPECT_NE(allocator.Temporary(tyFloat), a);
}

TEST(StorageAllocator, InitializeAndFinalizeCreateAndFreeNumbers) {
  TFloatConfiguration configuration;
  configuration.SetFloatType(ftArbitrary);
  configuration.SetPrecision(30);
  TStorageAllocator allocator(&configuration);
  std::vector<TStorageVariableInfo> variables{Var(tyComplex, 1), Var(tyInt), Var(tyObject), Var(tyFloat)};
  variables[2].ObjectVariable = true;
  allocator.Reset(&variables, -1);
  allocator.SetDimension(0, 0, 3);
  // Each complex element owns two numbers, so 3 elements make 6; an int owns none.
  EXPECT_EQ(allocator.NumberObjects(0), 6);
  EXPECT_EQ(allocator.NumberObjects(1), 0);
  // The filler makes the block start dirty, so a null found later was really written there.
  std::vector<uint8_t> block(static_cast<size_t>(allocator.StorageSize()), 0xAB);
  int owner = 0;
  allocator.InitializeStorage(block.data(), &owner);
  void* stored = nullptr;
  std::memcpy(&stored, block.data(), sizeof stored);
  EXPECT_EQ(stored, &owner);
  void* slots[6];
  std::memcpy(slots, block.data() + allocator.Offset(0), sizeof slots);
  for (void* slot : slots) EXPECT_NE(slot, nullptr);
  // Starts non-null so that the check can pass only through the copied bytes.
  void* object = reinterpret_cast<void*>(1);
  std::memcpy(&object, block.data() + allocator.Offset(2), sizeof object);
  EXPECT_EQ(object, nullptr);
  allocator.FinalizeStorage(block.data());  // asan reports a leak or double free
  std::memcpy(slots, block.data() + allocator.Offset(0), sizeof slots);
  for (void* slot : slots) EXPECT_EQ(slot, nullptr);
}

// After an item overflows the storage the items behind it have no place: the block that is left holds
// the others, and neither start nor end of the storage writes past it (a numbers array behind the
// overflow once corrupted the heap).
TEST(StorageAllocator, ItemsBehindAnOverflowAreLeftOutOfInitializeAndFinalize) {
  TFloatConfiguration configuration;
  configuration.SetFloatType(ftArbitrary);
  configuration.SetPrecision(30);
  TStorageAllocator allocator(&configuration);
  std::vector<TStorageVariableInfo> variables{Var(tyFloat), Var(tyInt, 1), Var(tyComplex, 2), Var(tyObject)};
  variables[3].ObjectVariable = true;
  allocator.Reset(&variables, -1);
  allocator.SetDimension(1, 0, 2147483647);
  // 2 x 10 complex elements are 40 pointers, or 320 bytes; written just behind the block they
  // would land in the 1024 guard bytes.
  allocator.SetDimension(2, 0, 2);
  allocator.SetDimension(2, 1, 10);
  EXPECT_THROW(allocator.StorageSize(), EStorageExceeded);
  // The first call throws; the second returns the size of the items that did get a place.
  const size_t size = static_cast<size_t>(allocator.StorageSize());
  std::vector<uint8_t> block(size + 1024, 0xAB);
  int owner = 0;
  allocator.InitializeStorage(block.data(), &owner);
  allocator.FinalizeStorage(block.data());  // asan reports a leak or double free
  for (size_t i = size; i < block.size(); ++i) ASSERT_EQ(block[i], 0xAB) << "written at " << i;
}

TEST(ConstantAllocator, ConstantsFillPagesAndResetReusesTheFirst) {
  TFloatConfiguration configuration;
  TConstantAllocator allocator(&configuration);
  void* first = allocator.Allocate(TDoubleComplexConstant(1.5, -2));
  double parts[2];
  std::memcpy(parts, first, sizeof parts);
  EXPECT_EQ(parts[0], 1.5);
  EXPECT_EQ(parts[1], -2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  // Together with the first constant these 63 fill the page exactly, so the next one, even a small
  // int, must open a second page.
  for (int i = 1; i < 64; ++i) allocator.Allocate(TDoubleComplexConstant(i, i));  // 64 x 16 = one page
  EXPECT_EQ(allocator.PageCount(), 1);
  void* second = allocator.Allocate(TIntConstant(42));
  EXPECT_EQ(allocator.PageCount(), 2);
  int32_t number = 0;
  std::memcpy(&number, second, sizeof number);
  EXPECT_EQ(number, 42);
  allocator.Reset();
  // Reset goes back to the first page but keeps both, so earlier pointers now see new values: the
  // bool overwrites the 1.5.
  EXPECT_EQ(allocator.Allocate(TBoolConstant(true)), first);
  EXPECT_EQ(*static_cast<uint8_t*>(first), 1);
  EXPECT_EQ(allocator.PageCount(), 2);
}

TEST(ConstantAllocator, ShortTextsShareArenaPagesAndLongOnesKeepTheirWhole) {
  TFloatConfiguration configuration;
  TConstantAllocator allocator(&configuration);
  // A page a text made 20,000 short texts of one formula take 80 MB of the code arena.
  std::vector<const char*> texts;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("line " + std::to_string(i));
    texts.push_back(allocator.AllocateText(expected.back()));
  }
  // Longer than a 4096-byte page, yet the text must stay in one piece.
  const std::string long_(40000, 'x');
  const char* longText = allocator.AllocateText(long_);
  const char* afterLong = allocator.AllocateText("after");
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_STREQ(texts[i], expected[i].c_str()) << i;
  EXPECT_EQ(texts[1], texts[0] + expected[0].size() + 1) << "the second text shares the first one's page";
  std::set<uintptr_t> pages;
  for (const char* text : texts) pages.insert(reinterpret_cast<uintptr_t>(text) / 4096);
  // With their terminators the texts take 48,890 bytes, about 12 pages.
  EXPECT_LT(pages.size(), 30u) << "5,000 short texts took a page each";
  EXPECT_EQ(long_, longText);
  EXPECT_STREQ(afterLong, "after");
  allocator.Reset();
  EXPECT_STREQ(allocator.AllocateText("again"), "again");
}

TEST(ConstantAllocator, ExtendedAndColourValues) {
  TFloatConfiguration configuration;
  configuration.SetFloatType(ftExtended);
  TConstantAllocator allocator(&configuration);
  long double number = 0;
  // 0.1L has no exact double, so where long double is wider, a detour through double would change
  // the value.
  std::memcpy(&number, allocator.Allocate(TExtendedFloatConstant(0.1L)), sizeof number);
  EXPECT_EQ(number, 0.1L);
  float color[4];
  std::memcpy(color, allocator.Allocate(TColorConstant(TFloatColor{0.25f, 0.5f, 0.75f, 1})), sizeof color);
  EXPECT_EQ(color[2], 0.75f);
}

}  // namespace
}  // namespace zv
