#include "foundation/bigfloat/HugeBase.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "foundation/bigfloat/HugeConsts.h"
#include "foundation/bigfloat/HugeRadix.h"

namespace zv {

namespace {

using u128 = unsigned __int128;

constexpr int32_t kSaturatedHigh = 0x7FFFFFFF;
constexpr int32_t kSaturatedLow = INT32_MIN;

int32_t Saturated(bool negative) { return negative ? kSaturatedLow : kSaturatedHigh; }

// A magnitude with its sign as int32, saturated when it does not fit.
THugeIntResult SignedResult(uint64_t magnitude, bool negative) {
  if (magnitude > 0x7FFFFFFFu) return {Saturated(negative), true};
  int32_t v = static_cast<int32_t>(magnitude);
  return {negative ? -v : v, false};
}

struct ExtendedBits {
  uint64_t mantissa;
  uint16_t signExponent;
};

ExtendedBits BitsOf(long double value) {
  ExtendedBits bits{};
  std::memcpy(&bits.mantissa, &value, 8);
  std::memcpy(&bits.signExponent, reinterpret_cast<const char*>(&value) + 8, 2);
  return bits;
}

long double ExtendedOf(uint64_t mantissa, uint16_t signExponent) {
  long double value = 0;
  std::memcpy(&value, &mantissa, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &signExponent, 2);
  return value;
}

// ---- steps of ten, a word at a time

constexpr uint32_t kTens[10] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// w[0, n) := w * m for m <= 10^9; returns the carry out.
uint32_t MultiplyWords(uint32_t* w, int32_t n, uint32_t m) {
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t t = static_cast<uint64_t>(w[i]) * m + carry;
    w[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<uint32_t>(carry);
}

// The carry out of w[0, n) * m, without changing w.
uint32_t CarryOfProduct(const uint32_t* w, int32_t n, uint32_t m) {
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) carry = (static_cast<uint64_t>(w[i]) * m + carry) >> 32;
  return static_cast<uint32_t>(carry);
}

// w[0, n) := floor(w / M), from the top word down; returns the remainder. A constant divisor
// compiles to a multiplication.
template <uint32_t M>
uint32_t DivideWordsBy(uint32_t* w, int32_t n) {
  uint64_t remainder = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint64_t t = (remainder << 32) | w[i];
    w[i] = static_cast<uint32_t>(t / M);
    remainder = t % M;
  }
  return static_cast<uint32_t>(remainder);
}

// w[0, n) := floor(w / 10^k) for 0 <= k <= 9; returns the remainder.
uint32_t DivideByPowerOfTen(uint32_t* w, int32_t n, int32_t k) {
  switch (k) {
    case 1: return DivideWordsBy<10u>(w, n);
    case 2: return DivideWordsBy<100u>(w, n);
    case 3: return DivideWordsBy<1000u>(w, n);
    case 4: return DivideWordsBy<10000u>(w, n);
    case 5: return DivideWordsBy<100000u>(w, n);
    case 6: return DivideWordsBy<1000000u>(w, n);
    case 7: return DivideWordsBy<10000000u>(w, n);
    case 8: return DivideWordsBy<100000000u>(w, n);
    case 9: return DivideWordsBy<1000000000u>(w, n);
    default: return 0;
  }
}

// w := floor(w * 10^k), for w * 10^k below 2^(32 n).
void MultiplyByPowerOfTen(uint32_t* w, int32_t n, int32_t k) {
  for (; k > 9; k -= 9) MultiplyWords(w, n, kTens[9]);
  MultiplyWords(w, n, kTens[k]);
}

// The first of the steps w * 10, w * 100, ... that carries out of the n words (1 to 10, as the top
// word is not 0): from the two top words, and from all of them where those leave it open.
int32_t FirstCarryingStep(const uint32_t* w, int32_t n) {
  const uint64_t top = (static_cast<uint64_t>(w[n - 1]) << 32) | w[n - 2];
  const u128 limit = static_cast<u128>(1) << 64;
  u128 power = 10;
  int32_t k = 1;
  while ((static_cast<u128>(top) + 1) * power <= limit) {
    power *= 10;
    ++k;
  }
  if (static_cast<u128>(top) * power >= limit) return k;
  // The words below the two top ones decide whether step k carries; step k + 1 surely does.
  if (n == 2) return k + 1;
  std::vector<uint32_t> copy(w, w + n);
  if (k > 9) MultiplyWords(copy.data(), n, kTens[9]);
  return CarryOfProduct(copy.data(), n, kTens[k > 9 ? k - 9 : k]) != 0 ? k : k + 1;
}

// Runs up to `count` steps of MulInteger(10) on a finite value, fewer when it becomes infinite or
// zero, or (untilExponentZero) once the exponent reaches 0; returns the steps run. The steps before
// one that carries out of the top word are exact and merge into one product; the carrying step
// shifts the words down a word, dropping the lowest, as MulInteger does.
int64_t MultiplyByTens(THugeFloatBase& v, int64_t count, bool untilExponentZero) {
  const int32_t n = v.WordCount();
  uint32_t* w = v.MutableWords();
  int64_t done = 0;
  while (done < count && v.Special() == THugeFloatBase::hsFinite && !v.IsZero() &&
         !(untilExponentZero && v.Exponent() >= 0)) {
    const int32_t carrying = FirstCarryingStep(w, n);
    if (count - done < carrying) {
      MultiplyByPowerOfTen(w, n, static_cast<int32_t>(count - done));
      return count;
    }
    if (carrying > 9) MultiplyWords(w, n, kTens[9]);
    const uint32_t carry = MultiplyWords(w, n, kTens[carrying > 9 ? carrying - 9 : carrying]);
    std::memmove(w, w + 1, sizeof(uint32_t) * (n - 1));
    w[n - 1] = carry;
    done += carrying;
    v.SetExponent(v.Exponent() + 1);
    if (v.Exponent() > kHugeMaxExponent) v.SetSpecial(THugeFloatBase::hsInfinite);
  }
  return done;
}

// Runs up to `count` steps of DivInteger(10) on a finite value, fewer when it becomes zero, or
// (untilBelowTen) once the exponent is 0 or less and the top word below 10; returns the steps run.
// The steps whose quotient keeps a non-zero top word merge into one division (cuts of divisions
// compose); the step that empties the top word shifts the words up a word, as DivInteger does.
int64_t DivideByTens(THugeFloatBase& v, int64_t count, bool untilBelowTen) {
  const int32_t n = v.WordCount();
  uint32_t* w = v.MutableWords();
  int64_t done = 0;
  while (done < count && v.Special() == THugeFloatBase::hsFinite && !v.IsZero()) {
    const uint32_t top = w[n - 1];
    const bool stopsBelowTen = untilBelowTen && v.Exponent() <= 0;
    if (stopsBelowTen && top < 10) break;
    int32_t keeping = 0;  // steps that keep the top word non-zero
    while (keeping < 9 && top >= kTens[keeping + 1]) ++keeping;
    const int64_t steps = std::min<int64_t>(stopsBelowTen ? keeping : keeping + 1, count - done);
    if (steps <= keeping) {
      DivideByPowerOfTen(w, n, static_cast<int32_t>(steps));
      done += steps;
      continue;
    }
    const int32_t k = keeping + 1;
    done += k;
    if (v.Exponent() == kHugeMinExponent) {
      for (int32_t left = k; left > 0; left -= 9) DivideByPowerOfTen(w, n, std::min(left, 9));
      v.SetZero();
      break;
    }
    // The last step divides floor(w / 10^keeping) by 10, empties the top word, and takes in the next
    // word of its quotient from its remainder.
    uint32_t remainder;
    if (k <= 9) {
      remainder = DivideByPowerOfTen(w, n, k) / kTens[keeping];
    } else {
      DivideByPowerOfTen(w, n, keeping);
      remainder = DivideByPowerOfTen(w, n, 1);
    }
    std::memmove(w + 1, w, sizeof(uint32_t) * (n - 1));
    w[0] = static_cast<uint32_t>((static_cast<uint64_t>(remainder) << 32) / 10);
    v.SetExponent(v.Exponent() - 1);
  }
  return done;
}

std::atomic<int64_t> gAllocations{0};

}  // namespace

