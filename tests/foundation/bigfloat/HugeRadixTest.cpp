// The decimal text of big floats against the method it replaced: one DivInteger(10) and AddInteger
// per digit read, one multiplication of the fraction by ten per digit printed. Every word, the
// exponent, the sign and every printed character must stay the same, over random values and texts
// of every size and at the boundaries where a cut decides.
#include "foundation/bigfloat/HugeBase.h"
#include "foundation/bigfloat/HugeRadix.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

// ---- the digit-by-digit reference

// fraction := fraction * 10 over its words; returns the carry out, the next digit.
uint32_t TimesTen(std::vector<uint32_t>& fraction) {
  uint64_t carry = 0;
  for (uint32_t& word : fraction) {
    const uint64_t t = static_cast<uint64_t>(word) * 10 + carry;
    word = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<uint32_t>(carry);
}

std::string ReferenceToString(const THugeFloatBase& value) {
  if (value.IsNaN()) return "NAN";
  if (value.IsInfinite()) return value.IsNegative() ? "-INF" : "+INF";
  if (value.IsZero()) return "0";
  THugeFloatBase v(value);
  v.SetNegative(false);
  const int32_t n = v.WordCount();
  int64_t d = 0;
  while (v.Exponent() < 0) {
    v.MulInteger(10);
    --d;
  }
  while (v.Exponent() > 0 || v.Word(n - 1) >= 10) {
    v.DivInteger(10);
    ++d;
  }
  const int32_t count = value.Digits() + 1;
  std::string digits(static_cast<size_t>(count), '0');
  std::vector<uint32_t> fraction(static_cast<size_t>(n), 0);
  for (int32_t i = 1; i < n; ++i) fraction[static_cast<size_t>(i)] = v.Word(i - 1);
  uint32_t integer = v.Word(n - 1);
  for (int32_t r = 0; r < count; ++r) {
    digits[static_cast<size_t>(r)] = static_cast<char>('0' + integer);
    integer = TimesTen(fraction);
    if (integer != 0) fraction[0] = 0;
  }
  if (digits.back() >= '5') {
    int32_t i = count - 2;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] != '9') {
        ++digits[static_cast<size_t>(i)];
        break;
      }
      digits[static_cast<size_t>(i)] = '0';
    }
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++d;
    }
  }
  const int32_t kept = value.Digits();
  digits.resize(static_cast<size_t>(kept));
  auto stripZeros = [](std::string& s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  };
  std::string body;
  if (d > 9 || d < -5 || d >= kept) {
    body = digits.substr(0, 1) + "." + digits.substr(1);
    stripZeros(body);
    body += "e" + std::to_string(d);
  } else if (d < 0) {
    body = "0." + std::string(static_cast<size_t>(-d - 1), '0') + digits;
    stripZeros(body);
  } else {
    body = digits.substr(0, static_cast<size_t>(d + 1)) + "." + digits.substr(static_cast<size_t>(d + 1));
    stripZeros(body);
  }
  return value.IsNegative() ? "-" + body : body;
}

// Valid texts only: an optional sign, digits with at most one point, an optional exponent.
void ReferenceParse(THugeFloatBase& value, const std::string& text) {
  std::memset(value.MutableWords(), 0, sizeof(uint32_t) * value.WordCount());
  value.SetExponent(0);
  value.SetNegative(false);
  value.SetSpecial(THugeFloatBase::hsFinite);
  size_t p = 0;
  bool negative = false;
  if (text[p] == '-' || text[p] == '+') negative = text[p++] == '-';
  std::string mantissa = text.substr(p);
  int64_t power = 0;
  const size_t marker = mantissa.find_first_of("eE");
  if (marker != std::string::npos) {
    const std::string exponent = mantissa.substr(marker + 1);
    int32_t x = 0;
    std::from_chars(exponent.data() + (exponent[0] == '+' ? 1 : 0), exponent.data() + exponent.size(), x);
    power = x;
    mantissa.resize(marker);
  }
  const size_t point = mantissa.find('.');
  int64_t counter = power - 1;
  value.SetNegative(negative);
  for (size_t i = mantissa.size(); i-- > 0;) {
    if (mantissa[i] == '.') continue;
    value.DivInteger(10);
    value.AddInteger(static_cast<uint32_t>(mantissa[i] - '0'));
    if (point == std::string::npos || i < point) ++counter;
  }
  for (; counter > 0 && value.Special() == THugeFloatBase::hsFinite && !value.IsZero(); --counter) value.MulInteger(10);
  for (; counter < 0 && value.Special() == THugeFloatBase::hsFinite && !value.IsZero(); ++counter) value.DivInteger(10);
}

