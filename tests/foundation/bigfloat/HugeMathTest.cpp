/*
 * Checks the elementary functions of THugeFloatMath, mostly by comparing printed text with known
 * decimal results. Special values go through a function both on a plain number and on the top
 * register of a THugeProcessor, and both must print the same text. Other tests use identities such
 * as the period of the sine or 1 / e = exp(-1), and probe very large and very small arguments. The
 * functions overwrite their receiver, so operands are built anew or set again before the next
 * call.
 */
#include "foundation/bigfloat/HugeMath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/bigfloat/HugeFPU.h"

namespace zv {
namespace {

using B = THugeFloatBase;

const char* kPi50 = "3.1415926535897932384626433832795028841971693993751";
// Fifty significant digits, rounded as ToString rounds: the expansion goes on ...99687 55, so the
// last digit printed is 6.
const char* kHalfPi50 = "1.5707963267948966192313216916397514420985846996876";

// Builds an operand from case text: the three special names set the special state directly, other
// text goes to Parse.
THugeFloatMath Value(int32_t digits, const std::string& text) {
  THugeFloatMath value(digits);
  if (text == "+inf" || text == "-inf") {
    value.SetSpecial(B::hsInfinite);
    value.SetNegative(text[0] == '-');
  } else if (text == "nan") {
    value.SetSpecial(B::hsNaN);
  } else {
    value.Parse(text);
  }
  return value;
}

// Special values of the functions, directly and through the register stack.
TEST(HugeMathTest, SpecialValuesFollowIeee) {
  struct Case {
    const char* function;
    const char* argument;
    const char* result;
  } cases[] = {
      {"sqrt", "-inf", "NAN"}, {"sqrt", "-4", "NAN"},   {"sqrt", "+inf", "+INF"},  {"sqrt", "0", "0"},
      {"sin", "+inf", "NAN"},  {"sin", "-inf", "NAN"},  {"sin", "nan", "NAN"},     {"cos", "+inf", "NAN"},
      {"cos", "-inf", "NAN"},  {"cos", "nan", "NAN"},   {"atan", "+inf", kHalfPi50},
      {"atan", "-inf", "-1.5707963267948966192313216916397514420985846996876"},
      {"exp", "-inf", "0"},    {"exp", "+inf", "+INF"}, {"asin", "2", "NAN"},      {"acos", "2", "NAN"},
      {"ln", "0", "-INF"},     {"ln", "-1", "NAN"},     {"ln", "+inf", "+INF"},    {"ln", "-inf", "NAN"},
      {"exp", "0", "1"},       {"cos", "0", "1"},       {"sin", "0", "0"},         {"asin", "1", kHalfPi50},
  };
  for (const Case& c : cases) {
    std::string function = c.function;
    // Takes a plain number as well as a register reference. A name without a branch leaves the
    // value unchanged, so a new function in the table needs a line here too.
    auto apply = [&](auto& v) {
      if (function == "sqrt") v.Sqrt();
      if (function == "sin") v.Sin();
      if (function == "cos") v.Cos();
      if (function == "atan") v.ArcTan();
      if (function == "exp") v.Exp();
      if (function == "ln") v.Ln();
      if (function == "asin") v.ArcSin();
      if (function == "acos") v.ArcCos();
    };
    THugeFloatMath direct = Value(50, c.argument);
    apply(direct);
    EXPECT_EQ(direct.ToString(), c.result) << function << "(" << c.argument << ")";

    THugeProcessor processor(50);
    processor.ClearStack();
    THugeFloatMath argument = Value(50, c.argument);
    processor.PushValue(&argument);
    // Works on the register in place, which is why TopToText sees the result without another push.
    apply(processor.Register(0));
    EXPECT_EQ(processor.TopToText(), c.result) << function << "(" << c.argument << ") on the stack";
  }
  // ArcTan2 with x NaN, and a power through exp(y ln x) at x = 0.
  THugeFloatMath y = Value(50, "1"), x = Value(50, "nan");
  y.ArcTan2(x);
  EXPECT_TRUE(y.IsNaN());
  // Computes 0^2 as exp(2 * ln 0): ln 0 is -INF, doubling keeps it, and exp gives zero. The sign
  // is checked as well, because the minus of the infinity must not survive in the zero.
  THugeFloatMath power = Value(50, "0");
  power.Ln();
  power.MulInteger(2);
  power.Exp();
  EXPECT_TRUE(power.IsZero());
  EXPECT_FALSE(power.IsNegative());
}

TEST(HugeMathTest, KnownValues) {
  THugeFloatMath v = Value(100, "2");
  // The expansion continues ...6415727, so the hundredth digit is rounded up from 2 to 3.
  v.Sqrt();
  EXPECT_EQ(v.ToString(),
            "1.414213562373095048801688724209698078569671875376948073176679737990732478462107038850387534327641573");
  v.SetPi();
  // The stored pi is cut to the precision, yet cosine and sine must give exactly -1 and 0, with no
  // residue in the last words.
  v.Cos();
  EXPECT_EQ(v.CompareInteger(-1), 0);
  // Cos replaced pi by its result, so pi has to be set again.
  v.SetPi();
  v.Sin();
  EXPECT_TRUE(v.IsZero());
}

TEST(HugeMathTest, SineIsOddAndPeriodic) {
  THugeFloatMath a(50), b(50), tenPi(50);
  a.Parse("0.5");
  a.Sin();
  tenPi.SetPi();
  // Ten pi is five full periods, so both sines should agree.
  tenPi.MulInteger(10);
  b.Parse("0.5");
  b.Add(tenPi);
  b.Sin();
  THugeFloatMath difference(a);
  difference.Subtract(b);
  // Exponents count 32-bit words. The shifted argument is about 31.9 with exponent 0, so its
  // lowest word has exponent -(N - 1) for N words; the bound allows a difference starting one word
  // above that. An exact match passes through IsZero.
  EXPECT_TRUE(difference.IsZero() || difference.Exponent() <= -(a.WordCount() - 2))
      << a.ToString() << " vs " << b.ToString();
  THugeFloatMath c(50);
  c.Parse("-0.5");
  c.Sin();
  c.Negate();
  // Oddness must hold exactly, without the tolerance used for the period.
  EXPECT_TRUE(c.Equals(a));
}

TEST(HugeMathTest, ArcTan2Quadrants) {
  // The receiver is y and takes the result. The rows cover the axes, the diagonals and infinite
  // operands: two infinities count as a diagonal, giving pi / 4 or -3 pi / 4, while a finite y
  // over an infinite x gives 0 or pi.
  struct Case {
    const char* y;
    const char* x;
    const char* result;
  } cases[] = {
      {"1", "0", kHalfPi50},
      {"-1", "0", "-1.5707963267948966192313216916397514420985846996876"},
      {"0", "-1", kPi50},
      {"1", "-1", "2.3561944901923449288469825374596271631478770495313"},
      {"-1", "-1", "-2.3561944901923449288469825374596271631478770495313"},
      {"1", "1", "0.78539816339744830961566084581987572104929234984378"},
      {"+inf", "+inf", "0.78539816339744830961566084581987572104929234984378"},
      {"-inf", "-inf", "-2.3561944901923449288469825374596271631478770495313"},
      {"2", "+inf", "0"},
      {"2", "-inf", kPi50},
  };
  for (const Case& c : cases) {
    THugeFloatMath y = Value(50, c.y), x = Value(50, c.x);
    y.ArcTan2(x);
    EXPECT_EQ(y.ToString(), c.result) << "atan2(" << c.y << ", " << c.x << ")";
  }
}

TEST(HugeMathTest, ExpAndLnEdges) {
  THugeFloatMath one = Value(50, "1"), minusOne = Value(50, "-1");
  one.Exp();
  minusOne.Exp();
  one.Reciprocal();
  // Rounding in exp and in the reciprocal must not show: e inverted has to equal exp(-1) exactly.
  EXPECT_TRUE(one.Equals(minusOne));
  THugeFloatMath big = Value(30, "1e10"), small = Value(30, "-1e10");
  // e^(10^10) has more than four billion decimal digits, so the results must settle at infinity
  // and zero instead of wrapping the exponent.
  big.Exp();
  small.Exp();
  EXPECT_TRUE(big.IsInfinite());
  EXPECT_TRUE(small.IsZero());
  // Arguments beyond the extended range: ln(10^20000) = 20000 ln 10.
  THugeFloatMath huge = Value(30, "1e20000");
  huge.Ln();
  EXPECT_EQ(huge.ToString(), "46051.7018598809136803598290937");
  THugeFloatMath tiny = Value(30, "1e-20000");
  tiny.Sqrt();
  EXPECT_EQ(tiny.ToString(), "1e-10000");
}

TEST(HugeMathTest, ScaleByPowerOf2) {
  // The shifts cover single bits, whole words (-32 and 64) and a word plus a bit: 3 * 2^33 =
  // 25769803776. Shifts of 200000 bits either way leave the exponent range and end at infinity or
  // zero.
  struct Case {
    const char* value;
    int32_t k;
    const char* result;
  } cases[] = {{"3", 1, "6"},       {"3", 33, "2.5769803776e10"}, {"3", -1, "1.5"}, {"3", -2, "0.75"},
               {"3", -32, "6.9849193096160888671875e-10"}, {"1", 64, "1.8446744073709551616e19"},
               {"-5", 3, "-40"},    {"1", 200000, "+INF"},    {"1", -200000, "0"}};
  for (const Case& c : cases) {
    THugeFloatMath v = Value(40, c.value);
    v.ScaleByPowerOf2(c.k);
    EXPECT_EQ(v.ToString(), c.result) << c.value << " * 2^" << c.k;
  }
}

}  // namespace
}  // namespace zv