int64_t THugeFloatBase::AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }
void THugeFloatBase::CountAllocation() { gAllocations.fetch_add(1, std::memory_order_relaxed); }

int32_t ClampHugeDigits(int32_t digits) { return std::clamp(digits, kHugeMinDigits, kHugeMaxDigits); }

int32_t DigitsToWordCount(int32_t digits) {
  return static_cast<int32_t>(ClampHugeDigits(digits) / 9.63295986125) + 2;
}

THugeFloatBase::THugeFloatBase(int32_t digits) { SetPrecision(digits); }

THugeFloatBase::THugeFloatBase(const THugeFloatBase& other) {
  SetPrecision(other.FDigits);
  // The copy keeps the source's current word count, also while it is cut.
  FWordCount = other.FWordCount;
  FExponent = other.FExponent;
  FSign = other.FSign;
  FSpecial = other.FSpecial;
  std::memcpy(FWords, other.FWords, sizeof(uint32_t) * FWordCount);
}

THugeFloatBase::THugeFloatBase(int32_t digits, int32_t value) {
  SetPrecision(digits);
  SetInteger(value);
}

THugeFloatBase::~THugeFloatBase() { delete[] FWordsBase; }

void THugeFloatBase::SetPrecision(int32_t digits) {
  FDigits = ClampHugeDigits(digits);
  FCapacity = DigitsToWordCount(FDigits);
  FWordsBase = new uint32_t[FCapacity]();
  CountAllocation();
  FWords = FWordsBase;
  FWordCount = FCapacity;
  SetZero();
}