// Where two values differ in any field or any word (also below a zero top word); empty when nowhere.
std::string Difference(const THugeFloatBase& value, const THugeFloatBase& expected) {
  auto fields = [](const THugeFloatBase& v) {
    return "special " + std::to_string(v.Special()) + ", sign " + std::to_string(v.IsNegative()) + ", exponent " +
           std::to_string(v.Exponent());
  };
  if (fields(value) != fields(expected)) return fields(value) + " instead of " + fields(expected);
  for (int32_t i = value.WordCount(); i-- > 0;)
    if (value.Word(i) != expected.Word(i))
      return "word " + std::to_string(i) + " of " + std::to_string(value.WordCount()) + " is " +
             std::to_string(value.Word(i)) + " instead of " + std::to_string(expected.Word(i));
  return {};
}

// The exact decimal expansion of a value with exponent 0: the integer word, a point and the fraction's
// digits until nothing is left of it.
std::string ExactExpansion(const THugeFloatBase& value) {
  const int32_t n = value.WordCount();
  std::string text = std::to_string(value.Word(n - 1)) + ".";
  std::vector<uint32_t> fraction(value.Words(), value.Words() + n - 1);
  for (;;) {
    bool zero = true;
    for (const uint32_t word : fraction) zero = zero && word == 0;
    if (zero) return text;
    text += static_cast<char>('0' + TimesTen(fraction));
  }
}

class TRandomNumbers {
public:
  uint64_t Next() { return FGenerator(); }
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(FGenerator() % static_cast<uint64_t>(high - low + 1));
  }
  bool OneIn(int64_t n) { return Between(1, n) == 1; }
  std::string Digits(int64_t count) {
    std::string text;
    for (int64_t i = 0; i < count; ++i) text += static_cast<char>('0' + Between(0, 9));
    return text;
  }
  // Words of one of several shapes: random, runs of ones or zeros (long carries and borrows), or a
  // single bit (a fraction with a short decimal expansion).
  void FillWords(THugeFloatBase& value) {
    uint32_t* words = value.MutableWords();
    const int32_t n = value.WordCount();
    const int64_t shape = Between(0, 5);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t random = static_cast<uint32_t>(Next());
      words[i] = shape == 1 ? 0xFFFFFFFFu : shape == 2 ? 0 : shape == 3 ? (random & 0x80000001u) : random;
    }
    if (shape == 4) {
      std::fill(words, words + n, 0);
      words[Between(0, n - 1)] = 1u << Between(0, 31);
    }
    if (words[n - 1] == 0) words[n - 1] = static_cast<uint32_t>(Between(1, shape == 5 ? 9 : 0xFFFFFFFF));
  }

private:
  std::mt19937_64 FGenerator{20240611};
};

// Digit counts of the cases: many small ones, fewer up to where products and digit strings split,
// a few beyond, and the largest precision.
std::vector<int32_t> CaseDigits(TRandomNumbers& random) {
  std::vector<int32_t> digits;
  for (int i = 0; i < 2500; ++i) digits.push_back(static_cast<int32_t>(random.Between(2, 40)));
  for (int i = 0; i < 300; ++i) digits.push_back(static_cast<int32_t>(random.Between(41, 700)));
  for (int i = 0; i < 16; ++i) digits.push_back(static_cast<int32_t>(random.Between(701, 4000)));
  digits.push_back(kHugeMaxDigits);
  return digits;
}

TEST(HugeRadixTest, PrintedTextIsTheDigitByDigitText) {
  TRandomNumbers random;
  int32_t index = 0;
  for (const int32_t digits : CaseDigits(random)) {
    THugeFloatBase value(digits);
    random.FillWords(value);
    const bool far = digits <= 40 && random.OneIn(8);
    value.SetExponent(static_cast<int32_t>(far ? random.Between(kHugeMinExponent, kHugeMaxExponent) : random.Between(-3, 3)));
    value.SetNegative(random.OneIn(2));
    ASSERT_EQ(value.ToString(), ReferenceToString(value))
        << "case " << index << " at " << digits << " digits, exponent " << value.Exponent();
    ++index;
  }
}

