#pragma once
// Binary floating-point numbers of selectable precision (2 to 16384 decimal digits): the
// representation, conversions to and from extended values and decimal text, comparison and
// operations with small integers. Arithmetic between two numbers is in HugeOper, the
// transcendental functions in HugeMath.
//
// A finite value is the sum of words[i] * 2^(32 * (exponent - (N - 1 - i))), least significant word
// first. Values are normalised at word level only: the top word is non-zero (zero is exactly a top
// word of 0), its leading bits may be zero. Operations cut, they do not round, unless noted.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Exception.h"

namespace zv {

class EHugeError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr int32_t kHugeMaxExponent = 4096;
inline constexpr int32_t kHugeMinExponent = -4096;
inline constexpr int32_t kHugeMinDigits = 2;
inline constexpr int32_t kHugeMaxDigits = 16384;
// Compare's answer for values that have no order (a NaN, or two infinities of the same sign).
inline constexpr int32_t kHugeUnordered = INT32_MIN;

// Words of a number of the given precision: trunc(digits / (32 log10 2)) + 2, digits clamped first.
int32_t DigitsToWordCount(int32_t digits);
int32_t ClampHugeDigits(int32_t digits);

// An int32 conversion result with its overflow flag.
struct THugeIntResult {
  int32_t value;
  bool overflow;
};

namespace huge_detail {

// dst[0, n) := src[0, n) for distinct buffers. Small numbers are copied a word at a time: a call of
// memcpy would cost more than the copy, and a wider load than the stores that just wrote the words
// would wait for them to reach the cache.
inline void CopyWords(uint32_t* dst, const uint32_t* src, int32_t n) {
  if (n > 16) {
    std::memcpy(dst, src, sizeof(uint32_t) * static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    __asm__("");  // keeps the loop from becoming a call of memcpy or wider moves
  }
}

// dst[0, n) := 0, a word at a time for small numbers, as CopyWords.
inline void ZeroWords(uint32_t* dst, int32_t n) {
  if (n > 16) {
    std::memset(dst, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    dst[i] = 0;
    __asm__("");  // keeps the loop from becoming a call of memset
  }
}

}  // namespace huge_detail

class THugeFloatBase {
public:
  enum : uint8_t { hsFinite = 0, hsInfinite = 1, hsNaN = 2 };

  explicit THugeFloatBase(int32_t digits);                 // Create
  THugeFloatBase(const THugeFloatBase& other);             // CreateCopy
  THugeFloatBase(int32_t digits, int32_t value);           // CreateInteger
  THugeFloatBase& operator=(const THugeFloatBase&) = delete;
  virtual ~THugeFloatBase();

  void SetZero();
  void SetInteger(int32_t value);
  void Assign(const THugeFloatBase& other);
  void SetRandom();
  bool Equals(const THugeFloatBase& other) const;
  bool IsInfinite() const { return FSpecial == hsInfinite; }
  bool IsNaN() const { return FSpecial == hsNaN; }
  bool IsZero() const { return FSpecial == hsFinite && FWords[FWordCount - 1] == 0; }
  int32_t Sign() const;
  void Abs() { FSign = 0; }
  int32_t Compare(const THugeFloatBase& other) const;
  int32_t CompareInteger(int32_t value) const;

  long double GetExtended() const;
  void SetExtended(long double value);
  std::string ToString() const;
  void Parse(const std::string& text);

  void AddInteger(uint32_t value);
  void MulInteger(int32_t value);
  void DivInteger(int32_t value);

  THugeIntResult RoundToInteger() const;
  THugeIntResult TruncToInteger() const;
  int32_t CeilToInteger() const;
  int32_t FloorToInteger() const;
  void Frac();
  void Int();

  void SetPi();
  void SetE();
  void SetLn2();
  void SetLog2E();

  int32_t Digits() const { return FDigits; }
  int32_t WordCount() const { return FWordCount; }
  int32_t Exponent() const { return FExponent; }
  bool IsNegative() const { return FSign != 0; }
  uint8_t Special() const { return FSpecial; }
  const uint32_t* Words() const { return FWords; }
  uint32_t Word(int32_t i) const { return FWords[i]; }

  // Direct access for callers that build values word by word (tests, the location mapping).
  uint32_t* MutableWords() { return FWords; }
  void SetExponent(int32_t exponent) { FExponent = exponent; }
  void SetNegative(bool negative) { FSign = negative ? 1 : 0; }
  void SetSpecial(uint8_t special) { FSpecial = special; }

  // Word and product buffers allocated by numbers so far in this process; the register stack's
  // routines add none once it has run at its precision.
  static int64_t AllocationCount();
  static void CountAllocation();

  // Makes the number a fresh zero of `count` words (at most what its digits give), all words cleared;
  // reused temporaries and tables at a reduced working size start from here.
  void ResetAsFresh(int32_t count);

protected:
  // Cuts the number to its most significant `count` words in place, or restores it (count =
  // FCapacity); refinement loops work at such reduced sizes.
  void SetWorkingWords(uint32_t* words, int32_t count) {
    FWords = words;
    FWordCount = count;
  }
  void SetPrecision(int32_t digits);
  void MakeInfinite() { FSpecial = hsInfinite; }
  void MakeNaN() { FSpecial = hsNaN; }
  void SetConstant(const uint32_t* table, int32_t exponent);

  int32_t FExponent = 0;
  int32_t FWordCount = 0;
  uint32_t* FWords = nullptr;
  int32_t FDigits = 0;
  uint8_t FSign = 0;
  uint8_t FSpecial = hsFinite;
  // The allocation behind FWords, which a cut moves; FCapacity words from DigitsToWordCount.
  uint32_t* FWordsBase = nullptr;
  int32_t FCapacity = 0;

  friend class THugeFloatOper;
  friend class THugeFloatMath;
  friend class THugeProcessor;
  friend class TWordCut;
};

// Cuts a number to its most significant words for the lifetime of the guard (restored on every
// path, also when an exception passes).
class TWordCut {
public:
  explicit TWordCut(THugeFloatBase& value)
      : FValue(value), FWords(value.FWords), FCount(value.FWordCount) {}
  ~TWordCut() { FValue.SetWorkingWords(FWords, FCount); }
  TWordCut(const TWordCut&) = delete;
  TWordCut& operator=(const TWordCut&) = delete;
  void Cut(int32_t count) { FValue.SetWorkingWords(FWords + (FCount - count), count); }

private:
  THugeFloatBase& FValue;
  uint32_t* FWords;
  int32_t FCount;
};

}  // namespace zv