void THugeFloatBase::ResetAsFresh(int32_t count) {
  FWords = FWordsBase;
  FWordCount = count;
  std::memset(FWordsBase, 0, sizeof(uint32_t) * FCapacity);
  FExponent = 0;
  FSign = 0;
  FSpecial = hsFinite;
}

void THugeFloatBase::SetZero() {
  FExponent = 0;
  FSign = 0;
  FSpecial = hsFinite;
  FWords[FWordCount - 1] = 0;
}

void THugeFloatBase::SetInteger(int32_t value) {
  FSpecial = hsFinite;
  FExponent = 0;
  huge_detail::ZeroWords(FWords, FWordCount - 1);
  FWords[FWordCount - 1] = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  FSign = value < 0 ? 1 : 0;
}

void THugeFloatBase::Assign(const THugeFloatBase& other) {
  if (&other == this) return;
  FSign = other.FSign;
  FExponent = other.FExponent;
  FSpecial = other.FSpecial;
  int32_t n = FWordCount, m = other.FWordCount;
  if (m >= n) {
    huge_detail::CopyWords(FWords, other.FWords + (m - n), n);
  } else {
    std::memset(FWords, 0, sizeof(uint32_t) * (n - m));
    std::memcpy(FWords + (n - m), other.FWords, sizeof(uint32_t) * m);
  }
}

void THugeFloatBase::SetRandom() {
  static std::mutex lock;
  static std::minstd_rand generator(0x5EED);
  std::lock_guard<std::mutex> guard(lock);
  std::uniform_int_distribution<uint32_t> half(0, 65534);
  FSpecial = hsFinite;
  FSign = 0;
  FExponent = -1;
  for (int32_t i = 0; i < FWordCount; ++i) {
    uint32_t a = half(generator), b = half(generator);
    FWords[i] = (a << 16) + b;
  }
  if (FWords[FWordCount - 1] == 0) FWords[FWordCount - 1] = 1;
}

bool THugeFloatBase::Equals(const THugeFloatBase& other) const {
  return FWordCount == other.FWordCount && FExponent == other.FExponent && FSpecial == other.FSpecial &&
         FSign == other.FSign && std::memcmp(FWords, other.FWords, sizeof(uint32_t) * FWordCount) == 0;
}