TEST(HugeRadixTest, ParsedWordsAreTheDigitByDigitWords) {
  TRandomNumbers random;
  int32_t index = 0;
  for (const int32_t digits : CaseDigits(random)) {
    if (digits == kHugeMaxDigits) continue;  // the printed text of such a value is read back below
    std::string text = random.OneIn(3) ? "-" : random.OneIn(2) ? "+" : "";
    if (random.OneIn(4)) text += std::string(static_cast<size_t>(random.Between(1, random.OneIn(10) ? 200 : 5)), '0');
    const int64_t length = random.Between(1, random.OneIn(5) ? 3 * digits + 30 : digits + 5);
    std::string mantissa = random.Digits(length);
    if (random.OneIn(4)) mantissa += std::string(static_cast<size_t>(random.Between(1, 30)), '0');
    if (random.OneIn(2)) mantissa.insert(static_cast<size_t>(random.Between(0, static_cast<int64_t>(mantissa.size()))), ".");
    text += mantissa;
    if (random.OneIn(2)) {
      const bool far = digits <= 40 && random.OneIn(5);
      text += random.OneIn(2) ? "e" : "E";
      text += std::to_string(far ? random.Between(-45000, 45000) : random.Between(-40, 40));
    }
    THugeFloatBase parsed(digits), expected(digits);
    parsed.Parse(text);
    ReferenceParse(expected, text);
    ASSERT_EQ(Difference(parsed, expected), "") << "case " << index << " at " << digits << " digits: " << text.substr(0, 200);
    ++index;
  }
}

TEST(HugeRadixTest, TextsAtTheLimitsOfTheWords) {
  TRandomNumbers random;
  struct Case {
    int32_t digits;
    std::string text;
  };
  std::vector<Case> cases = {
      {20, "0"},
      {20, "-000.000e5"},
      {20, "1e-39457"},  // below the smallest exponent on the way
      {20, "9e39456"},   // beyond the largest
      {20, "0." + std::string(40000, '0') + "1"},
      {20, "1." + std::string(100000, '3')},
      {20, std::string(60000, '9')},
      {3000, std::string(5000, '0') + "1e5000"},
  };
  for (const int32_t digits : {5, 20, 50, 100, 300, 800, 1500}) {
    THugeFloatBase value(digits);
    random.FillWords(value);
    value.MutableWords()[value.WordCount() - 1] = static_cast<uint32_t>(random.Between(1, 9));
    const std::string exact = ExactExpansion(value);
    cases.push_back({digits, exact});
    cases.push_back({digits, exact + "000000000001"});
    // Just below a point of the grid: the text one unit lower in its last digit, then nines.
    std::string below = exact;
    size_t at = below.size() - 1;
    for (; below[at] == '0' || below[at] == '.'; --at)
      if (below[at] == '0') below[at] = '9';
    --below[at];
    cases.push_back({digits, below + std::string(40, '9')});
    cases.push_back({digits, "-0.000" + exact.substr(0, 1) + exact.substr(2) + "e3"});
  }
  int32_t index = 0;
  for (const Case& c : cases) {
    THugeFloatBase parsed(c.digits), expected(c.digits);
    parsed.Parse(c.text);
    ReferenceParse(expected, c.text);
    ASSERT_EQ(Difference(parsed, expected), "") << "case " << index << " at " << c.digits << " digits: "
                                                << c.text.substr(0, 200);
    ASSERT_EQ(parsed.ToString(), ReferenceToString(expected)) << "case " << index;
    ++index;
  }
}

TEST(HugeRadixTest, TextOfTheLargestPrecisionReadsBackAsTheReferenceReadsIt) {
  TRandomNumbers random;
  THugeFloatBase value(kHugeMaxDigits);
  random.FillWords(value);
  value.SetExponent(-2);
  const std::string text = value.ToString();
  THugeFloatBase parsed(kHugeMaxDigits), expected(kHugeMaxDigits);
  parsed.Parse(text);
  ReferenceParse(expected, text);
  EXPECT_EQ(Difference(parsed, expected), "");
}

TEST(HugeRadixTest, FractionDigitsBeyondThePrecisionsOfNumbers) {
  // More digits than any number prints: deeper splits of the digit string.
  TRandomNumbers random;
  std::vector<uint32_t> words(2600);
  for (uint32_t& word : words) word = static_cast<uint32_t>(random.Next());
  const int32_t count = 25000;
  std::string expected;
  std::vector<uint32_t> fraction = words;
  for (int32_t r = 0; r < count; ++r) expected += static_cast<char>('0' + TimesTen(fraction));
  EXPECT_EQ(HugeFractionDigits(words.data(), static_cast<int32_t>(words.size()), count), expected);
}

}  // namespace
}  // namespace zv
