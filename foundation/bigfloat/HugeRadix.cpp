#include "foundation/bigfloat/HugeRadix.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <immintrin.h>

namespace zv {

namespace {

using u128 = unsigned __int128;

// The limbs of the numbers of one conversion come from blocks that each thread keeps for the next
// ones: a conversion at 16,000 digits makes and frees thousands of them, and handed back to the heap
// they let it shrink and grow again, a page fault for every page, many times per conversion.
class TLimbBlocks {
public:
  // Blocks of 2^4 to 2^15 limbs, at most eight of a size: at most 4 MiB kept by a thread.
  static constexpr int kClasses = 12;
  static constexpr int kKept = 8;
  static uint64_t* Take(size_t limbs) {
    const int k = ClassOf(limbs);
    if (k >= kClasses) return static_cast<uint64_t*>(::operator new(limbs * sizeof(uint64_t)));
    TState& state = State();
    if (!state.Gone && state.Count[k] > 0) return state.Blocks[k][--state.Count[k]];
    return static_cast<uint64_t*>(::operator new(sizeof(uint64_t) << (k + 4)));
  }
  static void Give(uint64_t* block, size_t limbs) {
    const int k = ClassOf(limbs);
    TState& state = State();
    if (k < kClasses && !state.Gone && state.Count[k] < kKept) {
      state.Blocks[k][state.Count[k]++] = block;
      return;
    }
    ::operator delete(block);
  }

private:
  // Plain data, so that it outlives every other object of the thread; the keeper frees the blocks
  // when the thread ends, and later blocks go straight back to the heap.
  struct TState {
    uint64_t* Blocks[kClasses][kKept];
    int Count[kClasses];
    bool Gone;
  };
  struct TKeeper {
    ~TKeeper() {
      TState& state = Plain();
      for (int k = 0; k < kClasses; ++k)
        while (state.Count[k] > 0) ::operator delete(state.Blocks[k][--state.Count[k]]);
      state.Gone = true;
    }
  };
  static TState& Plain() {
    thread_local TState state{};
    return state;
  }
  static TState& State() {
    thread_local TKeeper keeper;
    (void)keeper;
    return Plain();
  }
  static int ClassOf(size_t limbs) {
    return limbs <= 16 ? 0 : 64 - __builtin_clzll(static_cast<unsigned long long>(limbs - 1)) - 4;
  }
};

template <typename T>
struct TLimbAllocator {
  using value_type = T;
  TLimbAllocator() = default;
  template <typename U>
  TLimbAllocator(const TLimbAllocator<U>&) {}
  T* allocate(size_t n) { return TLimbBlocks::Take(n); }
  void deallocate(T* block, size_t n) { TLimbBlocks::Give(block, n); }
  bool operator==(const TLimbAllocator&) const = default;
};

// A natural number as 64-bit limbs, least significant first, without zero limbs at the top (zero is
// the empty vector).
using TNatural = std::vector<uint64_t, TLimbAllocator<uint64_t>>;

constexpr int32_t kGroupDigits = 19;  // 10^19 is the largest power of ten in one limb
constexpr uint64_t kSmallPowers[20] = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,
    100000ull,      1000000ull,      10000000ull,      100000000ull,      1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};
constexpr double kLog2Of10 = 3.32192809488736234787;
constexpr double kLog10Of2 = 0.30102999566398119521;

// Below these sizes the plain methods beat splitting.
constexpr size_t kKaratsubaLimbs = 32;
constexpr int64_t kDirectDigits = 600;       // digits of a fraction made by plain multiplication by 10^19
constexpr size_t kHornerDigits = 19 * 24;    // digits read by plain multiplication by 10^19
// Bits kept beyond a cell of decimal digits when a fraction is cut: the cuts along one path of the
// digit tree move a value by less than 2^-58 of its cell.
constexpr int64_t kGuardBits = 64;

void Trim(TNatural& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

int64_t BitLength(const TNatural& a) {
  return a.empty() ? 0 : 64 * static_cast<int64_t>(a.size() - 1) + (64 - __builtin_clzll(a.back()));
}

int Compare(const TNatural& a, const TNatural& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// r[0, n) += a[0, m) for m <= n, the carry running on up to r[n - 1]; returns the carry out.
uint64_t AddInto(uint64_t* r, size_t n, const uint64_t* a, size_t m) {
  unsigned char carry = 0;
  size_t i = 0;
  for (; i < m; ++i) {
    unsigned long long sum;
    carry = _addcarry_u64(carry, r[i], a[i], &sum);
    r[i] = sum;
  }
  for (; carry != 0 && i < n; ++i) carry = ++r[i] == 0;
  return carry;
}

// r[0, n) -= a[0, m) for m <= n; returns the borrow out.
uint64_t SubtractInto(uint64_t* r, size_t n, const uint64_t* a, size_t m) {
  unsigned char borrow = 0;
  size_t i = 0;
  for (; i < m; ++i) {
    unsigned long long difference;
    borrow = _subborrow_u64(borrow, r[i], a[i], &difference);
    r[i] = difference;
  }
  for (; borrow != 0 && i < n; ++i) borrow = r[i]-- == 0;
  return borrow;
}

void AddTo(TNatural& a, const TNatural& b) {
  if (a.size() < b.size()) a.resize(b.size(), 0);
  a.push_back(0);
  AddInto(a.data(), a.size(), b.data(), b.size());
  Trim(a);
}

// a -= b for a >= b.
void SubtractFrom(TNatural& a, const TNatural& b) {
  [[maybe_unused]] const uint64_t borrow = SubtractInto(a.data(), a.size(), b.data(), b.size());
  assert(borrow == 0);
  Trim(a);
}

void Increment(TNatural& a) {
  for (uint64_t& limb : a)
    if (++limb != 0) return;
  a.push_back(1);
}

// For a > 0.
void Decrement(TNatural& a) {
  for (uint64_t& limb : a)
    if (limb-- != 0) break;
  Trim(a);
}

TNatural PowerOfTwo(int64_t bits) {
  TNatural a(static_cast<size_t>(bits / 64) + 1, 0);
  a.back() = 1ull << (bits % 64);
  return a;
}

TNatural ShiftLeft(const TNatural& a, int64_t bits) {
  if (a.empty()) return {};
  const size_t limbs = static_cast<size_t>(bits / 64);
  const int shift = static_cast<int>(bits % 64);
  TNatural r(a.size() + limbs + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    r[i + limbs] |= a[i] << shift;
    if (shift != 0) r[i + limbs + 1] = a[i] >> (64 - shift);
  }
  Trim(r);
  return r;
}

TNatural ShiftRight(const TNatural& a, int64_t bits) {
  const size_t limbs = static_cast<size_t>(bits / 64);
  if (limbs >= a.size()) return {};
  const int shift = static_cast<int>(bits % 64);
  TNatural r(a.size() - limbs);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = a[i + limbs] >> shift;
    if (shift != 0 && i + limbs + 1 < a.size()) r[i] |= a[i + limbs + 1] << (64 - shift);
  }
  Trim(r);
  return r;
}

// a mod 2^bits, in place.
void KeepLowBits(TNatural& a, int64_t bits) {
  const size_t limbs = static_cast<size_t>(bits / 64);
  const int shift = static_cast<int>(bits % 64);
  if (a.size() > limbs) {
    a.resize(limbs + (shift != 0 ? 1 : 0));
    if (shift != 0) a.back() &= (1ull << shift) - 1;
  }
  Trim(a);
}

bool BitIsSet(const TNatural& a, int64_t bit) {
  const size_t limb = static_cast<size_t>(bit / 64);
  return limb < a.size() && ((a[limb] >> (bit % 64)) & 1) != 0;
}

bool AnyBitBelow(const TNatural& a, int64_t bits) {
  const size_t limbs = std::min(static_cast<size_t>(bits / 64), a.size());
  for (size_t i = 0; i < limbs; ++i)
    if (a[i] != 0) return true;
  const int shift = static_cast<int>(bits % 64);
  return limbs < a.size() && shift != 0 && (a[limbs] & ((1ull << shift) - 1)) != 0;
}

// ---- products

// r[0, na + nb) := a[0, na) * b[0, nb), row by row.
void MultiplySchoolbook(uint64_t* r, const uint64_t* a, size_t na, const uint64_t* b, size_t nb) {
  std::fill(r, r + na + nb, 0);
  for (size_t j = 0; j < nb; ++j) {
    const uint64_t v = b[j];
    uint64_t carry = 0;
    if (v != 0) {
      uint64_t* row = r + j;
      for (size_t i = 0; i < na; ++i) {
        const u128 t = static_cast<u128>(a[i]) * v + row[i] + carry;
        row[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
    }
    r[j + na] = carry;
  }
}

size_t KaratsubaScratch(size_t n) {
  if (n < kKaratsubaLimbs) return 0;
  const size_t high = n - n / 2;
  return 4 * (high + 1) + KaratsubaScratch(high + 1);
}

// r[0, 2n) := a[0, n) * b[0, n): a0 b0 + ((a0 + a1)(b0 + b1) - a0 b0 - a1 b1) B^low + a1 b1 B^2low.
void MultiplyEqual(uint64_t* r, const uint64_t* a, const uint64_t* b, size_t n, uint64_t* scratch) {
  if (n < kKaratsubaLimbs) {
    MultiplySchoolbook(r, a, n, b, n);
    return;
  }
  const size_t low = n / 2, high = n - low;
  MultiplyEqual(r, a, b, low, scratch);
  MultiplyEqual(r + 2 * low, a + low, b + low, high, scratch);
  uint64_t* sumA = scratch;
  uint64_t* sumB = sumA + high + 1;
  uint64_t* middle = sumB + high + 1;
  std::memcpy(sumA, a + low, sizeof(uint64_t) * high);
  sumA[high] = 0;
  AddInto(sumA, high + 1, a, low);
  std::memcpy(sumB, b + low, sizeof(uint64_t) * high);
  sumB[high] = 0;
  AddInto(sumB, high + 1, b, low);
  MultiplyEqual(middle, sumA, sumB, high + 1, middle + 2 * (high + 1));
  const size_t middleSize = 2 * (high + 1);
  SubtractInto(middle, middleSize, r, 2 * low);
  SubtractInto(middle, middleSize, r + 2 * low, 2 * high);
  // What is left is a0 b1 + a1 b0, below B^(n + 1); its zero top limbs may stick out of r.
  [[maybe_unused]] const uint64_t carry = AddInto(r + low, 2 * n - low, middle, std::min(middleSize, 2 * n - low));
  assert(carry == 0);
}

// r[0, na + nb) := a[0, na) * b[0, nb) for na, nb > 0; the longer operand is cut into pieces the
// size of the shorter one.
void MultiplyInto(uint64_t* r, const uint64_t* a, size_t na, const uint64_t* b, size_t nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb < kKaratsubaLimbs) {
    MultiplySchoolbook(r, a, na, b, nb);
    return;
  }
  TNatural scratch(KaratsubaScratch(nb));
  TNatural piece(2 * nb);
  std::fill(r, r + na + nb, 0);
  for (size_t offset = 0; offset < na; offset += nb) {
    const size_t length = std::min(nb, na - offset);
    if (length == nb)
      MultiplyEqual(piece.data(), a + offset, b, nb, scratch.data());
    else
      MultiplyInto(piece.data(), b, nb, a + offset, length);
    AddInto(r + offset, na + nb - offset, piece.data(), nb + length);
  }
}

TNatural Multiply(const TNatural& a, const TNatural& b) {
  if (a.empty() || b.empty()) return {};
  TNatural r(a.size() + b.size());
  MultiplyInto(r.data(), a.data(), a.size(), b.data(), b.size());
  Trim(r);
  return r;
}

// a := a * m + add, for one-limb m and add.
void MultiplyAddLimb(TNatural& a, uint64_t m, uint64_t add) {
  uint64_t carry = add;
  for (uint64_t& limb : a) {
    const u128 t = static_cast<u128>(limb) * m + carry;
    limb = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  if (carry != 0) a.push_back(carry);
}

// ---- powers of ten

// 10^(19 * 2^level), kept per thread (a deque: references stay valid while it grows).
const TNatural& TableTen(int level) {
  thread_local std::deque<TNatural> table;
  if (table.empty()) table.push_back({kSmallPowers[kGroupDigits]});
  while (static_cast<int>(table.size()) <= level) table.push_back(Multiply(table.back(), table.back()));
  return table[static_cast<size_t>(level)];
}

// The largest level whose table power has fewer than `count` digits (count > 19).
int SplitLevel(int64_t count) {
  int level = 0;
  while ((static_cast<int64_t>(kGroupDigits) << (level + 1)) < count) ++level;
  return level;
}

TNatural PowerOfTen(int64_t exponent) {
  TNatural result{kSmallPowers[exponent % kGroupDigits]};
  int64_t groups = exponent / kGroupDigits;
  for (int level = 0; groups != 0; ++level, groups >>= 1)
    if (groups & 1) result = Multiply(result, TableTen(level));
  return result;
}

// ---- decimal digits to binary

TNatural DecimalToNatural(std::string_view digits) {
  if (digits.size() <= kHornerDigits) {
    TNatural result;
    size_t at = 0;
    while (at < digits.size()) {
      const size_t length = at == 0 ? (digits.size() - 1) % kGroupDigits + 1 : kGroupDigits;
      uint64_t group = 0;
      for (size_t i = 0; i < length; ++i) group = group * 10 + static_cast<uint64_t>(digits[at + i] - '0');
      MultiplyAddLimb(result, kSmallPowers[length], group);
      at += length;
    }
    Trim(result);
    return result;
  }
  const int level = SplitLevel(static_cast<int64_t>(digits.size()));
  const size_t lowDigits = static_cast<size_t>(kGroupDigits) << level;
  TNatural result = Multiply(DecimalToNatural(digits.substr(0, digits.size() - lowDigits)), TableTen(level));
  AddTo(result, DecimalToNatural(digits.substr(digits.size() - lowDigits)));
  return result;
}

// ---- division

// The leading 64 bits of a, which has `bits` bits (at least 1).
uint64_t Leading64(const TNatural& a, int64_t bits) {
  if (bits <= 64) return a[0] << (64 - bits);
  const TNatural top = ShiftRight(a, bits - 64);
  return top[0];
}

TNatural FromU128(u128 value) {
  TNatural r{static_cast<uint64_t>(value), static_cast<uint64_t>(value >> 64)};
  Trim(r);
  return r;
}

// About 2^(vBits + p) / v, within a few units, for v of vBits bits: a seed from the leading 64 bits,
// then Newton steps w + w (1 - v w) that double the bits, each with v cut to what it needs.
TNatural Reciprocal(const TNatural& v, int64_t vBits, int64_t p) {
  if (p <= 60) return FromU128((static_cast<u128>(1) << (64 + p)) / Leading64(v, vBits));
  const int64_t h = p / 2 + 8;
  const TNatural wh = Reciprocal(v, vBits, h);
  const int64_t cutBits = std::min(vBits, p + 8);
  TNatural t = Multiply(ShiftRight(v, vBits - cutBits), wh);
  TNatural one = PowerOfTwo(cutBits + h);
  const int64_t shift = cutBits + 2 * h - p;
  TNatural w = ShiftLeft(wh, p - h);
  if (Compare(t, one) <= 0) {
    SubtractFrom(one, t);
    AddTo(w, ShiftRight(Multiply(wh, one), shift));
  } else {
    SubtractFrom(t, one);
    SubtractFrom(w, ShiftRight(Multiply(wh, t), shift));
  }
  return w;
}

// (high 2^64 + low) / d for high < d, with the remainder.
inline uint64_t DivideLimbs(uint64_t high, uint64_t low, uint64_t d, uint64_t& remainder) {
  uint64_t quotient;
  __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "rm"(d), "a"(low), "d"(high) : "cc");
  return quotient;
}

// Long division by a divisor of few limbs, a quotient limb at a time (Knuth's algorithm D), for u >= v.
void DivideSchoolbook(const TNatural& u, const TNatural& v, TNatural& q, TNatural& r) {
  const size_t n = v.size(), m = u.size() - n;
  q.assign(m + 1, 0);
  if (n == 1) {
    uint64_t remainder = 0;
    for (size_t i = u.size(); i-- > 0;) q[i] = DivideLimbs(remainder, u[i], v[0], remainder);
    Trim(q);
    r = {remainder};
    Trim(r);
    return;
  }
  // Scaled so that the divisor's top bit is set: the estimates below are then off by at most two.
  const int shift = __builtin_clzll(v.back());
  TNatural vn = ShiftLeft(v, shift);
  TNatural un = ShiftLeft(u, shift);
  un.resize(u.size() + 1, 0);
  const uint64_t d1 = vn[n - 1], d2 = vn[n - 2];
  for (size_t j = m + 1; j-- > 0;) {
    uint64_t estimate, rest;
    bool restOverflows = false;
    if (un[j + n] >= d1) {
      estimate = ~0ull;
      const u128 t = static_cast<u128>(un[j + n - 1]) + d1;
      rest = static_cast<uint64_t>(t);
      restOverflows = (t >> 64) != 0;
    } else {
      estimate = DivideLimbs(un[j + n], un[j + n - 1], d1, rest);
    }
    while (!restOverflows &&
           static_cast<u128>(estimate) * d2 > ((static_cast<u128>(rest) << 64) | un[j + n - 2])) {
      --estimate;
      const u128 t = static_cast<u128>(rest) + d1;
      rest = static_cast<uint64_t>(t);
      restOverflows = (t >> 64) != 0;
    }
    uint64_t carry = 0, borrow = 0;
    for (size_t i = 0; i < n; ++i) {
      const u128 product = static_cast<u128>(estimate) * vn[i] + carry;
      carry = static_cast<uint64_t>(product >> 64);
      const uint64_t low = static_cast<uint64_t>(product), x = un[i + j];
      un[i + j] = x - low - borrow;
      borrow = x < low || x - low < borrow;
    }
    const uint64_t x = un[j + n];
    un[j + n] = x - carry - borrow;
    if (x < carry || x - carry < borrow) {
      // One too many: add the divisor back.
      --estimate;
      un[j + n] += AddInto(un.data() + j, n, vn.data(), n);
    }
    q[j] = estimate;
  }
  Trim(q);
  un.resize(n);
  Trim(un);
  r = ShiftRight(un, shift);
}

// q := floor(x / v), r := x - q v, for x < v 2^(p - 4) and w about 2^(vBits + p) / v.
void DivideByReciprocal(const TNatural& x, const TNatural& v, int64_t vBits, const TNatural& w, int64_t p,
                        TNatural& q, TNatural& r) {
  // The quotient from the leading bits of x: what is left out moves it by less than 1/8, the error of
  // w by less than 1/4.
  const int64_t dropped = std::max<int64_t>(vBits - 4, 0);
  q = ShiftRight(Multiply(ShiftRight(x, dropped), w), vBits + p - dropped);
  // The estimate is off by a unit or two; the exact remainder settles it.
  TNatural product = Multiply(q, v);
  while (Compare(product, x) > 0) {
    Decrement(q);
    SubtractFrom(product, v);
  }
  r = x;
  SubtractFrom(r, product);
  while (Compare(r, v) >= 0) {
    Increment(q);
    SubtractFrom(r, v);
  }
}

// Below this many limbs a divisor goes through long division.
constexpr size_t kSchoolDivisionLimbs = 40;

// q := floor(u / v), r := u - q v, for v > 0. Large divisors take the quotient in pieces of the
// divisor's size, each from one reciprocal, so the cost follows the products of that size.
void DivideWithRemainder(const TNatural& u, const TNatural& v, TNatural& q, TNatural& r) {
  if (Compare(u, v) < 0) {
    q.clear();
    r = u;
    return;
  }
  if (v.size() < kSchoolDivisionLimbs) {
    DivideSchoolbook(u, v, q, r);
    return;
  }
  const int64_t vBits = BitLength(v);
  const int64_t quotientBits = BitLength(u) - vBits + 1;
  const int64_t pieceBits = std::min<int64_t>(64 * static_cast<int64_t>(v.size()), quotientBits);
  const int64_t pieces = (quotientBits + pieceBits - 1) / pieceBits;
  const TNatural w = Reciprocal(v, vBits, pieceBits + 4);
  // Each piece divides the remainder so far, followed by the next pieceBits bits of u.
  r = ShiftRight(u, pieces * pieceBits);
  q.clear();
  for (int64_t piece = pieces; piece-- > 0;) {
    TNatural bits = ShiftRight(u, piece * pieceBits);
    KeepLowBits(bits, pieceBits);
    TNatural x = ShiftLeft(r, pieceBits);
    AddTo(x, bits);
    TNatural pieceQuotient;
    DivideByReciprocal(x, v, vBits, w, pieceBits + 4, pieceQuotient, r);
    AddTo(q, ShiftLeft(pieceQuotient, piece * pieceBits));
  }
}

// ---- binary fractions to decimal digits

// How a fraction may be cut to fewer bits: not at all, or towards the side on which its cell of
// decimal digits has room (the value lies in the lower or the upper half of the cell).
enum class TCut { Exact, Up, Down };

int64_t BitsForDigits(int64_t count) { return static_cast<int64_t>(static_cast<double>(count) * kLog2Of10) + 1; }

// The digits by multiplying the fraction by 10^19 at a time, each product's carry the next group.
void DirectDigits(const TNatural& z, int64_t bits, int64_t count, char* out) {
  const size_t limbs = static_cast<size_t>((bits + 63) / 64);
  TNatural fraction = ShiftLeft(z, static_cast<int64_t>(64 * limbs) - bits);
  fraction.resize(limbs, 0);
  size_t low = 0;  // limbs below stay zero
  while (low < limbs && fraction[low] == 0) ++low;
  for (int64_t done = 0; done < count;) {
    const int32_t group = static_cast<int32_t>(std::min<int64_t>(kGroupDigits, count - done));
    const uint64_t m = kSmallPowers[group];
    uint64_t carry = 0;
    for (size_t i = low; i < limbs; ++i) {
      const u128 t = static_cast<u128>(fraction[i]) * m + carry;
      fraction[i] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    for (int32_t j = group - 1; j >= 0; --j) {
      out[done + j] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    done += group;
  }
}

// The first `count` digits of the fraction z / 2^bits (z < 2^bits). The digits of z in a cell of
// width 10^-count are those of every value in that cell. Unless the cut is Exact, z lies in the
// cell of the exact value, on the side the cut names, so a cut of z towards it stays in the cell.
// The leading h digits come from z itself, cut towards the side of its own position in their wider
// cell; the others from the fraction of z 10^h, which sits in their cell where z sits in its own.
void FractionDigits(TNatural z, int64_t bits, int64_t count, TCut cut, char* out) {
  if (cut != TCut::Exact) {
    const int64_t kept = BitsForDigits(count) + kGuardBits;
    if (bits > kept) {
      const bool dropsBits = AnyBitBelow(z, bits - kept);
      z = ShiftRight(z, bits - kept);
      if (cut == TCut::Up && dropsBits) Increment(z);
      bits = kept;
    }
  }
  if (count <= kDirectDigits) {
    DirectDigits(z, bits, count, out);
    return;
  }
  const int level = SplitLevel(count);
  const int64_t leading = static_cast<int64_t>(kGroupDigits) << level;
  TNatural rest = Multiply(z, TableTen(level));
  KeepLowBits(rest, bits);
  const TCut leadingCut = BitIsSet(rest, bits - 1) ? TCut::Down : TCut::Up;
  FractionDigits(std::move(z), bits, leading, leadingCut, out);
  FractionDigits(std::move(rest), bits, count - leading, cut, out + leading);
}

TNatural FromWords(const uint32_t* words, int32_t count) {
  TNatural r(static_cast<size_t>((count + 1) / 2), 0);
  for (int32_t i = 0; i < count; ++i) r[static_cast<size_t>(i / 2)] |= static_cast<uint64_t>(words[i]) << (32 * (i % 2));
  Trim(r);
  return r;
}

// ---- decimal digits to binary fractions

struct TScaledDecimal {
  TNatural Quotient;
  TNatural Remainder;
  TNatural Divisor;
};

// floor(2^shift D / 10^(length - 1)) with its remainder and divisor.
TScaledDecimal ScaledDecimal(std::string_view digits, int64_t shift) {
  TScaledDecimal scaled;
  scaled.Divisor = PowerOfTen(static_cast<int64_t>(digits.size()) - 1);
  DivideWithRemainder(ShiftLeft(DecimalToNatural(digits), shift), scaled.Divisor, scaled.Quotient, scaled.Remainder);
  return scaled;
}

}  // namespace

std::string HugeFractionDigits(const uint32_t* words, int32_t wordCount, int32_t count) {
  std::string digits(static_cast<size_t>(std::max(count, 0)), '0');
  if (count > 0) FractionDigits(FromWords(words, wordCount), 32LL * wordCount, count, TCut::Exact, digits.data());
  return digits;
}

void HugeScaledDecimal(std::string_view digits, uint32_t* words, int32_t wordCount) {
  const int64_t shift = 32LL * (wordCount - 1);
  // A prefix of this many digits, whose divisor is above 2^(shift + 64), decides the words unless
  // its remainder lies within 2^shift of the divisor: the rest adds less than that to it.
  const size_t prefixDigits = static_cast<size_t>(static_cast<double>(shift + 64) * kLog10Of2) + 2;
  TNatural quotient;
  bool decided = false;
  if (digits.size() > prefixDigits) {
    TScaledDecimal prefix = ScaledDecimal(digits.substr(0, prefixDigits), shift);
    TNatural limit = std::move(prefix.Divisor);
    SubtractFrom(limit, PowerOfTwo(shift));
    if (Compare(prefix.Remainder, limit) <= 0) {
      quotient = std::move(prefix.Quotient);
      decided = true;
    }
  }
  if (!decided) quotient = ScaledDecimal(digits, shift).Quotient;
  for (int32_t i = 0; i < wordCount; ++i) {
    const size_t limb = static_cast<size_t>(i / 2);
    words[i] = limb < quotient.size() ? static_cast<uint32_t>(quotient[limb] >> (32 * (i % 2))) : 0;
  }
}

}  // namespace zv