int32_t THugeFloatBase::Sign() const {
  if (FSpecial == hsNaN) return kHugeUnordered;
  if (FSpecial == hsFinite && FWords[FWordCount - 1] == 0) return 0;
  return FSign ? -1 : 1;
}

int32_t THugeFloatBase::Compare(const THugeFloatBase& other) const {
  if (FSpecial == hsNaN || other.FSpecial == hsNaN) return kHugeUnordered;
  if (FSpecial == hsInfinite) {
    if (other.FSpecial == hsInfinite && other.FSign == FSign) return kHugeUnordered;
    return FSign ? -4096 : 4096;
  }
  if (other.FSpecial == hsInfinite) return other.FSign ? 4096 : -4096;
  bool selfZero = IsZero(), otherZero = other.IsZero();
  if (selfZero && otherZero) return 0;
  if (selfZero) return other.FSign ? 4096 : -4096;
  if (otherZero) return FSign ? -4096 : 4096;
  if (FSign != other.FSign) return FSign ? -4096 : 4096;
  int32_t result = 0;
  if (FExponent != other.FExponent) {
    result = FExponent > other.FExponent ? 4096 : -4096;
  } else {
    int32_t m = std::min(FWordCount, other.FWordCount);
    const uint32_t* a = FWords + FWordCount - 1;
    const uint32_t* b = other.FWords + other.FWordCount - 1;
    for (int32_t j = 0; j < m; ++j) {
      if (a[-j] != b[-j]) {
        result = a[-j] > b[-j] ? m - j : -(m - j);
        break;
      }
    }
  }
  return FSign ? -result : result;
}

int32_t THugeFloatBase::CompareInteger(int32_t value) const {
  THugeFloatBase other(FDigits, value);
  return Compare(other);
}

long double THugeFloatBase::GetExtended() const {
  if (FSpecial == hsNaN) return ExtendedOf(~0ull, 0x7FFF);
  uint16_t signBit = FSign ? 0x8000 : 0;
  if (FSpecial == hsInfinite) return ExtendedOf(0x8000000000000000ull, 0x7FFF | signBit);
  int32_t n = FWordCount;
  uint32_t top = FWords[n - 1];
  if (top == 0) return 0.0L;
  int32_t lz = __builtin_clz(top);
  u128 window = (static_cast<u128>(top) << 64) | (static_cast<u128>(FWords[n - 2]) << 32) |
                (n >= 3 ? FWords[n - 3] : 0u);
  uint64_t mantissa = static_cast<uint64_t>(window >> (32 - lz));
  int64_t biased = 32ll * FExponent - lz + 16414;
  if (biased >= 32767) return ExtendedOf(0x8000000000000000ull, 0x7FFF | signBit);
  if (biased < 1) return ExtendedOf(0, signBit);
  return ExtendedOf(mantissa, static_cast<uint16_t>(biased) | signBit);
}

void THugeFloatBase::SetExtended(long double value) {
  ExtendedBits bits = BitsOf(value);
  uint8_t sign = bits.signExponent >> 15;
  int32_t field = bits.signExponent & 0x7FFF;
  uint64_t mantissa = bits.mantissa;
  bool integerBit = (mantissa >> 63) != 0;
  if (field != 0 && !integerBit) throw EHugeError("Invalid floating point operation");
  if (field == 0x7FFF) {
    FSpecial = mantissa == 0x8000000000000000ull ? hsInfinite : hsNaN;
    FSign = sign;
    return;
  }
  if (field == 0 && mantissa == 0) {
    SetZero();
    FSign = sign;
    return;
  }
  int32_t e;
  if (field == 0) {
    e = -16382;
    while (!(mantissa >> 63)) {
      mantissa <<= 1;
      --e;
    }
  } else {
    e = field - 16383;
  }
  int32_t exponent = e >= 0 ? e / 32 : -((-e + 31) / 32);
  int32_t bit = e - 32 * exponent;
  u128 window = static_cast<u128>(mantissa) << (bit + 1);  // top bit at 64 + bit of 96
  int32_t n = FWordCount;
  std::memset(FWords, 0, sizeof(uint32_t) * n);
  FWords[n - 1] = static_cast<uint32_t>(window >> 64);
  FWords[n - 2] = static_cast<uint32_t>(window >> 32);
  if (n >= 3) FWords[n - 3] = static_cast<uint32_t>(window);
  FSpecial = hsFinite;
  FSign = sign;
  FExponent = exponent;
}

