/*
 * Checks the facts the compiler relies on about values: when a float configuration signals a
 * change, how many bytes an element of a type takes, how that size is packed into a descriptor,
 * and which type a predefined symbol has. The size checks put the same types to three
 * configurations, one for double, one for extended and one for arbitrary precision. The descriptor
 * checks build on those sizes, because a descriptor keeps the size in its low bits.
 */
#include "compiler/CompGeneral.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

struct ChangeCounter {
  int changes = 0;
  void Changed(TObject*) { ++changes; }
};

TEST(CompGeneralTest, PrecisionSignalsAChangeOnlyAtArbitraryPrecision) {
  TFloatConfiguration configuration;
  ChangeCounter counter;
  configuration.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  EXPECT_EQ(configuration.FloatSize(), 8);
  // With 8-byte floats the digits are stored without a signal, so the later switch to ftArbitrary
  // is the first change the counter sees.
  configuration.SetPrecision(40);
  EXPECT_EQ(counter.changes, 0);
  EXPECT_EQ(configuration.Precision(), 40);
  configuration.SetFloatType(ftArbitrary);
  EXPECT_EQ(counter.changes, 1);
  configuration.SetPrecision(60);
  EXPECT_EQ(counter.changes, 2);
  configuration.SetPrecision(60);
  configuration.SetFloatType(ftArbitrary);
  EXPECT_EQ(counter.changes, 2);
  // Assign changes precision and type together with one signal.
  TFloatConfiguration other;
  other.SetFloatType(ftExtended);
  other.SetPrecision(10);
  configuration.Assign(other);
  EXPECT_EQ(counter.changes, 3);
  EXPECT_EQ(configuration.FloatType(), ftExtended);
  EXPECT_EQ(configuration.FloatSize(), 16);
  EXPECT_EQ(configuration.Precision(), 10);
}

TEST(CompGeneralTest, ElementSizesAndDescriptorsOnX8664) {
  struct Case {
    TVariableType type;
    int32_t doubleSize, extendedSize, hugeSize;
  };
  // The three sizes follow d, e and h. A complex is two floats, so it grows from 16 to 32 bytes
  // together with tyFloat when floats are extended.
  const Case cases[] = {
      {tyComplex, 16, 32, 16}, {tyFloat, 8, 16, 8},    {tyInt, 4, 4, 4},          {tyBool, 1, 1, 1},
      {tyArray, 16, 16, 16},   {tyString, 16, 16, 16}, {tyColor, 16, 16, 16},     {tyClass, 16, 16, 16},
      {tyObject, 8, 8, 8},     {tyPointer, 8, 8, 8},   {tyFunction, 16, 16, 16},  {tyColorFunction, 16, 16, 16},
      {tyHeading, 16, 16, 16}, {tyUnknown, 16, 16, 16}};
  TFloatConfiguration d, e, h;
  e.SetFloatType(ftExtended);
  h.SetFloatType(ftArbitrary);
  h.SetPrecision(100000);
  for (const Case& c : cases) {
    EXPECT_EQ(ElementSize(d, c.type), c.doubleSize) << int(c.type);
    EXPECT_EQ(ElementSize(e, c.type), c.extendedSize) << int(c.type);
    EXPECT_EQ(ElementSize(h, c.type), c.hugeSize) << int(c.type);
    // Arrays of object references are marked: they empty to a sentinel of their own.
    const uint32_t marked = c.type == tyObject ? DescriptorObjectFlag : 0;
    EXPECT_EQ(ElementDescriptor(d, c.type), static_cast<uint32_t>(c.doubleSize) | marked);
    EXPECT_EQ(DescriptorElementSize(ElementDescriptor(h, c.type)), c.hugeSize) << int(c.type);
  }
  // Arbitrary-precision floats carry their digits, clamped to what a number can hold.
  EXPECT_EQ(ElementDescriptor(h, tyFloat), 8u | (16384u << 16));
  // The digits start at bit 16. 100000 would not fit in the upper half and is held at 16384; a
  // complex carries the digits once, not once per part.
  EXPECT_EQ(ElementDescriptor(h, tyComplex), 16u | (16384u << 16));
  EXPECT_EQ(ElementDescriptor(h, tyInt), 4u);
  // Zero digits are raised to the lower limit of 2.
  h.SetPrecision(0);
  EXPECT_EQ(ElementDescriptor(h, tyFloat), 8u | (2u << 16));
}

TEST(CompGeneralTest, PredefinedSymbolTypes) {
  const TVariableType expected[] = {tyComplex, tyFloat, tyComplex, tyFloat, tyFloat, tyInt,   tyInt,
                                    tyComplex, tyComplex, tyBool,  tyInt,   tyInt,   tyInt,   tyInt,
                                    tyComplex, tyFloat, tyFloat,   tyFloat, tyFloat, tyFloat, tyComplex,
                                    tyBool,    tyFloat, tyColor,   tyInt};
  // The table has one entry for each code from 0 to 24; the codes just outside it must give
  // tyUnknown.
  for (int32_t code = 0; code < 25; ++code) EXPECT_EQ(PredefinedType(code), expected[code]) << code;
  EXPECT_EQ(PredefinedType(25), tyUnknown);
  EXPECT_EQ(PredefinedType(-1), tyUnknown);
}

}  // namespace
}  // namespace zv
