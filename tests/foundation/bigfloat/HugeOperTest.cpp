/*
 * Checks the arithmetic of THugeFloatOper down to single words. A number is an array of 32-bit
 * words, lowest first, with an exponent counted in words and a sign. Products and squares are
 * compared word for word with a schoolbook multiplication that keeps the full result before
 * cutting it. Other tests cover special values, signs, alignment, mixed precisions and the ends of
 * the exponent range. Division and reciprocals are checked by undoing them, with a small
 * tolerance.
 */
#include "foundation/bigfloat/HugeOper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zv {
namespace {

THugeFloatOper Special(int32_t digits, uint8_t special, bool negative = false) {
  THugeFloatOper value(digits);
  value.SetSpecial(special);
  value.SetNegative(negative);
  return value;
}

// Overwrites the words, exponent and sign but not the special state, so the value must already be
// finite. A zero top word is replaced by 1 to keep the number normalised, since the exponent gives
// the place of the top word.
void Fill(THugeFloatBase& value, std::mt19937& generator, int32_t exponent) {
  uint32_t* words = value.MutableWords();
  for (int32_t i = 0; i < value.WordCount(); ++i) words[i] = generator();
  if (words[value.WordCount() - 1] == 0) words[value.WordCount() - 1] = 1;
  value.SetExponent(exponent);
  value.SetNegative(generator() & 1);
}

// The product as the word layout defines it: the full 2N-word product, its top N words after the
// low N - 1 are cut, one word further up when the top word is a carry.
std::vector<uint32_t> ReferenceProduct(const THugeFloatBase& a, const THugeFloatBase& b, int32_t& carry) {
  // Both operands must have this word count, because the loops index both with it.
  const int32_t n = a.WordCount();
  std::vector<uint32_t> full(2 * n, 0);
  for (int32_t i = 0; i < n; ++i) {
    uint64_t c = 0;
    for (int32_t j = 0; j < n; ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      uint64_t t = static_cast<uint64_t>(a.Word(i)) * b.Word(j) + full[i + j] + c;
      full[i + j] = static_cast<uint32_t>(t);
      c = t >> 32;
    }
    // Row i is the first to reach this word, so the carry is stored, not added.
    full[i + n] = static_cast<uint32_t>(c);
  }
  carry = full[2 * n - 1] != 0 ? 1 : 0;
  // With N = 4 the full product has words 0 to 7. Without a carry words 3 to 6 are kept; with one,
  // words 4 to 7, and the exponent grows by one.
  return std::vector<uint32_t>(full.begin() + n - 1 + carry, full.begin() + 2 * n - 1 + carry);
}

TEST(HugeOperTest, SpecialValuesFollowTheRules) {
  using B = THugeFloatBase;
  THugeFloatOper five(20, 5), zero(20);
  auto inf = Special(20, B::hsInfinite), minusInf = Special(20, B::hsInfinite, true), nan = Special(20, B::hsNaN);

  // The receiver is overwritten by each operation, so it is assigned again before the next rule.
  THugeFloatOper r(inf);
  r.Subtract(five);
  EXPECT_TRUE(r.IsInfinite() && !r.IsNegative()) << "inf - 5";
  r.Assign(inf);
  r.Subtract(inf);
  EXPECT_TRUE(r.IsNaN()) << "inf - inf";
  r.Assign(inf);
  r.Add(minusInf);
  EXPECT_TRUE(r.IsNaN()) << "inf + -inf";
  r.Assign(five);
  r.Subtract(inf);
  EXPECT_TRUE(r.IsInfinite() && r.IsNegative()) << "5 - inf";
  r.Assign(five);
  r.Negate();
  r.Add(inf);
  EXPECT_TRUE(r.IsInfinite() && !r.IsNegative()) << "-5 + inf";
  r.Assign(inf);
  r.Multiply(zero);
  EXPECT_TRUE(r.IsNaN()) << "inf * 0";
  r.Assign(zero);
  r.Multiply(minusInf);
  EXPECT_TRUE(r.IsNaN()) << "0 * -inf";
  r.Assign(five);
  r.Multiply(minusInf);
  EXPECT_TRUE(r.IsInfinite() && r.IsNegative()) << "5 * -inf";
  r.SetInteger(1);
  r.Divide(zero);
  EXPECT_TRUE(r.IsInfinite() && !r.IsNegative()) << "1 / 0";
  r.SetInteger(1);
  r.Divide(inf);
  EXPECT_TRUE(r.IsZero()) << "1 / inf";
  r.Assign(nan);
  r.Add(five);
  EXPECT_TRUE(r.IsNaN()) << "NaN + 5";
  r.Assign(five);
  r.Multiply(nan);
  EXPECT_TRUE(r.IsNaN()) << "5 * NaN";
  r.Assign(zero);
  r.Reciprocal();
  EXPECT_TRUE(r.IsInfinite());
  r.Assign(five);
  // The operand is the receiver itself, so the division must not read it after overwriting it.
  r.ReverseDivide(r);
  EXPECT_EQ(r.CompareInteger(1), 0) << "x / x";
}

TEST(HugeOperTest, SignedAdditionAndSubtraction) {
  // The last three columns are a + b, a - b and b - a. For -5 and 3 these are -2, -8 and 8; the
  // rows also cover full cancellation and zero on either side.
  struct Case {
    int32_t a, b, add, sub, reverse;
  } cases[] = {{5, 3, 8, 2, -2}, {-5, 3, -2, -8, 8}, {5, -3, 2, 8, -8}, {-5, -3, -8, -2, 2},
               {3, 3, 6, 0, 0},  {0, -4, -4, 4, -4}, {-4, 0, -4, -4, 4}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    THugeFloatOper a(20, c.a), b(20, c.b), r(20);
    r.Assign(a);
    r.Add(b);
    EXPECT_EQ(r.CompareInteger(c.add), 0) << c.a << " + " << c.b;
    r.Assign(a);
    r.Subtract(b);
    EXPECT_EQ(r.CompareInteger(c.sub), 0) << c.a << " - " << c.b;
    r.Assign(a);
    r.ReverseSubtract(b);
    EXPECT_EQ(r.CompareInteger(c.reverse), 0) << c.b << " - " << c.a;
  }
}

TEST(HugeOperTest, AlignmentCutsAndRoundsByTheDroppedWord) {
  // N = 2: 1 + (5 + 2^-1) * 2^-32: the dropped word's top bit carries into the kept word.
  THugeFloatOper a(2, 1), b(2);
  b.MutableWords()[1] = 5;
  b.MutableWords()[0] = 0x80000000u;
  b.SetExponent(-1);
  a.Add(b);
  EXPECT_EQ(a.Word(1), 1u);
  EXPECT_EQ(a.Word(0), 6u);
  // An operand two words below has no effect at N = 2.
  THugeFloatOper c(2, 1);
  b.SetExponent(-2);
  c.Add(b);
  EXPECT_EQ(c.Word(0), 0u);
  // Subtraction cuts without rounding and renormalises by whole words.
  THugeFloatOper d(20, 1), e(20, 1);
  // At four words e is 1 + 7 * 2^-96. Subtracting 1 leaves 7 in the lowest word, which moves up
  // three places while the exponent drops from 0 to -3 and zeros fill in below.
  e.MutableWords()[0] = 7;
  e.Subtract(d);
  EXPECT_EQ(e.Exponent(), -3);
  EXPECT_EQ(e.Word(e.WordCount() - 1), 7u);
  EXPECT_EQ(e.Word(0), 0u);
}

TEST(HugeOperTest, MixedPrecisionKeepsTheReceiversPrecision) {
  THugeFloatOper narrow(20), wide(100);
  narrow.Parse("1.5");
  wide.SetPi();
  // The 12-word pi is cut to the four words of the receiver. The sum 4.64159265358979323846...
  // then prints with 20 digits, rounded up at the end.
  narrow.Add(wide);
  EXPECT_EQ(narrow.WordCount(), 4);
  EXPECT_EQ(narrow.ToString(), "4.6415926535897932385");
  wide.Multiply(narrow);
  EXPECT_EQ(wide.WordCount(), 12);
}

TEST(HugeOperTest, ProductsAreTheCutTopWordsOfTheFullProduct) {
  std::mt19937 generator(11);
  for (int32_t digits : {2, 9, 10, 20, 30, 40, 100, 300, 1000, 3000}) {
    for (int round = 0; round < 20; ++round) {
      THugeFloatOper a(digits), b(digits);
      Fill(a, generator, static_cast<int32_t>(generator() % 7) - 3);
      Fill(b, generator, static_cast<int32_t>(generator() % 7) - 3);
      if (round % 4 == 0) a.MutableWords()[a.WordCount() - 1] = 1 + generator() % 3;  // no carry word
      // Zero words at the bottom and in the middle (the shape of integers and of Newton corrections).
      const int32_t n = a.WordCount();
      // With two words n / 3 is 0, so nothing is cleared at the smallest size.
      if (round % 5 == 1) std::fill(a.MutableWords(), a.MutableWords() + n / 3, 0u);
      // Stops short of the top word, which must stay nonzero.
      if (round % 5 == 2) std::fill(b.MutableWords() + n / 4, b.MutableWords() + n - 1, 0u);
      // Ones in all words below the top make carries run through long stretches of the product.
      if (round % 5 == 3) {
        std::fill(a.MutableWords(), a.MutableWords() + n - 1, 0xFFFFFFFFu);
        std::fill(b.MutableWords(), b.MutableWords() + n - 1, 0xFFFFFFFFu);
      }
      int32_t carry = 0;
      std::vector<uint32_t> expected = ReferenceProduct(a, b, carry);
      THugeFloatOper product(a);
      product.Multiply(b);
      // Tops of 1 and 1 keep the sum of the exponents; tops of 2^31 and 2 reach 2^32, which spills
      // into a new top word and adds one.
      EXPECT_EQ(product.Exponent(), a.Exponent() + b.Exponent() + carry) << digits;
      EXPECT_EQ(product.IsNegative(), a.IsNegative() != b.IsNegative());
      EXPECT_EQ(std::vector<uint32_t>(product.Words(), product.Words() + product.WordCount()), expected)
          << "product at " << digits << " digits, round " << round;
      // This replaces carry with that of a * a, so the checks on the product must come before it.
      expected = ReferenceProduct(a, a, carry);
      THugeFloatOper square(a);
      square.Square();
      EXPECT_EQ(square.Exponent(), 2 * a.Exponent() + carry);
      EXPECT_FALSE(square.IsNegative());
      EXPECT_EQ(std::vector<uint32_t>(square.Words(), square.Words() + square.WordCount()), expected)
          << "square at " << digits << " digits, round " << round;
    }
  }
}

// The smallest precision whose numbers have `words` words.
int32_t DigitsForWords(int32_t words) {
  // Starts at the smallest precision allowed and steps up until the word count is reached. If a
  // count were skipped, the result would have more words than asked for.
  int32_t digits = kHugeMinDigits;
  while (DigitsToWordCount(digits) < words) ++digits;
  return digits;
}

// Every word count from 2 to past the size where products and copies leave their unrolled form: random
// words, words of all ones (the longest carries), a lone top word, and a product of a number with itself.
TEST(HugeOperTest, ProductsAtEveryWordCountAreTheCutTopWords) {
  std::mt19937 generator(29);
  for (int32_t words = 2; words <= 20; ++words) {
    const int32_t digits = DigitsForWords(words);
    // The fills below use words as the array length, so a mismatch has to stop the test here.
    ASSERT_EQ(DigitsToWordCount(digits), words);
    for (int round = 0; round < 60; ++round) {
      THugeFloatOper a(digits), b(digits);
      Fill(a, generator, static_cast<int32_t>(generator() % 7) - 3);
      Fill(b, generator, static_cast<int32_t>(generator() % 7) - 3);
      uint32_t* aw = a.MutableWords();
      uint32_t* bw = b.MutableWords();
      // Each shape comes up in ten of the 60 rounds; remainders 0 and 5 keep the random words.
      // Here the ones include the top word.
      if (round % 6 == 1) std::fill(aw, aw + words, 0xFFFFFFFFu);
      if (round % 6 == 2) {
        std::fill(aw, aw + words, 0xFFFFFFFFu);
        std::fill(bw, bw + words, 0xFFFFFFFFu);
      }
      if (round % 6 == 3) std::fill(aw, aw + words - 1, 0u);
      if (round % 6 == 4) aw[words - 1] = 1;  // no carry word
      THugeFloatOper copy(digits);
      copy.Assign(a);
      EXPECT_TRUE(copy.Equals(a)) << "copy of " << words << " words";
      int32_t carry = 0;
      std::vector<uint32_t> expected = ReferenceProduct(a, b, carry);
      THugeFloatOper product(a);
      product.Multiply(b);
      EXPECT_EQ(product.Exponent(), a.Exponent() + b.Exponent() + carry) << words << " words, round " << round;
      EXPECT_EQ(std::vector<uint32_t>(product.Words(), product.Words() + words), expected)
          << "product of " << words << " words, round " << round;
      expected = ReferenceProduct(a, a, carry);
      THugeFloatOper square(a), self(a);
      square.Square();
      // Receiver and operand share their words, so the product must not overwrite words it still
      // has to read. The result has to equal Square.
      self.Multiply(self);
      EXPECT_EQ(square.Exponent(), 2 * a.Exponent() + carry) << words << " words, round " << round;
      EXPECT_EQ(std::vector<uint32_t>(square.Words(), square.Words() + words), expected)
          << "square of " << words << " words, round " << round;
      EXPECT_TRUE(self.Equals(square)) << "self-product of " << words << " words, round " << round;
    }
  }
}

TEST(HugeOperTest, ExponentRangeEdges) {
  THugeFloatOper big(20, 1);
  big.SetExponent(4095);  // 2^131040
  THugeFloatOper square(big);
  // The exponent would become 8190, far beyond the range, and must turn into infinity. Squaring
  // takes its own path and is checked separately.
  square.Multiply(big);
  EXPECT_TRUE(square.IsInfinite());
  big.Square();
  EXPECT_TRUE(big.IsInfinite());
  THugeFloatOper small(20, 1);
  // The top word is 1 at the lowest exponent, so halving would need -4097 and gives zero.
  small.SetExponent(-4096);
  small.Halve();
  EXPECT_TRUE(small.IsZero());
  THugeFloatOper top(20, 1);
  top.SetExponent(4096);
  // The highest bit of the top word is set at exponent 4096, so doubling would need one more word
  // and gives infinity.
  top.MutableWords()[top.WordCount() - 1] = 0x80000000u;
  top.Double();
  EXPECT_TRUE(top.IsInfinite());
}

TEST(HugeOperTest, DoubleAndHalveShiftOneBit) {
  THugeFloatOper value(20, 3);
  value.Halve();
  EXPECT_EQ(value.ToString(), "1.5");
  // 0.75 has no integer part, so it is held as 0xC0000000 with exponent -1. The next halving gives
  // 0x60000000 at the same exponent, and the doublings below cross the word boundary in the other
  // direction.
  value.Halve();
  value.Halve();  // top word 1 becomes 0x80000000 one word down
  EXPECT_EQ(value.Exponent(), -1);
  EXPECT_EQ(value.ToString(), "0.375");
  value.Double();
  value.Double();
  value.Double();
  EXPECT_EQ(value.CompareInteger(3), 0);
}

TEST(HugeOperTest, ReciprocalAndDivisionAgreeWithMultiplication) {
  std::mt19937 generator(3);
  for (int32_t digits : {2, 10, 20, 100, 300, 1000}) {
    for (int round = 0; round < 10; ++round) {
      THugeFloatOper x(digits), y(digits);
      Fill(x, generator, static_cast<int32_t>(generator() % 9) - 4);
      Fill(y, generator, static_cast<int32_t>(generator() % 9) - 4);
      THugeFloatOper q(x);
      q.Divide(y);
      q.Multiply(y);
      // (x / y) * y is x within the last two words.
      int32_t compare = q.Compare(x);
      // Compare returns more than a sign: its size tells how far up the numbers differ, and 2
      // allows for the rounding of the division and the multiplication.
      EXPECT_LE(std::abs(compare), 2) << digits << " digits: " << x.ToString() << " / " << y.ToString();
      THugeFloatOper r2(x);
      r2.Reciprocal();
      r2.Reciprocal();
      // Two reciprocals return to x with the rounding of both steps, under the same bound.
      EXPECT_LE(std::abs(r2.Compare(x)), 2) << digits;
    }
  }
  THugeFloatOper big(20, 3);
  // 1 / (3 * 2^131072) is a third of a unit at exponent -4096, so its top word would need -4097
  // and the result becomes zero.
  big.SetExponent(4096);
  big.Reciprocal();
  EXPECT_TRUE(big.IsZero());
}

}  // namespace
}  // namespace zv
