#include "foundation/bigfloat/HugeOper.h"

#include "platform/ProcessorFeatures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace zv {

namespace {

using u128 = unsigned __int128;

// Two mantissa words read as one 64-bit limb, in place.
typedef uint64_t __attribute__((__may_alias__)) Limb;

// The n words as (n + 1) / 2 limbs: the words themselves for an even count at an 8-byte boundary,
// else a copy whose last limb has a zero top half (a cut number may start at an odd word).
inline const Limb* AsLimbs(const uint32_t* words, int32_t n, uint64_t* buffer) {
  if ((n & 1) == 0 && (reinterpret_cast<uintptr_t>(words) & 7) == 0) return reinterpret_cast<const Limb*>(words);
  std::memcpy(buffer, words, sizeof(uint32_t) * n);
  buffer[n >> 1] &= 0xFFFFFFFFull;
  return buffer;
}

// Processors with mulx, adcx and adox run the rows with two independent carry chains.
const bool kHasAdx = HasMulxAdx();

// rp[0, n) += up[0, n) * v + carry for an even n >= 2; returns the carry out.
__attribute__((target("bmi2,adx"))) uint64_t AddMulEvenAdx(uint64_t* rp, const Limb* up, int32_t n, uint64_t v,
                                                           uint64_t carry) {
  uint64_t lo, hi, lo2, hi2, zero;
  int64_t i = -static_cast<int64_t>(n);
  const Limb* uEnd = up + n;
  uint64_t* rEnd = rp + n;
  __asm__ volatile(
      "xor %k[zero], %k[zero]\n\t"  // clears CF and OF
      "1:\n\t"
      "mulx (%[u],%[i],8), %[lo], %[hi]\n\t"
      "mulx 8(%[u],%[i],8), %[lo2], %[hi2]\n\t"
      "adcx %[carry], %[lo]\n\t"
      "adox (%[r],%[i],8), %[lo]\n\t"
      "mov %[lo], (%[r],%[i],8)\n\t"
      "adcx %[hi], %[lo2]\n\t"
      "adox 8(%[r],%[i],8), %[lo2]\n\t"
      "mov %[lo2], 8(%[r],%[i],8)\n\t"
      "mov %[hi2], %[carry]\n\t"
      "lea 2(%[i]), %[i]\n\t"  // leaves the flags alone
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "adcx %[zero], %[carry]\n\t"
      "adox %[zero], %[carry]\n\t"
      : [i] "+c"(i), [lo] "=&r"(lo), [hi] "=&r"(hi), [lo2] "=&r"(lo2), [hi2] "=&r"(hi2),
        [carry] "+&r"(carry), [zero] "=&r"(zero)
      : [u] "r"(uEnd), [r] "r"(rEnd), "d"(v)
      : "cc", "memory");
  return carry;
}

// Shorter rows gain nothing from the second carry chain.
constexpr int32_t kAdxRowLimbs = 8;

// rp[0, n) += up[0, n) * v; returns the carry out (the next limb's value).
inline uint64_t AddMul(uint64_t* rp, const Limb* up, int32_t n, uint64_t v) {
  uint64_t carry = 0;
  if (kHasAdx && n >= kAdxRowLimbs) {
    int32_t start = n & 1;
    if (start) {
      u128 t = static_cast<u128>(up[0]) * v + rp[0];
      rp[0] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    if (n - start >= 2) carry = AddMulEvenAdx(rp + start, up + start, n - start, v, carry);
    return carry;
  }
  for (int32_t i = 0; i < n; ++i) {
    u128 t = static_cast<u128>(up[i]) * v + rp[i] + carry;
    rp[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  return carry;
}

// rp[0, lu + lv) := up[0, lu) * vp[0, lv), schoolbook.
// rp[0, n) := up[0, n) * v; returns the carry out.
inline uint64_t Mul1(uint64_t* rp, const Limb* up, int32_t n, uint64_t v) {
  uint64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    u128 t = static_cast<u128>(up[i]) * v + carry;
    rp[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  return carry;
}

void MulLimbs(uint64_t* rp, const Limb* up, int32_t lu, const Limb* vp, int32_t lv) {
  rp[lu] = Mul1(rp, up, lu, vp[0]);
  for (int32_t j = 1; j < lv; ++j) {
    // A zero row adds nothing (Newton corrections 1 + e are mostly zero words).
    rp[j + lu] = vp[j] == 0 ? 0 : AddMul(rp + j, up, lu, vp[j]);
  }
}

// The columns from `skip` upward of up[0, lu) * vp[0, lv) into rp[skip, lu + lv): the partial
// products of lower columns are left out, so the low part is short by less than
// 2 skip * 2^(64 (skip + 1)). Rows run over up and skip its zero limbs.
void MulLimbsHigh(uint64_t* rp, const Limb* up, int32_t lu, const Limb* vp, int32_t lv, int32_t skip) {
  std::memset(rp + skip, 0, sizeof(uint64_t) * (lu + lv - skip));
  for (int32_t i = 0; i < lu; ++i) {
    int32_t j = i < skip ? skip - i : 0;
    uint64_t a = up[i];
    if (j >= lv || a == 0) continue;  // its top column is still the zero it was cleared to
    rp[i + lv] = AddMul(rp + i + j, vp + j, lv - j, a);
  }
}

// Columns to leave out of a product whose result keeps the bits from `keptBit` up, so that the
// check below still decides with 32 bits to spare; below 2 the short product does not pay.
int32_t SkippedColumns(int32_t keptBit) { return keptBit < 43 + 3 * 64 ? 0 : (keptBit - 43) / 64 - 1; }

// True when the bits [from, to) of the limbs are all ones.
bool AllOnes(const uint64_t* limbs, int32_t from, int32_t to) {
  for (int32_t bit = from; bit < to;) {
    int32_t limb = bit >> 6, offset = bit & 63;
    int32_t count = std::min(64 - offset, to - bit);
    uint64_t mask = count == 64 ? ~0ull : ((1ull << count) - 1) << offset;
    if ((limbs[limb] & mask) != mask) return false;
    bit += count;
  }
  return true;
}

// The product of two N-word mantissas, exact in every word from word N - 1 up (what the cut result
// keeps). Zero limbs at the bottom of either operand are dropped; large products leave out their
// lowest columns when that provably changes none of the kept words, and fall back to the full
// product otherwise.
void MulMantissas(uint64_t* rp, const Limb* up, const Limb* vp, int32_t n) {
  const int32_t L = (n + 1) / 2;
  int32_t zu = 0, zv = 0;
  while (up[zu] == 0) ++zu;
  while (vp[zv] == 0) ++zv;
  const int32_t offset = zu + zv;
  if (offset > 0) std::memset(rp, 0, sizeof(uint64_t) * offset);
  uint64_t* r = rp + offset;
  const Limb* a = up + zu;
  const Limb* b = vp + zv;
  int32_t la = L - zu, lb = L - zv;
  // Rows run over the operand with more zero limbs, which they skip.
  int32_t zerosA = 0, zerosB = 0;
  for (int32_t i = 0; i < la; ++i) zerosA += a[i] == 0;
  for (int32_t i = 0; i < lb; ++i) zerosB += b[i] == 0;
  if (zerosB > zerosA) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  const int32_t keptBit = 32 * (n - 1) - 64 * offset;
  const int32_t skip = SkippedColumns(keptBit);
  if (skip >= 2) {
    MulLimbsHigh(r, a, la, b, lb, skip);
    if (!AllOnes(r, 64 * (skip + 1) + 11, keptBit)) return;
  }
  MulLimbs(r, b, lb, a, la);
}

// rp[0, 2L) := up[0, L)^2: each cross product once, doubled, plus the squares on the diagonal.
void SquareLimbs(uint64_t* rp, const Limb* up, int32_t L) {
  rp[0] = 0;
  rp[2 * L - 1] = 0;
  if (L > 1) {
    rp[L] = Mul1(rp + 1, up + 1, L - 1, up[0]);
    for (int32_t j = 1; j < L - 1; ++j) rp[j + L] = AddMul(rp + 2 * j + 1, up + j + 1, L - j - 1, up[j]);
    // Double the cross-product sum.
    uint64_t out = 0;
    for (int32_t i = 1; i < 2 * L - 1; ++i) {
      uint64_t w = rp[i];
      rp[i] = (w << 1) | out;
      out = w >> 63;
    }
    rp[2 * L - 1] = out;
  } else {
    rp[1] = 0;
  }
  uint64_t carry = 0;
  for (int32_t i = 0; i < L; ++i) {
    u128 sq = static_cast<u128>(up[i]) * up[i];
    u128 lo = static_cast<u128>(rp[2 * i]) + static_cast<uint64_t>(sq) + carry;
    rp[2 * i] = static_cast<uint64_t>(lo);
    u128 hi = static_cast<u128>(rp[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(lo >> 64);
    rp[2 * i + 1] = static_cast<uint64_t>(hi);
    carry = static_cast<uint64_t>(hi >> 64);
  }
}

// The columns from `skip` upward of up[0, L)^2 into rp[skip, 2L): cross products of lower columns
// and their squares are left out (short by less than 2 (skip + 1) * 2^(64 (skip + 1))).
void SquareLimbsHigh(uint64_t* rp, const Limb* up, int32_t L, int32_t skip) {
  std::memset(rp + skip, 0, sizeof(uint64_t) * (2 * L - skip));
  for (int32_t i = 0; i + 1 < L; ++i) {
    int32_t j = std::max(i + 1, skip - i);
    if (j >= L) continue;
    rp[i + L] = AddMul(rp + i + j, up + j, L - j, up[i]);
  }
  uint64_t out = 0;
  for (int32_t i = skip; i < 2 * L; ++i) {
    uint64_t w = rp[i];
    rp[i] = (w << 1) | out;
    out = w >> 63;
  }
  uint64_t carry = 0;
  for (int32_t i = (skip + 1) / 2; i < L; ++i) {
    u128 sq = static_cast<u128>(up[i]) * up[i];
    u128 lo = static_cast<u128>(rp[2 * i]) + static_cast<uint64_t>(sq) + carry;
    rp[2 * i] = static_cast<uint64_t>(lo);
    u128 hi = static_cast<u128>(rp[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(lo >> 64);
    rp[2 * i + 1] = static_cast<uint64_t>(hi);
    carry = static_cast<uint64_t>(hi >> 64);
  }
}

// The square of an N-word mantissa, exact from word N - 1 up, as MulMantissas.
void SquareMantissa(uint64_t* rp, const Limb* up, int32_t n) {
  const int32_t L = (n + 1) / 2;
  int32_t zu = 0;
  while (up[zu] == 0) ++zu;
  if (zu > 0) std::memset(rp, 0, sizeof(uint64_t) * (2 * zu));
  uint64_t* r = rp + 2 * zu;
  const Limb* a = up + zu;
  const int32_t la = L - zu;
  const int32_t keptBit = 32 * (n - 1) - 128 * zu;
  const int32_t skip = SkippedColumns(keptBit);
  if (skip >= 2) {
    SquareLimbsHigh(r, a, la, skip);
    if (!AllOnes(r, 64 * (skip + 1) + 11, keptBit)) return;
  }
  SquareLimbs(r, a, la);
}

// ---- products of small numbers: the full product, with the loops unrolled at the word count

// Numbers of at most this many words multiply in registers, column by column; their products are
// exact in every word, as the general path's are in the words it keeps.
constexpr int32_t kSmallWords = 16;

// A column sum of three limbs: (high, low) and the carries above them.
struct TColumn {
  u128 low = 0;
  uint64_t high = 0;
  void Add(u128 product) {
    low += product;
    high += low < product;
  }
  // The column's lowest limb; the rest moves down a limb.
  uint64_t Take() {
    const uint64_t limb = static_cast<uint64_t>(low);
    low = (low >> 64) | (static_cast<u128>(high) << 64);
    high = 0;
    return limb;
  }
};

// The N words as (N + 1) / 2 limbs, the top half of the last limb zero for an odd N. Whole 8-byte moves,
// so that no load waits on a narrower store.
template <int32_t N>
inline void LoadLimbs(uint64_t* limbs, const uint32_t* words) {
  for (int32_t j = 0; j < N / 2; ++j) std::memcpy(&limbs[j], words + 2 * j, sizeof(uint64_t));
  if (N % 2 != 0) limbs[N / 2] = words[N - 1];
}

// The top N words of the 2N-word product (the cut the word layout defines) into `result`, which may be
// either operand; returns 1 when the top word of the product is not 0, so the result is one word higher.
// `product` has a zero limb above its 2L limbs.
template <int32_t N>
inline int32_t TakeSmallProduct(uint32_t* result, const uint64_t* product) {
  const int32_t carry = (product[N - 1] >> 32) != 0 ? 1 : 0;  // word 2N - 1
  const int32_t first = N - 1 + carry;
  const uint64_t* from = product + first / 2;
  const int32_t shift = 32 * (first % 2);
#pragma GCC unroll 16
  for (int32_t j = 0; j < (N + 1) / 2; ++j) {
    const uint64_t limb = static_cast<uint64_t>(((static_cast<u128>(from[j + 1]) << 64) | from[j]) >> shift);
    if (2 * j + 1 < N) {
      std::memcpy(result + 2 * j, &limb, sizeof(uint64_t));
    } else {
      result[2 * j] = static_cast<uint32_t>(limb);
    }
  }
  return carry;
}

template <int32_t N>
int32_t MultiplySmall(uint32_t* result, const uint32_t* a, const uint32_t* b) {
  constexpr int32_t L = (N + 1) / 2;
  uint64_t u[L], v[L], r[2 * L + 1];
  LoadLimbs<N>(u, a);
  LoadLimbs<N>(v, b);
  TColumn column;
#pragma GCC unroll 16
  for (int32_t k = 0; k < 2 * L - 1; ++k) {
#pragma GCC unroll 16
    for (int32_t i = k < L ? 0 : k - L + 1; i <= (k < L ? k : L - 1); ++i)
      column.Add(static_cast<u128>(u[i]) * v[k - i]);
    r[k] = column.Take();
  }
  r[2 * L - 1] = column.Take();
  r[2 * L] = 0;
  return TakeSmallProduct<N>(result, r);
}

template <int32_t N>
int32_t SquareSmall(uint32_t* result, const uint32_t* a) {
  constexpr int32_t L = (N + 1) / 2;
  uint64_t u[L], r[2 * L + 1];
  LoadLimbs<N>(u, a);
  TColumn column;
#pragma GCC unroll 16
  for (int32_t k = 0; k < 2 * L - 1; ++k) {
    // Each cross product of the column once, doubled, then the square on the diagonal.
    TColumn cross;
#pragma GCC unroll 16
    for (int32_t i = k < L ? 0 : k - L + 1; 2 * i < k; ++i) cross.Add(static_cast<u128>(u[i]) * u[k - i]);
    cross.high = (cross.high << 1) | static_cast<uint64_t>(cross.low >> 127);
    cross.low <<= 1;
    if (k % 2 == 0) cross.Add(static_cast<u128>(u[k / 2]) * u[k / 2]);
    column.Add(cross.low);
    column.high += cross.high;
    r[k] = column.Take();
  }
  r[2 * L - 1] = column.Take();
  r[2 * L] = 0;
  return TakeSmallProduct<N>(result, r);
}

using TSmallMultiply = int32_t (*)(uint32_t*, const uint32_t*, const uint32_t*);
using TSmallSquare = int32_t (*)(uint32_t*, const uint32_t*);

template <int32_t... N>
constexpr std::array<TSmallMultiply, sizeof...(N)> SmallMultiplies(std::integer_sequence<int32_t, N...>) {
  return {&MultiplySmall<N + 1>...};
}
template <int32_t... N>
constexpr std::array<TSmallSquare, sizeof...(N)> SmallSquares(std::integer_sequence<int32_t, N...>) {
  return {&SquareSmall<N + 1>...};
}

// Indexed by the word count less one (a number has at least two words).
constexpr auto kSmallMultiply = SmallMultiplies(std::make_integer_sequence<int32_t, kSmallWords>());
constexpr auto kSmallSquare = SmallSquares(std::make_integer_sequence<int32_t, kSmallWords>());

huge_detail::TNumberCache<THugeFloatOper>& OperCache() {
  thread_local huge_detail::TNumberCache<THugeFloatOper> cache;
  return cache;
}

}  // namespace

int32_t HugeScratchLimbs(int32_t words) { return 4 * ((words + 1) / 2) + 2; }

THugeFloatOper::THugeFloatOper(int32_t digits) : THugeFloatBase(digits) {
  FScratch = new uint64_t[HugeScratchLimbs(FCapacity)]();
  CountAllocation();
}

THugeFloatOper::THugeFloatOper(const THugeFloatBase& other) : THugeFloatBase(other) {
  FScratch = new uint64_t[HugeScratchLimbs(FCapacity)]();
  CountAllocation();
}

THugeFloatOper::THugeFloatOper(int32_t digits, int32_t value) : THugeFloatBase(digits, value) {
  FScratch = new uint64_t[HugeScratchLimbs(FCapacity)]();
  CountAllocation();
}

THugeFloatOper::THugeFloatOper(int32_t digits, uint64_t* sharedScratch)
    : THugeFloatBase(digits), FScratch(sharedScratch), FOwnsScratch(false) {}

THugeFloatOper::~THugeFloatOper() {
  if (FOwnsScratch) delete[] FScratch;
}

THugeFloatOper* THugeFloatOper::TakeCachedNumber() {
  THugeFloatOper* value = OperCache().Take(FDigits);
  value->ResetAsFresh(FWordCount);
  return value;
}

void THugeFloatOper::ReturnCachedNumber(THugeFloatOper* value) { OperCache().Return(value); }

THugeFloatBase* THugeFloatOper::NewIntegerConstant(int32_t value) {
  THugeFloatOper* constant = TakeCachedNumber();
  constant->SetInteger(value);
  return constant;
}

THugeFloatBase* THugeFloatOper::NewOne() { return NewIntegerConstant(1); }
THugeFloatBase* THugeFloatOper::NewTwo() { return NewIntegerConstant(2); }
THugeFloatOper* THugeFloatOper::NewTemp() { return TakeCachedNumber(); }

void THugeFloatOper::ReleaseConstant(THugeFloatBase* value) {
  // Every constant of a plain number is one of the cached numbers.
  ReturnCachedNumber(static_cast<THugeFloatOper*>(value));
}

void THugeFloatOper::ReleaseTemp(THugeFloatOper* value) { ReturnCachedNumber(value); }

// ---- addition and subtraction of magnitudes -------------------------------------------------

void THugeFloatOper::AddMagnitude(const THugeFloatBase& other) {
  if (FSpecial != hsFinite) {
    if (other.FSpecial == hsNaN) FSpecial = hsNaN;
    return;
  }
  if (other.FSpecial != hsFinite) {
    FSpecial = other.FSpecial;
    return;
  }
  if (other.IsZero()) return;
  const int32_t n = FWordCount;
  uint32_t* r = FWords;
  const uint32_t* b = other.FWords;
  if (IsZero()) {
    std::memcpy(r, b, sizeof(uint32_t) * n);
    FExponent = other.FExponent;
    return;
  }
  uint64_t carry;
  if (FExponent >= other.FExponent) {
    int32_t k = FExponent - other.FExponent;
    if (k >= n) return;
    carry = k > 0 ? b[k - 1] >> 31 : 0;  // rounding carry from the highest dropped word
    int32_t m = n - k;
    int32_t i = 0;
    for (; i < m; ++i) {
      uint64_t t = static_cast<uint64_t>(r[i]) + b[i + k] + carry;
      r[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    for (; i < n && carry; ++i) {
      uint64_t t = static_cast<uint64_t>(r[i]) + carry;
      r[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  } else {
    int32_t k = other.FExponent - FExponent;
    FExponent = other.FExponent;
    if (k >= n) {
      std::memcpy(r, b, sizeof(uint32_t) * n);
      return;
    }
    carry = k > 0 ? r[k - 1] >> 31 : 0;
    int32_t m = n - k;
    int32_t i = 0;
    for (; i < m; ++i) {
      uint64_t t = static_cast<uint64_t>(b[i]) + r[i + k] + carry;
      r[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    for (; i < n; ++i) {
      uint64_t t = static_cast<uint64_t>(b[i]) + carry;
      r[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  if (carry) {
    std::memmove(r, r + 1, sizeof(uint32_t) * (n - 1));
    r[n - 1] = 1;
    if (++FExponent > kHugeMaxExponent) FSpecial = hsInfinite;
  }
}

void THugeFloatOper::SubtractMagnitude(const THugeFloatBase& other) {
  if (FSpecial == hsFinite && other.FSpecial != hsFinite) {
    FSpecial = other.FSpecial;
    FSign = 1;
    return;
  }
  if (FSpecial != hsFinite) {
    if (other.FSpecial != hsFinite) FSpecial = hsNaN;
    return;
  }
  if (other.IsZero()) return;
  const int32_t n = FWordCount;
  uint32_t* r = FWords;
  const uint32_t* b = other.FWords;
  if (IsZero()) {
    std::memcpy(r, b, sizeof(uint32_t) * n);
    FExponent = other.FExponent;
    FSign = 1;
    return;
  }
  bool selfLarger;
  if (FExponent != other.FExponent) {
    selfLarger = FExponent > other.FExponent;
  } else {
    int32_t i = n - 1;
    while (i >= 0 && r[i] == b[i]) --i;
    if (i < 0) {
      SetZero();
      return;
    }
    selfLarger = r[i] > b[i];
  }
  int64_t borrow = 0;
  if (selfLarger) {
    int32_t k = FExponent - other.FExponent;
    FSign = 0;
    if (k >= n) return;
    int32_t m = n - k;
    int32_t i = 0;
    for (; i < m; ++i) {
      int64_t t = static_cast<int64_t>(r[i]) - b[i + k] + borrow;
      r[i] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
    for (; i < n && borrow; ++i) {
      int64_t t = static_cast<int64_t>(r[i]) + borrow;
      r[i] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
  } else {
    int32_t k = other.FExponent - FExponent;
    FSign = 1;
    FExponent = other.FExponent;
    if (k >= n) {
      std::memcpy(r, b, sizeof(uint32_t) * n);
      return;
    }
    int32_t m = n - k;
    int32_t i = 0;
    for (; i < m; ++i) {
      int64_t t = static_cast<int64_t>(b[i]) - r[i + k] + borrow;
      r[i] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
    for (; i < n; ++i) {
      int64_t t = static_cast<int64_t>(b[i]) + borrow;
      r[i] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
  }
  int32_t zeros = 0;
  while (zeros < n && r[n - 1 - zeros] == 0) ++zeros;
  if (zeros == n) {
    SetZero();
    return;
  }
  if (zeros > 0) {
    if (FExponent - zeros < kHugeMinExponent) {
      SetZero();
      return;
    }
    std::memmove(r + zeros, r, sizeof(uint32_t) * (n - zeros));
    std::memset(r, 0, sizeof(uint32_t) * zeros);
    FExponent -= zeros;
  }
}

const THugeFloatBase& THugeFloatOper::AlignedCopy(const THugeFloatBase& other,
                                                  std::unique_ptr<THugeFloatBase>& copy) const {
  copy = std::make_unique<THugeFloatBase>(FDigits);
  copy->ResetAsFresh(FWordCount);
  copy->Assign(other);
  return *copy;
}

void THugeFloatOper::Add(const THugeFloatBase& other) {
  std::unique_ptr<THugeFloatBase> copy;
  const THugeFloatBase& b = Aligned(other, copy);
  if (FSign == b.FSign) {
    AddMagnitude(b);
  } else {
    uint8_t sign = FSign;
    FSign = 0;
    SubtractMagnitude(b);
    FSign ^= sign;
  }
}

void THugeFloatOper::Subtract(const THugeFloatBase& other) {
  std::unique_ptr<THugeFloatBase> copy;
  const THugeFloatBase& b = Aligned(other, copy);
  if (FSign != b.FSign) {
    AddMagnitude(b);
  } else {
    uint8_t sign = FSign;
    FSign = 0;
    SubtractMagnitude(b);
    FSign ^= sign;
  }
}

void THugeFloatOper::ReverseSubtract(const THugeFloatBase& other) {
  FSign ^= 1;
  Add(other);
}

// ---- multiplication ---------------------------------------------------------------------------

void THugeFloatOper::TakeProduct(int32_t exponent) {
  const int32_t n = FWordCount;
  const char* product = reinterpret_cast<const char*>(FScratch);
  uint32_t carryWord;
  std::memcpy(&carryWord, product + sizeof(uint32_t) * (2 * n - 1), sizeof(uint32_t));
  if (carryWord != 0) {
    std::memcpy(FWords, product + sizeof(uint32_t) * n, sizeof(uint32_t) * n);
    ++exponent;
  } else {
    std::memcpy(FWords, product + sizeof(uint32_t) * (n - 1), sizeof(uint32_t) * n);
  }
  SetProductExponent(exponent);
}

void THugeFloatOper::SetProductExponent(int32_t exponent) {
  if (exponent > kHugeMaxExponent) {
    FSpecial = hsInfinite;
    return;
  }
  FExponent = exponent;
}

void THugeFloatOper::Multiply(const THugeFloatBase& otherValue) {
  std::unique_ptr<THugeFloatBase> copy;
  const THugeFloatBase& other = Aligned(otherValue, copy);
  FSign ^= other.FSign;
  if (FSpecial == hsNaN || other.FSpecial == hsNaN) {
    FSpecial = hsNaN;
    return;
  }
  if (FSpecial == hsInfinite || other.FSpecial == hsInfinite) {
    bool zero = (FSpecial == hsFinite && IsZero()) || (other.FSpecial == hsFinite && other.IsZero());
    FSpecial = zero ? hsNaN : hsInfinite;
    return;
  }
  if (IsZero()) return;
  if (other.IsZero()) {
    MakeZeroKeepSign();
    return;
  }
  int32_t exponent = FExponent + other.FExponent;
  if (exponent > kHugeMaxExponent) {
    FSpecial = hsInfinite;
    return;
  }
  if (exponent < kHugeMinExponent) {
    MakeZeroKeepSign();
    return;
  }
  const int32_t n = FWordCount;
  if (n <= kSmallWords) {
    const int32_t carry = &other == this ? kSmallSquare[n - 1](FWords, FWords)
                                         : kSmallMultiply[n - 1](FWords, FWords, other.FWords);
    SetProductExponent(exponent + carry);
    return;
  }
  const int32_t limbs = (FCapacity + 1) / 2;
  const Limb* u = AsLimbs(FWords, n, FScratch + 2 * limbs);
  if (&other == this) {
    SquareMantissa(FScratch, u, n);
  } else {
    const Limb* v = AsLimbs(other.FWords, n, FScratch + 3 * limbs);
    MulMantissas(FScratch, u, v, n);
  }
  TakeProduct(exponent);
}

void THugeFloatOper::Square() {
  FSign = 0;
  if (FSpecial != hsFinite || IsZero()) return;
  int32_t exponent = 2 * FExponent;
  if (exponent > kHugeMaxExponent) {
    FSpecial = hsInfinite;
    return;
  }
  if (exponent < kHugeMinExponent - 1) {
    SetZero();
    return;
  }
  const int32_t n = FWordCount;
  if (n <= kSmallWords) {
    SetProductExponent(exponent + kSmallSquare[n - 1](FWords, FWords));
    return;
  }
  const Limb* u = AsLimbs(FWords, n, FScratch + 2 * ((FCapacity + 1) / 2));
  SquareMantissa(FScratch, u, n);
  TakeProduct(exponent);
}

// ---- reciprocal and division -------------------------------------------------------------------

void THugeFloatOper::Reciprocal() {
  if (FSpecial == hsNaN) return;
  if (FSpecial == hsInfinite) {
    MakeZeroKeepSign();
    return;
  }
  if (IsZero()) {
    FSpecial = hsInfinite;
    FSign = 0;
    return;
  }
  // The refinement runs on the value scaled to exponent 0; word alignment makes every intermediate
  // the same words as unscaled, and the seed stays inside the extended range.
  const int32_t scale = FExponent;
  FExponent = 0;
  THugeHold<THugeFloatBase> one(*this, NewOne(), &THugeFloatOper::ReleaseConstant);
  THugeHold<THugeFloatBase> two(*this, NewTwo(), &THugeFloatOper::ReleaseConstant);
  THugeHold<THugeFloatOper> y(*this, NewTemp(), &THugeFloatOper::ReleaseTemp);
  THugeHold<THugeFloatOper> t(*this, NewTemp(), &THugeFloatOper::ReleaseTemp);
  y->SetExtended(1.0L / GetExtended());
  const int32_t n = FWordCount;
  bool exact = false;
  {
    TWordCut cutX(*this), cutY(*y), cutT(*t), cutTwo(*two);
    int32_t c = std::min(4, n);
    for (int32_t round = 0; round < 31; ++round) {
      cutX.Cut(c);
      cutY.Cut(c);
      cutT.Cut(c);
      cutTwo.Cut(c);
      t->Assign(*y);
      y->Multiply(*this);
      if (c == n && y->Compare(*one) == 0) {
        exact = true;
        break;
      }
      y->ReverseSubtract(*two);
      y->Multiply(*t);
      c = std::min(2 * c, n);
    }
  }
  Assign(exact ? *t : *y);
  if (FSpecial == hsFinite && !IsZero()) {
    int32_t exponent = FExponent - scale;
    if (exponent > kHugeMaxExponent) {
      FSpecial = hsInfinite;
    } else if (exponent < kHugeMinExponent) {
      MakeZeroKeepSign();
    } else {
      FExponent = exponent;
    }
  }
}

void THugeFloatOper::Divide(const THugeFloatBase& other) {
  THugeHold<THugeFloatOper> t(*this, NewTemp(), &THugeFloatOper::ReleaseTemp);
  t->Assign(other);
  t->Reciprocal();
  Multiply(*t);
}

void THugeFloatOper::ReverseDivide(const THugeFloatBase& other) {
  if (&other == this) {
    // x / x: 1, except where x has no such quotient (0, infinities, NaN).
    if (FSpecial != hsFinite || IsZero()) {
      FSpecial = hsNaN;
      return;
    }
    SetInteger(1);
    return;
  }
  Reciprocal();
  Multiply(other);
}

// ---- one-bit shifts ----------------------------------------------------------------------------

void THugeFloatOper::Double() {
  if (FSpecial != hsFinite || IsZero()) return;
  const int32_t n = FWordCount;
  uint32_t* w = FWords;
  uint32_t out = w[n - 1] >> 31;
  for (int32_t i = n - 1; i > 0; --i) w[i] = (w[i] << 1) | (w[i - 1] >> 31);
  w[0] <<= 1;
  if (out) {
    std::memmove(w, w + 1, sizeof(uint32_t) * (n - 1));
    w[n - 1] = 1;
    if (++FExponent > kHugeMaxExponent) FSpecial = hsInfinite;
  }
}

void THugeFloatOper::Halve() {
  if (FSpecial != hsFinite || IsZero()) return;
  const int32_t n = FWordCount;
  uint32_t* w = FWords;
  if (w[n - 1] != 1) {
    for (int32_t i = 0; i < n - 1; ++i) w[i] = (w[i] >> 1) | (w[i + 1] << 31);
    w[n - 1] >>= 1;
    return;
  }
  if (FExponent - 1 < kHugeMinExponent) {
    SetZero();
    return;
  }
  for (int32_t i = n - 1; i > 0; --i) w[i] = (w[i] << 31) | (w[i - 1] >> 1);
  w[0] <<= 31;
  --FExponent;
}

}  // namespace zv