std::string THugeFloatBase::ToString() const {
  if (FSpecial == hsNaN) return "NAN";
  if (FSpecial == hsInfinite) return FSign ? "-INF" : "+INF";
  if (IsZero()) return "0";
  THugeFloatBase v(*this);
  v.FSign = 0;
  const int32_t n = v.FWordCount;
  // Scaled to one digit before the point, each step of ten cut as MulInteger and DivInteger cut.
  int64_t d = -MultiplyByTens(v, INT64_MAX, true);
  d += DivideByTens(v, INT64_MAX, true);
  // The integer word is the first digit; the fraction words give the others exactly.
  const int32_t count = FDigits + 1;
  std::string digits = static_cast<char>('0' + v.FWords[n - 1]) + HugeFractionDigits(v.FWords, n - 1, FDigits);
  if (digits[count - 1] >= '5') {
    int32_t i = count - 2;
    for (; i >= 0; --i) {
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
    }
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++d;
    }
  }
  digits.resize(FDigits);
  auto stripZeros = [](std::string& s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  };
  std::string body;
  if (d > 9 || d < -5 || d >= FDigits) {
    body = digits.substr(0, 1) + "." + digits.substr(1);
    stripZeros(body);
    body += "e" + std::to_string(d);
  } else if (d < 0) {
    body = "0." + std::string(-d - 1, '0') + digits;
    stripZeros(body);
  } else {
    body = digits.substr(0, d + 1) + "." + digits.substr(d + 1);
    stripZeros(body);
  }
  return FSign ? "-" + body : body;
}

void THugeFloatBase::Parse(const std::string& text) {
  auto fail = [&]() {
    std::memset(FWords, 0, sizeof(uint32_t) * FWordCount);
    FExponent = 0;
    FSign = 0;
    FSpecial = hsFinite;
    throw EHugeError("'" + text + "' is not a valid floating point value");
  };
  // Clear every word: digits are added below the top word.
  int32_t count = FWordCount;
  uint32_t* words = FWords;
  std::memset(words, 0, sizeof(uint32_t) * count);
  FExponent = 0;
  FSign = 0;
  FSpecial = hsFinite;
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
    negative = text[p] == '-';
    ++p;
  }
  std::string rest = text.substr(p);
  size_t marker = rest.find('e');
  if (marker == std::string::npos) marker = rest.find('E');
  std::string mantissa;
  int64_t power = 0;
  if (marker != std::string::npos) {
    mantissa = rest.substr(0, marker);
    std::string exponentText = rest.substr(marker + 1);
    const char* first = exponentText.data();
    const char* last = first + exponentText.size();
    if (first != last && *first == '+') ++first;
    int32_t x = 0;
    auto [end, ec] = std::from_chars(first, last, x);
    if (first == last || ec != std::errc() || end != last) fail();
    power = x;
  } else {
    size_t end = rest.size();
    while (end > 0 && (rest[end - 1] == ' ' || rest[end - 1] == '\t')) --end;
    mantissa = rest.substr(0, end);
  }
  size_t point = mantissa.find('.');
  int32_t digitCount = 0;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    char c = mantissa[i];
    if (c >= '0' && c <= '9') {
      ++digitCount;
    } else if (c != '.' || i != point) {
      fail();
    }
  }
  if (digitCount == 0) fail();
  int64_t counter = power - 1;
  FSign = negative ? 1 : 0;
  // Reading the digits from the last one backwards, each DivInteger(10) then AddInteger(digit),
  // truncates at every step; the steps between two digits that are not 0 collapse into one exact
  // quotient, so from the first such digit on the value is the digits as d.ddd cut to the grid of
  // the words. The zeros before that digit then divide it further, one step of ten each.
  std::string all;
  all.reserve(static_cast<size_t>(digitCount));
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') continue;
    all += mantissa[i];
    if (point == std::string::npos || i < point) ++counter;
  }
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return;
  const size_t last = all.find_last_not_of('0');
  HugeScaledDecimal(std::string_view(all).substr(first, last - first + 1), FWords, count);
  DivideByTens(*this, static_cast<int64_t>(first), false);
  if (counter > 0)
    MultiplyByTens(*this, counter, false);
  else
    DivideByTens(*this, -counter, false);
}

