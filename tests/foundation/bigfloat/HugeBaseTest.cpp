/*
 * Checks a multi-precision float, from its storage and text conversion to its comparison, integer
 * and long double conversions and constants. The magnitude is an array of 32-bit words with the
 * lowest first, and the exponent counts whole words: at exponent 0 the top word is the integer
 * part, at -1 it is the first word of the fraction. Sign, infinity and NaN are kept beside the
 * words. Several tests write words directly to reach bit patterns that are awkward to give as
 * decimal text. Most operations change the object in place, so values are set anew between checks.
 */
#include "foundation/bigfloat/HugeBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace zv {
namespace {

// The precision is fixed by the constructor before the text is read. A malformed text lets
// EHugeError through to the test.
THugeFloatBase Parsed(int32_t digits, const std::string& text) {
  THugeFloatBase value(digits);
  value.Parse(text);
  return value;
}

TEST(HugeBaseTest, DigitsAreClampedAndGiveTheWordCount) {
  // The counts fit the words needed for the digits' bits plus one more: 10 digits take 33.2 bits,
  // hence 2 words and 1 extra, while 9 digits take 29.9 bits and give 1 + 1. Precisions below 2 or
  // above 16384 are clamped.
  struct Case {
    int32_t digits, keptDigits, words;
  } cases[] = {{1, 2, 2}, {2, 2, 2}, {9, 9, 2}, {10, 10, 3}, {20, 20, 4}, {100, 100, 12},
               {300, 300, 33}, {1000, 1000, 105}, {16384, 16384, 1702}, {20000, 16384, 1702}};
  for (const Case& c : cases) {
    THugeFloatBase value(c.digits);
    EXPECT_EQ(value.Digits(), c.keptDigits) << "digits " << c.digits;
    EXPECT_EQ(value.WordCount(), c.words) << "digits " << c.digits;
    // Called with the raw digits, so the function has to clamp 20000 by itself.
    EXPECT_EQ(DigitsToWordCount(c.digits), c.words) << "digits " << c.digits;
    EXPECT_TRUE(value.IsZero());
  }
}

TEST(HugeBaseTest, ToStringFormsAndRounding) {
  struct Case {
    int32_t digits;
    const char* in;
    const char* out;
  } cases[] = {
      {2, "123", "1.2e2"},        {10, "123.45", "123.45"},   {10, "0.001", "0.001"},
      {10, "0.000001", "1e-6"},   {10, "1e10", "1e10"},       {10, "0", "0"},
      {10, "-2.5", "-2.5"},       {20, "1e9", "1000000000"},  {20, "0.00001", "0.00001"},
      {10, "2e-7", "2e-7"},       {10, "1.5e10", "1.5e10"},   {10, "9999999999.6", "1e10"},
      {5, "12345.6", "12346"},     {4, "12345.6", "1.235e4"}, {20, "-0.1", "-0.1"},       {9, "0.3333333333", "0.333333333"},
  };
  for (const Case& c : cases) {
    // Plain notation is used while the integer digits fit the precision, and down to 0.00001.
    // Rounding comes before that choice: 9999999999.6 at 10 digits becomes 10000000000, which has
    // 11 digits and so prints as 1e10.
    EXPECT_EQ(Parsed(c.digits, c.in).ToString(), c.out) << c.in << " at " << c.digits << " digits";
  }
}

TEST(HugeBaseTest, SpecialValuesPrintAsText) {
  THugeFloatBase value(20);
  value.SetSpecial(THugeFloatBase::hsNaN);
  EXPECT_EQ(value.ToString(), "NAN");
  // The sign is separate from the special state, so one infinity turns into the other by
  // SetNegative alone.
  value.SetSpecial(THugeFloatBase::hsInfinite);
  EXPECT_EQ(value.ToString(), "+INF");
  value.SetNegative(true);
  EXPECT_EQ(value.ToString(), "-INF");
}

TEST(HugeBaseTest, ParseReadsSignsPointsAndExponents) {
  // Blanks and tabs before the number are skipped. Blanks after a mantissa are accepted as well,
  // but not after an exponent.
  EXPECT_EQ(Parsed(20, "  -1.5e3").CompareInteger(-1500), 0);
  EXPECT_EQ(Parsed(20, "\t+.5").ToString(), "0.5");
  EXPECT_EQ(Parsed(20, "5.").CompareInteger(5), 0);
  EXPECT_EQ(Parsed(20, "1.5E-3").ToString(), "0.0015");
  // Decimal fractions are cut in binary, so "12" reads as 1.2 * 10, a hair below 12.
  EXPECT_EQ(Parsed(20, "12  ").ToString(), "12");
  // Rounding hides the tiny deficit; an exact comparison with 12 would not.
  EXPECT_EQ(Parsed(20, "12").RoundToInteger().value, 12);
  EXPECT_EQ(Parsed(20, "0.5").ToString(), "0.5");
  EXPECT_EQ(Parsed(20, "100").CompareInteger(100), 0);
  // Exponents out of range give infinity or zero here, not an exception.
  EXPECT_TRUE(Parsed(20, "1e99999").IsInfinite());
  EXPECT_TRUE(Parsed(20, "1e-99999").IsZero());
}

TEST(HugeBaseTest, ParseRefusesMalformedTextAndLeavesZero) {
  const char* texts[] = {"1.2.3", "", "  ", "e5", "1x", ".", "+.", "-.", ".e5", "1e", "1e+", "1e5 ", "1,5",
                         "0x10", "nan", "inf", "+", "1e2.5"};
  for (const char* text : texts) {
    THugeFloatBase value(20);
    // The 7 makes the later check meaningful: the zero must come from the failed parse, not from
    // construction.
    value.SetInteger(7);
    try {
      value.Parse(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EHugeError& error) {
      // The message repeats the text as it was given, blanks included.
      EXPECT_EQ(error.Message(), std::string("'") + text + "' is not a valid floating point value");
    }
    EXPECT_TRUE(value.IsZero()) << text;
  }
}

TEST(HugeBaseTest, CompareOrdersValuesAndMeasuresTheDifference) {
  THugeFloatBase one(20, 1), plusInf(20), minusInf(20), nan(20);
  plusInf.SetSpecial(THugeFloatBase::hsInfinite);
  minusInf.SetSpecial(THugeFloatBase::hsInfinite);
  minusInf.SetNegative(true);
  nan.SetSpecial(THugeFloatBase::hsNaN);
  EXPECT_LT(one.Compare(plusInf), 0);
  EXPECT_GT(one.Compare(minusInf), 0);
  // Infinity is unordered even against itself, so Compare cannot be used to test for it.
  EXPECT_EQ(plusInf.Compare(plusInf), kHugeUnordered);
  // 4096 is the answer when the operands differ in sign or exponent. It cannot be mistaken for a
  // count of words, which ends at 1702.
  EXPECT_EQ(plusInf.Compare(minusInf), 4096);
  EXPECT_EQ(nan.Compare(one), kHugeUnordered);
  EXPECT_EQ(one.Compare(nan), kHugeUnordered);

  // Same exponent: the magnitude counts the words from the first difference to the end.
  THugeFloatBase a(20), b(20);
  a.SetInteger(3);
  b.SetInteger(3);
  b.MutableWords()[0] = 1;  // differs in the last of 4 words
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(b), -1);
  b.SetInteger(4);
  // The difference is already in the top word, so all 4 words count.
  EXPECT_EQ(a.Compare(b), -4);
  a.SetInteger(-3);
  b.SetInteger(-4);
  // Among negative values the larger magnitude is the smaller number, so the sign of the result
  // flips: -3 is above -4.
  EXPECT_EQ(a.Compare(b), 4);
  THugeFloatBase zero(20);
  EXPECT_EQ(zero.Compare(a), 4096);
  EXPECT_EQ(zero.Compare(zero), 0);
  EXPECT_EQ(Parsed(20, "1e20").Compare(Parsed(20, "2")), 4096);
}

TEST(HugeBaseTest, IntegerConversions) {
  struct Case {
    const char* text;
    int32_t round;
    bool roundOverflow;
    int32_t trunc;
    bool truncOverflow;
    int32_t ceil, floor;
  } cases[] = {
      {"2.5", 3, false, 2, false, 3, 2},
      {"-2.5", -3, false, -2, false, -2, -3},
      {"-0.5", -1, false, 0, false, 0, -1},
      {"0.5", 1, false, 0, false, 1, 0},
      {"-0.9", -1, false, 0, false, 0, -1},
      {"0.25", 0, false, 0, false, 1, 0},
      {"7", 7, false, 7, false, 7, 7},
      {"1e20", 0x7FFFFFFF, true, 0x7FFFFFFF, true, 0x7FFFFFFF, 0x7FFFFFFF},
      {"0", 0, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    THugeFloatBase value = Parsed(30, c.text);
    // Rounding takes halves away from zero (2.5 to 3, -2.5 to -3), and truncation goes toward
    // zero.
    THugeIntResult round = value.RoundToInteger(), trunc = value.TruncToInteger();
    EXPECT_EQ(round.value, c.round) << c.text;
    EXPECT_EQ(round.overflow, c.roundOverflow) << c.text;
    EXPECT_EQ(trunc.value, c.trunc) << c.text;
    EXPECT_EQ(trunc.overflow, c.truncOverflow) << c.text;
    // Ceil and floor return a plain integer: they saturate like the others but give no overflow
    // flag.
    EXPECT_EQ(value.CeilToInteger(), c.ceil) << c.text;
    EXPECT_EQ(value.FloorToInteger(), c.floor) << c.text;
  }
  // 2^31 and beyond overflow and saturate by the sign.
  THugeFloatBase big(30);
  // The magnitude is 2^31, which counts as overflow even though INT32_MIN could hold it. The
  // saturated result happens to be the same number.
  big.SetInteger(INT32_MIN);
  EXPECT_EQ(big.RoundToInteger().value, INT32_MIN);
  EXPECT_TRUE(big.RoundToInteger().overflow);
  EXPECT_TRUE(big.TruncToInteger().overflow);
  EXPECT_EQ(big.FloorToInteger(), INT32_MIN);
  big.Abs();
  EXPECT_EQ(big.RoundToInteger().value, 0x7FFFFFFF);
  EXPECT_TRUE(big.RoundToInteger().overflow);
  EXPECT_EQ(big.TruncToInteger().value, 0x7FFFFFFF);
  EXPECT_EQ(big.CeilToInteger(), 0x7FFFFFFF);
  big.SetInteger(0x7FFFFFFF);  // 2^31 - 0.5 rounds to 2^31: overflow
  // With exponent 0 the second word from the top is the first of the fraction, and its highest bit
  // is worth 0.5.
  big.MutableWords()[big.WordCount() - 2] = 0x80000000u;
  EXPECT_TRUE(big.RoundToInteger().overflow);
  // Truncation drops the half and stays at 2^31 - 1, so only rounding overflows.
  EXPECT_EQ(big.TruncToInteger().value, 0x7FFFFFFF);
  EXPECT_FALSE(big.TruncToInteger().overflow);
  EXPECT_EQ(big.CeilToInteger(), 0x7FFFFFFF);
  THugeFloatBase nan(20);
  nan.SetSpecial(THugeFloatBase::hsNaN);
  // NaN gives 0 without an overflow, so the result alone does not tell it from a real zero.
  EXPECT_EQ(nan.RoundToInteger().value, 0);
  EXPECT_FALSE(nan.RoundToInteger().overflow);
  EXPECT_EQ(nan.FloorToInteger(), 0);
}

TEST(HugeBaseTest, FracAndIntSplitTheValue) {
  THugeFloatBase value = Parsed(30, "-3.25");
  value.Frac();
  EXPECT_EQ(value.ToString(), "-0.25");
  // Frac has replaced the value, so it is parsed again before Int.
  value.Parse("-3.25");
  value.Int();
  EXPECT_EQ(value.ToString(), "-3");
  // A fraction below the first fraction word is renormalised.
  value.Parse("5.0000000000009094947017729282379150390625");  // 5 + 2^-40
  value.Frac();
  EXPECT_EQ(value.ToString(), "9.094947017729282379150390625e-13");
  // 2^-40 lies below the 32 bits of the first fraction word, so the top word moves down to the
  // second one.
  EXPECT_LT(value.Exponent(), -1);
  value.Parse("1e40");  // exponent beyond the words: no fraction left
  value.Frac();
  EXPECT_TRUE(value.IsZero());
  value.Parse("0.75");
  value.Int();
  EXPECT_TRUE(value.IsZero());
}

TEST(HugeBaseTest, SmallIntegerOperations) {
  THugeFloatBase value(20, 7);
  value.MulInteger(-3);
  EXPECT_EQ(value.CompareInteger(-21), 0);
  value.DivInteger(-7);
  EXPECT_EQ(value.CompareInteger(3), 0);
  // A nonzero value divided by zero is infinite; infinity times zero and zero divided by zero are
  // NaN.
  value.DivInteger(0);
  EXPECT_TRUE(value.IsInfinite());
  value.MulInteger(0);
  EXPECT_TRUE(value.IsNaN());
  value.SetInteger(-5);
  value.AddInteger(2);  // the magnitude grows; the sign stays
  EXPECT_EQ(value.CompareInteger(-7), 0);
  value.SetInteger(0);
  value.DivInteger(0);
  EXPECT_TRUE(value.IsNaN());
  value.SetInteger(-1);
  // The factor's magnitude 2^31 does not fit a signed 32-bit integer, but it must survive in the
  // unsigned words.
  value.MulInteger(INT32_MIN);
  EXPECT_EQ(value.ToString(), "2147483648");
  // A carry out of the top word raises the exponent.
  value.SetInteger(-1);
  // AddInteger works on the magnitude and keeps the sign, so the value has to be positive for a
  // sum of +2^32.
  value.Abs();
  // The top word now holds 2^32 - 1, and adding 1 carries out of it.
  value.MutableWords()[value.WordCount() - 1] = 0xFFFFFFFF;
  value.AddInteger(1);
  EXPECT_EQ(value.Exponent(), 1);
  EXPECT_EQ(value.ToString(), "4294967296");
}

TEST(HugeBaseTest, ExtendedConversions) {
  const long double samples[] = {1.5L, -3.25e-300L, 3.14159265358979323846L, 1e4000L, -2.0L, 0.1L,
                                 12345678901234567890.0L};
  for (long double sample : samples) {
    // 30 digits give 5 words, enough for the 64-bit mantissa wherever it falls across word
    // borders, so the round trip is exact.
    THugeFloatBase value(30);
    value.SetExtended(sample);
    EXPECT_EQ(value.GetExtended(), sample) << static_cast<double>(sample);
  }
  THugeFloatBase value(30);
  value.SetExtended(-0.0L);
  // A negative zero is zero but keeps its sign.
  EXPECT_TRUE(value.IsZero());
  EXPECT_TRUE(value.IsNegative());
  // A denormal is normalised on the way in; none are produced on the way out.
  value.SetExtended(1e-4940L);
  EXPECT_FALSE(value.IsZero());
  EXPECT_EQ(value.GetExtended(), 0.0L);
  value.SetExtended(std::numeric_limits<long double>::infinity());
  EXPECT_TRUE(value.IsInfinite());
  value.SetExtended(std::numeric_limits<long double>::quiet_NaN());
  EXPECT_TRUE(value.IsNaN());
  EXPECT_TRUE(std::isnan(value.GetExtended()));

  // Out of the extended range: an infinity above, a signed zero below.
  value.Parse("-1e5000");
  EXPECT_EQ(value.GetExtended(), -std::numeric_limits<long double>::infinity());
  value.Parse("-1e-5000");
  long double tiny = value.GetExtended();
  EXPECT_EQ(tiny, 0.0L);
  EXPECT_TRUE(std::signbit(tiny));

  // An unnormal: exponent field set, integer bit clear.
  long double unnormal = 0;
  uint64_t mantissa = 0x4000000000000000ull;
  uint16_t exponent = 0x3FFF;
  std::memcpy(&unnormal, &mantissa, 8);
  std::memcpy(reinterpret_cast<char*>(&unnormal) + 8, &exponent, 2);
  try {
    value.SetExtended(unnormal);
    ADD_FAILURE() << "unnormal accepted";
  } catch (const EHugeError& error) {
    EXPECT_EQ(error.Message(), "Invalid floating point operation");
  }
}

TEST(HugeBaseTest, ConstantsAreCutExpansions) {
  THugeFloatBase value(50);
  value.SetPi();
  EXPECT_EQ(value.ToString(), "3.1415926535897932384626433832795028841971693993751");
  value.SetE();
  // Rounded to 50 digits the expansion ends in 7000, and trailing zeros are not printed. The last
  // constant loses one zero in the same way.
  EXPECT_EQ(value.ToString(), "2.7182818284590452353602874713526624977572470937");
  value.SetLn2();
  // ln 2 is below 1, so its top word is already a fraction word.
  EXPECT_EQ(value.Exponent(), -1);
  EXPECT_EQ(value.ToString(), "0.69314718055994530941723212145817656807550013436026");
  value.SetLog2E();
  EXPECT_EQ(value.ToString(), "1.442695040888963407359924681001892137426645954153");
}

TEST(HugeBaseTest, AssignCutsOrZeroFillsAcrossPrecisions) {
  THugeFloatBase wide(100), narrow(20);
  wide.SetPi();
  // The target keeps its own width. 100 digits have 12 words and 20 have 4, so the lowest 8 are
  // cut and narrow's word 0 is wide's word 8.
  narrow.Assign(wide);
  EXPECT_EQ(narrow.Word(narrow.WordCount() - 1), 3u);
  EXPECT_EQ(narrow.Word(0), wide.Word(wide.WordCount() - narrow.WordCount()));
  // Widening cannot bring the cut words back; they are filled with zeros.
  wide.Assign(narrow);
  EXPECT_EQ(wide.Word(0), 0u);
  EXPECT_EQ(wide.Word(wide.WordCount() - 1), 3u);
  THugeFloatBase copy(wide);
  EXPECT_TRUE(copy.Equals(wide));
  // Changes only the copy, which has words of its own, and the lowest word is enough to make the
  // two unequal.
  copy.MutableWords()[0] = 1;
  EXPECT_FALSE(copy.Equals(wide));
}

TEST(HugeBaseTest, RandomValuesLieInTheUnitInterval) {
  THugeFloatBase value(100);
  for (int i = 0; i < 20; ++i) {
    value.SetRandom();
    // Exponent -1 puts every word into the fraction, which keeps the value below 1.
    EXPECT_EQ(value.Exponent(), -1);
    EXPECT_FALSE(value.IsZero());
    EXPECT_FALSE(value.IsNegative());
    for (int32_t w = 0; w < value.WordCount(); ++w) {
      // Each 16-bit half of a word stays at or below 65534, so a half of all ones does not occur.
      EXPECT_LE(value.Word(w) >> 16, 65534u);
      EXPECT_LE(value.Word(w) & 0xFFFF, 65534u);
    }
  }
}

}  // namespace
}  // namespace zv
