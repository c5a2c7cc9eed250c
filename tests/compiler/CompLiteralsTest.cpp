/*
 * Tests the path from literal text to typed constants and on to parameter values. Literals keep
 * their number as text, which they validate on SetText and negate by editing the sign.
 * CreateConstant then picks a double, extended or arbitrary-precision constant from the float type
 * of the configuration it is given. The constant tests cover equality, the exchange of numbers
 * with value objects in both directions, and NewConstant's conversion from a plain number.
 */
#include "compiler/CompLiterals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compiler/CompConstants.h"
#include "foundation/anim/GenValues.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {
namespace {

TEST(CompLiteralsTest, ComplexLiteralAcceptsItsThreeForms) {
  struct Case {
    const char* text;
    const char* real;
    const char* imag;
  };
  // Parts keep the spelling of the input, so "1e3" is not turned into 1000, but blanks around them
  // are dropped. A missing part becomes "0": "3i" has no real part and "7" no imaginary one.
  const Case cases[] = {{"(1.5, -2)", "1.5", "-2"}, {"( 3 ,4 )", "3", "4"}, {"3i", "0", "3"},
                        {"-2.5I", "0", "-2.5"},   {"7", "7", "0"},        {"1e3", "1e3", "0"}};
  for (const Case& c : cases) {
    TComplexLiteral literal;
    literal.SetText(c.text);
    EXPECT_EQ(literal.Real().GetText(), c.real) << c.text;
    EXPECT_EQ(literal.Imag().GetText(), c.imag) << c.text;
  }
  TComplexLiteral literal("4", "5");
  EXPECT_EQ(literal.GetText(), "(4,5)");
  // In "(1.5, x)" the first part is valid and the second is not, so the real part must not be
  // stored until both have been checked. The literal is shared by the whole loop and has to keep
  // its "4" through each failure.
  for (const char* bad : {"(1.5, -2", "", "(1.5, x)", "(1.5)", "i", "abc", "(,)"}) {
    try {
      literal.SetText(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ELiteralError& error) {
      EXPECT_STREQ(error.what(), "TComplexLiteral.SetText: Invalid value");
    }
    EXPECT_EQ(literal.Real().GetText(), "4") << "a failed SetText changed the real part: " << bad;
  }
}

// The sign is changed in the text, not by arithmetic. That is why "-2.5" just loses its minus and
// a default zero becomes "-0", a value that later stays distinct from 0. A complex literal inverts
// both parts.
TEST(CompLiteralsTest, InvertingAFloatLiteralTogglesItsSign) {
  TFloatLiteral literal("-2.5");
  literal.Invert();
  EXPECT_EQ(literal.GetText(), "2.5");
  TFloatLiteral zero;
  zero.Invert();
  EXPECT_EQ(zero.GetText(), "-0");
  TComplexLiteral complex("1", "-2");
  complex.Invert();
  EXPECT_EQ(complex.GetText(), "(-1,2)");
  TIntLiteral integer(5);
  integer.Invert();
  EXPECT_EQ(integer.GetText(), "-5");
}

TEST(CompLiteralsTest, MisuseRaisesTheLiteralErrors) {
  TBoolLiteral boolean;
  boolean.SetText("tRuE");
  EXPECT_EQ(boolean.GetText(), "True");
  boolean.SetText("FALSE");
  EXPECT_EQ(boolean.GetText(), "False");
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  TIntLiteral integer;
  TFloatLiteral floating;
  TNullLiteral null;
  // The lambdas hold references to the literals above, so those must outlive the loop. 4294967296
  // is 2 to the power 32, one more than even an unsigned 32-bit integer can hold.
  const Case cases[] = {
      {[&] { boolean.SetText("yes"); }, "TBoolLiteral.SetText: Invalid value"},
      {[&] { boolean.Invert(); }, "TBoolLiteral.Invert: Invalid operation"},
      {[&] { integer.SetText("12a"); }, "TIntLiteral.SetText: Invalid value"},
      {[&] { integer.SetText("4294967296"); }, "TIntLiteral.SetText: Invalid value"},
      {[&] { floating.SetText("1,5"); }, "TFloatLiteral.SetText: Invalid value"},
      {[&] { null.Invert(); }, "TNullLiteral.Invert: Invalid operation"},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      // Reached when the action returns normally. An exception of another type is not caught here
      // and fails the test too.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ELiteralError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(CompLiteralsTest, FloatLiteralTakesOnlyPlainDecimalText) {
  TFloatLiteral literal;
  // Accepted text is stored unchanged, including a leading plus and a missing digit group on one
  // side of the point.
  for (const char* good : {"1", "-1.5", "+.5", "5.", "1e10", "1.5E-3", ".5"}) {
    literal.SetText(good);
    EXPECT_EQ(literal.GetText(), good);
  }
  // A mantissa needs at least one digit and an exponent, once begun, needs digits as well.
  // Surrounding blanks, hexadecimal and the names nan and inf are refused.
  for (const char* bad : {"", "+", ".", "+.", "-.", ".e5", "1e", "1e+", " 1", "1 ", "1,5", "0x10", "1.2.3", "nan", "inf"})
    EXPECT_THROW(literal.SetText(bad), ELiteralError) << bad;
  // The last accepted text is still there after all the failures, so a refused SetText leaves the
  // literal as it was.
  EXPECT_EQ(literal.GetText(), ".5");
}

// Both parts arrive as text: "2E3" would read 2000 if it had passed through a number.
TEST(CompLiteralsTest, ComplexLiteralGoesIntoAComplexValue) {
  TComplexValue value;
  AssignComplexLiteralToValue(TComplexLiteral("-1.5", "2E3"), value);
  EXPECT_EQ(value.GetRealText(), "-1.5");
  EXPECT_EQ(value.GetImagText(), "2E3");
}

TEST(CompLiteralsTest, LiteralsMakeConstantsAtTheConfiguredPrecision) {
  TFloatConfiguration doubles;
  TFloatConfiguration extendeds;
  extendeds.SetFloatType(ftExtended);
  auto d = TFloatLiteral("0.1").CreateConstant(doubles);
  ASSERT_NE(dynamic_cast<TDoubleFloatConstant*>(d.get()), nullptr);
  // Exact comparison is intended: the conversion must round to the same double as the C++ literal.
  EXPECT_EQ(static_cast<TDoubleFloatConstant&>(*d).Value(), 0.1);
  auto e = TFloatLiteral("0.1").CreateConstant(extendeds);
  ASSERT_NE(dynamic_cast<TExtendedFloatConstant*>(e.get()), nullptr);
  // Where long double is wider than double, 0.1L differs from a widened 0.1, so converting through
  // a double would fail here.
  EXPECT_EQ(static_cast<TExtendedFloatConstant&>(*e).Value(), 0.1L);
  auto c = TComplexLiteral("1.5", "-2").CreateConstant(doubles);
  auto& complex = dynamic_cast<TDoubleComplexConstant&>(*c);
  EXPECT_EQ(complex.Real(), 1.5);
  EXPECT_EQ(complex.Imag(), -2.0);
  // A literal too large for a double gives an infinity, not a trap or an error.
  auto huge = TFloatLiteral("1E400").CreateConstant(doubles);
  EXPECT_TRUE(std::isinf(static_cast<TDoubleFloatConstant&>(*huge).Value()));
  auto tiny = TFloatLiteral("-1E-400").CreateConstant(doubles);
  EXPECT_EQ(static_cast<TDoubleFloatConstant&>(*tiny).Value(), 0.0);
  // Negative zero compares equal to 0.0, so the line above cannot see the sign. An underflowing
  // literal has to keep it.
  EXPECT_TRUE(std::signbit(static_cast<TDoubleFloatConstant&>(*tiny).Value()));
  // The temporary that owns the constant lives until the end of the full expression, so the raw
  // pointer from the cast must not be kept beyond this statement.
  EXPECT_TRUE(dynamic_cast<TBoolConstant*>(TBoolLiteral(true).CreateConstant(doubles).get())->Value());
  EXPECT_EQ(dynamic_cast<TIntConstant&>(*TIntLiteral(-4).CreateConstant(doubles)).Value(), -4);
  EXPECT_NE(dynamic_cast<TNullConstant*>(TNullLiteral().CreateConstant(doubles).get()), nullptr);
}

// Floating constants are equal when their bits are. 0.0 and -0.0 stay apart although == would join
// them, since dividing by them gives different infinities.
TEST(CompConstantsTest, EqualityComparesTypeKindAndBits) {
  EXPECT_FALSE(TDoubleFloatConstant(0.0).Equals(TDoubleFloatConstant(-0.0)));
  EXPECT_TRUE(TDoubleFloatConstant(1.5).Equals(TDoubleFloatConstant(1.5)));
  EXPECT_FALSE(TExtendedFloatConstant(0.0L).Equals(TExtendedFloatConstant(-0.0L)));
  EXPECT_TRUE(TExtendedFloatConstant(1.5L).Equals(TExtendedFloatConstant(1.5L)));
  // 1.5 is exact in both formats, so it is the type alone that makes these two unequal.
  EXPECT_FALSE(TDoubleFloatConstant(1.5).Equals(TExtendedFloatConstant(1.5L)));
  EXPECT_FALSE(TDoubleFloatConstant(1.0).Equals(TIntConstant(1)));
  EXPECT_TRUE(TDoubleComplexConstant(1, 2).Equals(TDoubleComplexConstant(1, 2)));
  EXPECT_FALSE(TDoubleComplexConstant(1, 2).Equals(TDoubleComplexConstant(1, -2)));
  EXPECT_TRUE(TIntConstant(3).Equals(TIntConstant(3)));
  EXPECT_FALSE(TBoolConstant(true).Equals(TBoolConstant(false)));
  EXPECT_TRUE(TNullConstant().Equals(TNullConstant()));
  EXPECT_TRUE(TColorConstant(TFloatColor{1, 0.5f, 0, 1}).Equals(TColorConstant(TFloatColor{1, 0.5f, 0, 1})));
  // Colour channels compare as numbers.
  EXPECT_TRUE(TColorConstant(TFloatColor{0.0f, 0, 0, 0}).Equals(TColorConstant(TFloatColor{-0.0f, 0, 0, 0})));
}

TEST(CompConstantsTest, ArbitraryPrecisionConstantsCompareByValue) {
  TFloatConfiguration huge;
  huge.SetPrecision(40);
  huge.SetFloatType(ftArbitrary);
  auto a = TFloatLiteral("0.1").CreateConstant(huge);
  auto b = FloatConstantFromText(huge, "1E-1");
  // Differs from 0.1 in a digit that a double or extended would round away but forty digits keep.
  auto c = FloatConstantFromText(huge, "0.10000000000000000000000000000000000001");
  ASSERT_NE(dynamic_cast<THugeFloatConstant*>(a.get()), nullptr);
  EXPECT_EQ(static_cast<THugeFloatConstant&>(*a).Value().Digits(), 40);
  EXPECT_TRUE(a->Equals(*b));
  EXPECT_FALSE(a->Equals(*c));
  // Same number, but the default configuration has another float type, so the constants are of
  // different kinds.
  EXPECT_FALSE(a->Equals(*FloatConstantFromText(TFloatConfiguration(), "0.1")));
  auto z = TComplexLiteral("1", "-2").CreateConstant(huge);
  EXPECT_TRUE(z->Equals(*ComplexConstantFromText(huge, "1.0", "-2")));
  EXPECT_FALSE(z->Equals(*ComplexConstantFromText(huge, "1", "2")));
  // Bad text at this level raises an internal error, unlike SetText with its ELiteralError.
  // Callers are expected to pass text that has been validated.
  EXPECT_THROW(FloatConstantFromText(huge, "x"), EInternalCompilerError);
  auto n = NewConstant(tyComplex, huge, 3);
  EXPECT_EQ(static_cast<THugeComplexConstant&>(*n).Value().Real->CompareInteger(3), 0);
}

// ReadValue copies from the value object into the constant and WriteValue goes the other way.
TEST(CompConstantsTest, ConstantsExchangeNumbersWithParameterValues) {
  TFloatValue value;
  value.SetText("2.5");
  TDoubleFloatConstant d(0);
  d.ReadValue(value);
  EXPECT_EQ(d.Value(), 2.5);
  TDoubleFloatConstant(0.1).WriteValue(value);
  // The shortest form comes back, not the long decimal expansion of the nearest double.
  EXPECT_EQ(value.GetText(), "0.1");
  TExtendedFloatConstant e(0);
  value.SetText("1.25");
  e.ReadValue(value);
  EXPECT_EQ(e.Value(), 1.25L);
  THugeFloatConstant h(50);
  value.SetText("-3.75");
  h.ReadValue(value);
  EXPECT_EQ(h.Value().GetExtended(), -3.75L);
  TFloatValue written;
  h.WriteValue(written);
  // A second constant reads back what the first one wrote, which shows that the text or number in
  // between loses nothing.
  THugeFloatConstant h2(50);
  h2.ReadValue(written);
  EXPECT_TRUE(h.Equals(h2));
  TComplexValue complex;
  complex.SetTexts("1.5", "-2");
  TDoubleComplexConstant dc(0, 0);
  dc.ReadValue(complex);
  EXPECT_EQ(dc.Real(), 1.5);
  EXPECT_EQ(dc.Imag(), -2.0);
  TExtendedComplexConstant(0.5L, 4).WriteValue(complex);
  EXPECT_EQ(complex.GetReal(), 0.5L);
  EXPECT_EQ(complex.GetImag(), 4.0L);
}

TEST(CompConstantsTest, NewConstantMakesEachTypesZeroOrNumber) {
  TFloatConfiguration doubles;
  struct Case {
    double number;
    int32_t expected;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. A number beyond the range,
  // such as 1e12, is held at the largest int32.
  for (const Case& c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{2.4, 2}, Case{-7.6, -8}, Case{1e12, INT32_MAX}})
    EXPECT_EQ(dynamic_cast<TIntConstant&>(*NewConstant(tyInt, doubles, c.number)).Value(), c.expected) << c.number;
  auto complex = NewConstant(tyComplex, doubles, 4);
  EXPECT_EQ(dynamic_cast<TDoubleComplexConstant&>(*complex).Real(), 4.0);
  EXPECT_EQ(dynamic_cast<TDoubleComplexConstant&>(*complex).Imag(), 0.0);
  // The number is ignored for a boolean: even 1 gives False.
  EXPECT_FALSE(dynamic_cast<TBoolConstant&>(*NewConstant(tyBool, doubles, 1)).Value());
  // A string has no constant of its own here and yields one of colour type.
  EXPECT_EQ(NewConstant(tyString, doubles, 1)->Type(), tyColor);
  TFloatConfiguration extendeds;
  extendeds.SetFloatType(ftExtended);
  EXPECT_NE(dynamic_cast<TExtendedFloatConstant*>(NewConstant(tyFloat, extendeds, 1).get()), nullptr);
}

}  // namespace
}  // namespace zv