void THugeFloatBase::AddInteger(uint32_t value) {
  if (FSpecial != hsFinite || value == 0) return;
  int32_t n = FWordCount;
  if (IsZero()) {
    std::memset(FWords, 0, sizeof(uint32_t) * n);
    FExponent = 0;
    FWords[n - 1] = value;
    return;
  }
  if (FExponent < 0) {
    int32_t k = -FExponent;
    if (k >= n) {
      std::memset(FWords, 0, sizeof(uint32_t) * n);
    } else {
      std::memmove(FWords, FWords + k, sizeof(uint32_t) * (n - k));
      std::memset(FWords + (n - k), 0, sizeof(uint32_t) * k);
    }
    FExponent = 0;
    FWords[n - 1] = value;
    return;
  }
  if (FExponent >= n) return;
  uint64_t carry = value;
  for (int32_t i = n - 1 - FExponent; i < n && carry != 0; ++i) {
    uint64_t t = static_cast<uint64_t>(FWords[i]) + carry;
    FWords[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    std::memmove(FWords, FWords + 1, sizeof(uint32_t) * (n - 1));
    FWords[n - 1] = 1;
    if (++FExponent > kHugeMaxExponent) FSpecial = hsInfinite;
  }
}

void THugeFloatBase::MulInteger(int32_t value) {
  uint32_t m = static_cast<uint32_t>(value);
  if (value < 0) {
    FSign ^= 1;
    m = 0u - m;
  }
  if (FSpecial != hsFinite) {
    if (m == 0) FSpecial = hsNaN;
    return;
  }
  if (IsZero()) return;
  if (m == 0) {
    SetZero();
    return;
  }
  int32_t n = FWordCount;
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint64_t t = static_cast<uint64_t>(FWords[i]) * m + carry;
    FWords[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    std::memmove(FWords, FWords + 1, sizeof(uint32_t) * (n - 1));
    FWords[n - 1] = static_cast<uint32_t>(carry);
    if (++FExponent > kHugeMaxExponent) FSpecial = hsInfinite;
  }
}

void THugeFloatBase::DivInteger(int32_t value) {
  uint32_t m = static_cast<uint32_t>(value);
  if (value < 0) {
    FSign ^= 1;
    m = 0u - m;
  }
  if (FSpecial != hsFinite) return;
  if (m == 0) {
    // 0 / 0 has no value; any other finite value over 0 is infinite.
    FSpecial = IsZero() ? hsNaN : hsInfinite;
    return;
  }
  if (IsZero()) return;
  int32_t n = FWordCount;
  uint64_t remainder = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    uint64_t t = (remainder << 32) | FWords[i];
    FWords[i] = static_cast<uint32_t>(t / m);
    remainder = t % m;
  }
  if (FWords[n - 1] == 0) {
    if (FExponent == kHugeMinExponent) {
      SetZero();
      return;
    }
    std::memmove(FWords + 1, FWords, sizeof(uint32_t) * (n - 1));
    FWords[0] = static_cast<uint32_t>((remainder << 32) / m);
    --FExponent;
  }
}

THugeIntResult THugeFloatBase::RoundToInteger() const {
  if (FSpecial == hsNaN) return {0, false};
  bool negative = FSign != 0;
  if (FSpecial == hsInfinite || FExponent > 0) return {Saturated(negative), true};
  if (IsZero() || FExponent < -1) return {0, false};
  int32_t n = FWordCount;
  if (FExponent == -1) return SignedResult(FWords[n - 1] >> 31, negative);
  uint64_t integer = FWords[n - 1];
  if (integer >= 0x80000000u) return {Saturated(negative), true};
  return SignedResult(integer + (FWords[n - 2] >> 31), negative);
}

THugeIntResult THugeFloatBase::TruncToInteger() const {
  if (FSpecial == hsNaN) return {0, false};
  bool negative = FSign != 0;
  if (FSpecial == hsInfinite || FExponent > 0) return {Saturated(negative), true};
  if (IsZero() || FExponent < 0) return {0, false};
  return SignedResult(FWords[FWordCount - 1], negative);
}

namespace {

// The integer part and whether a fraction remains, for Ceil and Floor; false when it overflows.
bool SplitInteger(const THugeFloatBase& v, uint64_t& integer, bool& fraction) {
  if (v.Exponent() > 0) return false;
  int32_t n = v.WordCount();
  if (v.Exponent() < 0) {
    integer = 0;
    fraction = true;
    return true;
  }
  integer = v.Word(n - 1);
  fraction = false;
  for (int32_t i = 0; i < n - 1 && !fraction; ++i) fraction = v.Word(i) != 0;
  return true;
}

}  // namespace

int32_t THugeFloatBase::CeilToInteger() const {
  if (FSpecial == hsNaN) return 0;
  bool negative = FSign != 0;
  if (FSpecial == hsInfinite) return Saturated(negative);
  if (IsZero()) return 0;
  uint64_t integer;
  bool fraction;
  if (!SplitInteger(*this, integer, fraction)) return Saturated(negative);
  if (fraction && !negative) ++integer;
  return SignedResult(integer, negative).value;
}

int32_t THugeFloatBase::FloorToInteger() const {
  if (FSpecial == hsNaN) return 0;
  bool negative = FSign != 0;
  if (FSpecial == hsInfinite) return Saturated(negative);
  if (IsZero()) return 0;
  uint64_t integer;
  bool fraction;
  if (!SplitInteger(*this, integer, fraction)) return Saturated(negative);
  if (fraction && negative) ++integer;
  return SignedResult(integer, negative).value;
}

void THugeFloatBase::Frac() {
  if (FSpecial != hsFinite || IsZero() || FExponent < 0) return;
  int32_t n = FWordCount;
  if (FExponent >= n) {
    SetZero();
    return;
  }
  int32_t shift = FExponent + 1;
  int32_t fractionWords = n - shift;
  int32_t zeros = 0;
  while (zeros < fractionWords && FWords[fractionWords - 1 - zeros] == 0) ++zeros;
  if (zeros == fractionWords) {
    SetZero();
    return;
  }
  shift += zeros;
  std::memmove(FWords + shift, FWords, sizeof(uint32_t) * (n - shift));
  std::memset(FWords, 0, sizeof(uint32_t) * shift);
  FExponent = -1 - zeros;
}

void THugeFloatBase::Int() {
  if (FSpecial != hsFinite || IsZero()) return;
  if (FExponent < 0) {
    SetZero();
    return;
  }
  int32_t fractionWords = FWordCount - 1 - FExponent;
  if (fractionWords > 0) std::memset(FWords, 0, sizeof(uint32_t) * fractionWords);
}

void THugeFloatBase::SetConstant(const uint32_t* table, int32_t exponent) {
  FSpecial = hsFinite;
  FSign = 0;
  FExponent = exponent;
  int32_t n = FWordCount;
  for (int32_t i = 0; i < n; ++i) FWords[n - 1 - i] = table[i];
}

void THugeFloatBase::SetPi() { SetConstant(kHugePiWords, 0); }
void THugeFloatBase::SetE() { SetConstant(kHugeEWords, 0); }
void THugeFloatBase::SetLn2() { SetConstant(kHugeLn2Words, -1); }
void THugeFloatBase::SetLog2E() { SetConstant(kHugeLog2EWords, 0); }

}  // namespace zv
