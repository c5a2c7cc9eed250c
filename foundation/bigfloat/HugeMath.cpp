/*
 * Computes roots, trigonometric functions, logarithms and exponentials of arbitrary-precision
 * numbers, in place on the number they are called on. Sqrt, ArcTan and Ln refine an
 * extended-precision seed by Newton steps whose word count doubles up to full size. Sin, Cos and
 * Exp reduce the argument and sum a Taylor series, with factorial reciprocals kept per thread.
 * ArcTan calls Sin and Cos, Ln calls Exp, and ArcSin and ArcCos go through Sqrt and ArcTan2.
 * Temporaries and constants come from virtual calls, so a processor can lend its own, and must go
 * back in reverse order.
 */
#include "foundation/bigfloat/HugeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zv {

namespace {

// One cache per thread, so taking and returning temporaries needs no lock.
huge_detail::TNumberCache<THugeFloatMath>& MathCache() {
  thread_local huge_detail::TNumberCache<THugeFloatMath> cache;
  return cache;
}

using MathHold = THugeHold<THugeFloatMath, THugeFloatMath>;
using ConstHold = THugeHold<THugeFloatBase, THugeFloatOper>;

// The refinement loops end at full size once successive estimates agree to within `tolerance`
// trailing words; Compare's unordered answer never counts as agreement.
bool Converged(int32_t compare, int32_t tolerance) {
  return compare != kHugeUnordered && std::abs(compare) <= tolerance;
}

// Reciprocals of the factorials 1/k! at one word count, as the series of Sin, Cos and Exp form them
// (the factorial built by MulInteger from 1, then Reciprocal). They depend on the word count and k
// only, so each thread keeps them once computed, at every word count: computing them afresh costs a
// reciprocal per term, which more than doubled a function's time. The tables of one thread stay within
// kCachedBytes; past it the others go and the one in use stays.
constexpr int64_t kCachedBytes = int64_t{64} << 20;

// Grows only at the end: FFactorial keeps the last factorial reached, so a later Extend continues
// from there instead of starting at 1.
class TFactorialTable {
public:
  explicit TFactorialTable(int32_t count)
      : FCount(count), FDigits(DigitsFor(count)), FFactorial(FDigits), FWork(FDigits) {
    // FDigits may give room for more than count words, so both numbers are set to the exact word
    // count before use.
    FFactorial.ResetAsFresh(count);
    FWork.ResetAsFresh(count);
    FFactorial.SetInteger(1);
  }
  // Adds the entries up to 1/k! that are missing; returns the bytes they take.
  int64_t Extend(int32_t k) {
    int64_t added = 0;
    // Entry 0 is 1/2!, so reaching k takes k - 1 entries. An empty table asked for k = 4 adds
    // 1/2!, 1/3! and 1/4!; a repeated request adds nothing.
    while (static_cast<int32_t>(FEntries.size()) < k - 1) {
      int32_t next = static_cast<int32_t>(FEntries.size()) + 2;
      FFactorial.MulInteger(next);
      // Reciprocal works in place, so it runs on a copy and leaves the running factorial intact
      // for the next entry.
      FWork.Assign(FFactorial);
      FWork.Reciprocal();
      auto entry = std::make_unique<THugeFloatBase>(FDigits);
      entry->ResetAsFresh(FCount);
      entry->Assign(FWork);
      FEntries.push_back(std::move(entry));
      added += EntryBytes();
    }
    return added;
  }
  // Valid only for k of 2 or more, and only after Extend has reached k.
  const THugeFloatBase& Reciprocal(int32_t k) const { return *FEntries[k - 2]; }
  int64_t Bytes() const { return static_cast<int64_t>(FEntries.size()) * EntryBytes(); }

private:
  // The least precision whose numbers hold `count` words.
  static int32_t DigitsFor(int32_t count) {
    // Each step adds nine digits per missing word plus one, since a word holds a little over nine
    // and a half decimal digits. Three missing words add 28 digits, and a step is never below ten,
    // so the loop ends.
    int32_t digits = kHugeMinDigits;
    while (DigitsToWordCount(digits) < count) digits += 1 + (count - DigitsToWordCount(digits)) * 9;
    return digits;
  }
  // Counts the words FDigits provides, not just the FCount in use. Extend and Bytes both use this
  // figure, so the thread's total stays consistent.
  int64_t EntryBytes() const {
    return static_cast<int64_t>(sizeof(THugeFloatBase)) + int64_t{DigitsToWordCount(FDigits)} * 4;
  }

  // FCount and FDigits must stay declared before the two numbers, which are constructed from
  // FDigits in declaration order.
  int32_t FCount;
  int32_t FDigits;
  THugeFloatMath FFactorial, FWork;
  std::vector<std::unique_ptr<THugeFloatBase>> FEntries;  // 1/k! for k = 2, 3, ...
};

// 1/k! at the given word count from the thread's tables.
const THugeFloatBase& CachedFactorialReciprocal(int32_t count, int32_t k) {
  // The reference returned points into a table that a later call for another word count may drop,
  // so the caller has to copy the value at once, as FactorialReciprocal does.
  struct TTables {
    std::unordered_map<int32_t, std::unique_ptr<TFactorialTable>> ByCount;
    int64_t Bytes = 0;
  };
  thread_local TTables tables;
  std::unique_ptr<TFactorialTable>& table = tables.ByCount[count];
  if (!table) table = std::make_unique<TFactorialTable>(count);
  tables.Bytes += table->Extend(k);
  // A lone table is kept even above the limit, because it is the one in use.
  if (tables.Bytes > kCachedBytes && tables.ByCount.size() > 1) {
    std::unique_ptr<TFactorialTable> kept = std::move(table);
    tables.ByCount.clear();
    tables.Bytes = kept->Bytes();
    table = nullptr;
    return (tables.ByCount[count] = std::move(kept))->Reciprocal(k);
  }
  return table->Reciprocal(k);
}

// Words at which an extended seed still represents a value: beyond them the seed would be 0 or
// infinite, so Ln works on the scaled value instead.
constexpr int32_t kSeedExponentLimit = 500;

}  // namespace

THugeFloatMath::THugeFloatMath(int32_t digits) : THugeFloatOper(digits) {}
THugeFloatMath::THugeFloatMath(const THugeFloatBase& other) : THugeFloatOper(other) {}
THugeFloatMath::THugeFloatMath(int32_t digits, int32_t value) : THugeFloatOper(digits, value) {}
THugeFloatMath::THugeFloatMath(int32_t digits, uint64_t* sharedScratch)
    : THugeFloatOper(digits, sharedScratch) {}

THugeFloatBase* THugeFloatMath::NewThree() { return NewIntegerConstant(3); }

// The cached number is chosen by precision but reset to this number's current word count, so a
// number cut short works with equally short temporaries.
THugeFloatMath* THugeFloatMath::NewMathTemp() {
  THugeFloatMath* value = MathCache().Take(FDigits);
  value->ResetAsFresh(FWordCount);
  return value;
}

void THugeFloatMath::ReleaseMathTemp(THugeFloatMath* value) { MathCache().Return(value); }

// The copy lets the caller multiply term in place without touching the table. The word count of
// term picks the table, so the short early rounds of ArcTan and Ln use short reciprocals.
void THugeFloatMath::FactorialReciprocal(THugeFloatMath& term, int32_t k) {
  term.Assign(CachedFactorialReciprocal(term.FWordCount, k));
}

// Splits k into whole words, which only move the exponent, and 0 to 31 bits, which shift the
// words; w[n - 1] is the most significant. For k = 37 the exponent rises by 1 and the words shift
// left by 5. Too large a result becomes infinite with its sign kept, too small a one becomes zero.
void THugeFloatMath::ScaleByPowerOf2(int32_t k) {
  if (FSpecial != hsFinite || IsZero()) return;
  const int32_t n = FWordCount;
  uint32_t* w = FWords;
  if (k >= 0) {
    int64_t exponent = static_cast<int64_t>(FExponent) + k / 32;
    if (exponent > kHugeMaxExponent) {
      FSpecial = hsInfinite;
      return;
    }
    int32_t s = k % 32;
    // A zero shift is skipped because shifting a 32-bit word by 32 - 0 is undefined.
    if (s != 0) {
      uint32_t out = w[n - 1] >> (32 - s);
      // Runs from the top down, since each word still needs the unshifted bits of the one below
      // it.
      for (int32_t i = n - 1; i > 0; --i) w[i] = (w[i] << s) | (w[i - 1] >> (32 - s));
      w[0] <<= s;
      // Bits pushed out of the top become a new top word: 0x80000000 shifted by 5 gives 0x10. The
      // other words move down one, the lowest drops out and the exponent rises by one more.
      if (out != 0) {
        std::memmove(w, w + 1, sizeof(uint32_t) * (n - 1));
        w[n - 1] = out;
        if (++exponent > kHugeMaxExponent) {
          FSpecial = hsInfinite;
          return;
        }
      }
    }
    FExponent = static_cast<int32_t>(exponent);
    return;
  }
  // Negated in 64 bits, so the smallest int32_t has a valid magnitude too.
  int64_t m = -static_cast<int64_t>(k);
  int64_t exponent = FExponent - m / 32;
  if (exponent < kHugeMinExponent) {
    SetZero();
    return;
  }
  int32_t s = static_cast<int32_t>(m % 32);
  if (s != 0) {
    // The top word must not become zero. With a shift of 5, 0x40 becomes 2 and takes this branch,
    // while 0x10 would vanish and takes the other.
    if ((w[n - 1] >> s) != 0) {
      for (int32_t i = 0; i < n - 1; ++i) w[i] = (w[i] >> s) | (w[i + 1] << (32 - s));
      w[n - 1] >>= s;
    } else {
      // Shifting right would empty the top word: move one word down and shift left instead.
      if (--exponent < kHugeMinExponent) {
        SetZero();
        return;
      }
      // One word down and 32 - s bits up equals s bits down. For s = 5 the shift is 27, and a top
      // word of 0x10 becomes 0x80000000 without losing a bit.
      int32_t l = 32 - s;
      for (int32_t i = n - 1; i > 0; --i) w[i] = (w[i] << l) | (w[i - 1] >> s);
      w[0] <<= l;
    }
  }
  FExponent = static_cast<int32_t>(exponent);
}

// Finds 1/sqrt(x) by the Newton step y := y (3 - x y^2) / 2, which needs no division, then
// multiplies by x. Negative values and minus infinity give NaN; zero and plus infinity stay as
// they are.
void THugeFloatMath::Sqrt() {
  if (FSpecial == hsNaN) return;
  if (FSpecial == hsInfinite) {
    if (FSign) FSpecial = hsNaN;
    return;
  }
  if (IsZero()) return;
  if (FSign) {
    FSpecial = hsNaN;
    return;
  }
  // Work at exponent 0 or 1: scaling by an even number of words changes no word of any estimate
  // and keeps the seed inside the extended range.
  const int32_t half = FExponent >= 0 ? FExponent / 2 : -((1 - FExponent) / 2);
  // Exponent 7 gives half = 3 and leaves 1; exponent -3 gives half = -2 and also leaves 1. The
  // rounding towards lower values keeps the remainder from being negative.
  FExponent -= 2 * half;
  {
    ConstHold three(*this, NewThree(), &THugeFloatOper::ReleaseConstant);
    MathHold y(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold previous(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold t(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    y->SetExtended(1.0L / sqrtl(GetExtended()));
    const int32_t n = FWordCount;
    {
      TWordCut cutX(*this), cutY(*y), cutP(*previous), cutT(*t), cutThree(*three);
      // A Newton step roughly doubles the correct words, so early rounds run short: for 1702 words
      // the sizes are 4, 8, 16 and so on to 1024, then 1702. The limit of 31 rounds stops an
      // estimate that never settles.
      int32_t c = std::min(4, n);
      for (int32_t round = 0; round < 31; ++round) {
        cutX.Cut(c);
        cutY.Cut(c);
        cutP.Cut(c);
        cutT.Cut(c);
        cutThree.Cut(c);
        // Taken before the step, so it measures the previous round's change; the loop still
        // refines once more before it ends.
        int32_t e = y->Compare(*previous);
        previous->Assign(*y);
        t->Assign(*y);
        t->Square();
        t->Multiply(*this);
        t->ReverseSubtract(*three);
        t->Multiply(*y);
        t->Halve();
        y->Assign(*t);
        if (c == n && Converged(e, 1)) break;
        c = std::min(2 * c, n);
      }
    }
    Multiply(*y);
  }
  // Removing 2 * half words from x took half words from its root, which are put back here.
  if (FSpecial == hsFinite && !IsZero()) FExponent += half;
}

void THugeFloatMath::ReduceAngle(bool& flag, bool flipAtHalf) {
  MathHold pi(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  pi->SetPi();
  {
    // The block gives back these two temporaries before halfPi is taken, so at most three are held
    // at once.
    MathHold twoPi(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    twoPi->Assign(*pi);
    twoPi->Double();
    if (Compare(*twoPi) >= 0) {
      MathHold inverse(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
      inverse->Assign(*twoPi);
      inverse->Reciprocal();
      Multiply(*inverse);
      Frac();
      Multiply(*twoPi);
    }
  }
  if (Compare(*pi) >= 0) {
    Subtract(*pi);
    flag = !flag;
  }
  MathHold halfPi(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  halfPi->Assign(*pi);
  halfPi->Halve();
  if (Compare(*halfPi) >= 0) {
    ReverseSubtract(*pi);
    if (flipAtHalf) flag = !flag;
  }
}

// Sums x - x^3/3! + x^5/5! and so on in this number itself, after moving the sign into negative
// because sine is odd. For 0.5 the first three terms give 0.5 - 0.020833 + 0.000260 = 0.479427.
void THugeFloatMath::Sin() {
  if (FSpecial == hsInfinite) FSpecial = hsNaN;
  if (FSpecial != hsFinite || IsZero()) return;
  bool negative = FSign != 0;
  FSign = 0;
  ReduceAngle(negative, false);
  if (IsZero()) {
    SetZero();
    return;
  }
  const int32_t n = FWordCount;
  MathHold x2(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  MathHold power(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  MathHold term(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  x2->Assign(*this);
  x2->Square();
  power->Assign(*this);
  bool subtract = true;
  for (int32_t d = 2;; d += 2) {
    power->Multiply(*x2);
    FactorialReciprocal(*term, d + 1);
    term->Multiply(*power);
    if (term->IsZero()) break;
    if (subtract) {
      Subtract(*term);
    } else {
      Add(*term);
    }
    subtract = !subtract;
    if (FSpecial != hsFinite) break;
    // A term more than n words below the sum can no longer change it, and later terms are smaller
    // still.
    if (term->FExponent < FExponent - n) break;
  }
  FSign = negative ? 1 : 0;
}

void THugeFloatMath::Cos() {
  if (FSpecial == hsInfinite) FSpecial = hsNaN;
  if (FSpecial != hsFinite) return;
  if (IsZero()) {
    SetInteger(1);
    return;
  }
  FSign = 0;
  bool negative = false;
  ReduceAngle(negative, true);
  // Whole multiples of pi that reduce to exactly zero end here, as 1 or -1.
  if (IsZero()) {
    SetInteger(negative ? -1 : 1);
    return;
  }
  const int32_t n = FWordCount;
  {
    ConstHold two(*this, NewTwo(), &THugeFloatOper::ReleaseConstant);
    MathHold x2(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold power(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold term(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    x2->Assign(*this);
    x2->Square();
    power->Assign(*x2);
    // Forms 1 - x^2/2 as (2 - x^2) / 2, so the series below starts at x^4/4!. For x = 1 this gives
    // 0.5, then 0.541667 and 0.540278.
    Assign(*x2);
    ReverseSubtract(*two);
    Halve();
    bool add = true;
    for (int32_t d = 3;; d += 2) {
      power->Multiply(*x2);
      FactorialReciprocal(*term, d + 1);
      term->Multiply(*power);
      if (term->IsZero()) break;
      if (add) {
        Add(*term);
      } else {
        Subtract(*term);
      }
      add = !add;
      if (FSpecial != hsFinite) break;
      if (term->FExponent < FExponent - n) break;
    }
  }
  // Flips the sign rather than setting it, so a sum that rounding left just below zero near pi/2
  // is negated correctly too.
  if (negative) FSign ^= 1;
}

void THugeFloatMath::ArcTan() {
  if (FSpecial == hsNaN) return;
  if (FSpecial == hsInfinite) {
    bool negative = FSign != 0;
    SetPi();
    Halve();
    FSign = negative ? 1 : 0;
    return;
  }
  if (IsZero()) return;
  bool negative = FSign != 0;
  FSign = 0;
  // Above 1 the identity arctan x = pi/2 - arctan(1/x) keeps the angle within pi/4: for 4 it is
  // 1.570796 - 0.244979 = 1.325818. Comparing in extended precision is enough, since both ways
  // agree near 1.
  bool complement = GetExtended() > 1.0L;
  if (complement) Reciprocal();
  {
    MathHold previous(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold t(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold s(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold co(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold u(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    t->SetExtended(atan2l(GetExtended(), 1.0L));
    const int32_t n = FWordCount;
    {
      TWordCut cutX(*this), cutP(*previous), cutT(*t), cutS(*s), cutC(*co), cutU(*u);
      int32_t c = std::min(4, n);
      for (int32_t round = 0; round < 31; ++round) {
        cutX.Cut(c);
        cutP.Cut(c);
        cutT.Cut(c);
        cutS.Cut(c);
        cutC.Cut(c);
        cutU.Cut(c);
        int32_t e = t->Compare(*previous);
        previous->Assign(*t);
        // Newton for tan t = x: t := t - (sin t - x cos t) cos t.
        s->Assign(*t);
        s->Sin();
        co->Assign(*t);
        co->Cos();
        u->Assign(*co);
        u->Multiply(*this);
        s->Subtract(*u);
        s->Multiply(*co);
        t->Subtract(*s);
        if (c == n && Converged(e, 2)) break;
        c = std::min(2 * c, n);
      }
    }
    // This number served as x throughout the loop and may be overwritten only now.
    if (complement) {
      SetPi();
      Halve();
      Subtract(*t);
    } else {
      Assign(*t);
    }
  }
  if (negative) FSign ^= 1;
}

// This number is y and receives the angle of the point (x, y). A NaN in either operand gives NaN.
void THugeFloatMath::ArcTan2(const THugeFloatBase& x) {
  if (FSpecial == hsNaN || x.FSpecial == hsNaN) {
    FSpecial = hsNaN;
    return;
  }
  if (FSpecial == hsInfinite && x.FSpecial == hsInfinite) {
    // Both infinite: the diagonal of the quadrant, pi/4 or 3 pi/4.
    bool negative = FSign != 0;
    bool left = x.FSign != 0;
    SetPi();
    Halve();
    Halve();
    if (left) MulInteger(3);
    FSign = negative ? 1 : 0;
    return;
  }
  switch (x.Sign()) {
    // On the vertical axis the quotient is undefined, so the sign of y alone picks pi/2 or -pi/2.
    // ArcSin(1) arrives here with x = 0.
    case 0: {
      bool negative = FSign != 0;
      SetPi();
      Halve();
      FSign = negative ? 1 : 0;
      return;
    }
    case 1:
      Divide(x);
      ArcTan();
      return;
    case -1: {
      // The sign of y is read before the division, which loses the quadrant. For y = 1 and x = -1
      // the quotient gives -pi/4, and adding pi yields 3 pi/4; for y = -1 the result is pi/4 - pi.
      bool negative = Sign() < 0;
      Divide(x);
      ArcTan();
      MathHold pi(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
      pi->SetPi();
      if (negative) {
        Subtract(*pi);
      } else {
        Add(*pi);
      }
      return;
    }
    default:
      return;
  }
}

// Uses atan2(x, sqrt(1 - x^2)): 0.6 pairs with 0.8 and gives about 0.6435. Beyond 1 in magnitude
// the root is NaN, which ArcTan2 passes on.
void THugeFloatMath::ArcSin() {
  MathHold w(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  ConstHold one(*this, NewOne(), &THugeFloatOper::ReleaseConstant);
  w->Assign(*this);
  w->Square();
  w->ReverseSubtract(*one);
  w->Sqrt();
  ArcTan2(*w);
}

void THugeFloatMath::ArcCos() {
  MathHold x(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  ConstHold one(*this, NewOne(), &THugeFloatOper::ReleaseConstant);
  // The root is built in this number to serve as y, so x has to be saved first. A negative x needs
  // no extra case: ArcTan2 adds pi, and -0.6 gives about 2.2143.
  x->Assign(*this);
  Square();
  ReverseSubtract(*one);
  Sqrt();
  ArcTan2(*x);
}

void THugeFloatMath::Ln() {
  if (FSpecial == hsNaN) return;
  if (FSpecial == hsInfinite) {
    if (FSign) FSpecial = hsNaN;
    return;
  }
  if (IsZero()) {
    FSpecial = hsInfinite;
    FSign = 1;
    return;
  }
  if (FSign) {
    FSpecial = hsNaN;
    return;
  }
  // The limit of 500 words is 16000 bits, within the exponent range of the x87 extended format.
  // The inner call sees exponent 0, so it cannot recurse again; an exponent of 600 adds 19200 ln
  // 2.
  if (FExponent > kSeedExponentLimit || FExponent < -kSeedExponentLimit) {
    // ln(m * 2^(32 e)) = ln(m) + 32 e ln 2, with m at exponent 0 where the seed is representable.
    int32_t words = FExponent;
    FExponent = 0;
    Ln();
    MathHold scale(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    scale->SetLn2();
    scale->MulInteger(32 * words);
    Add(*scale);
    return;
  }
  ConstHold one(*this, NewOne(), &THugeFloatOper::ReleaseConstant);
  MathHold previous(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  MathHold t(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  MathHold u(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
  t->SetExtended(logl(GetExtended()));
  const int32_t n = FWordCount;
  {
    TWordCut cutX(*this), cutOne(*one), cutP(*previous), cutT(*t), cutU(*u);
    int32_t c = std::min(4, n);
    for (int32_t round = 0; round < 31; ++round) {
      cutX.Cut(c);
      cutOne.Cut(c);
      cutP.Cut(c);
      cutT.Cut(c);
      cutU.Cut(c);
      int32_t e = t->Compare(*previous);
      previous->Assign(*t);
      // Newton for exp t = x: t := t + x exp(-t) - 1.
      u->Assign(*t);
      u->Negate();
      u->Exp();
      u->Multiply(*this);
      // The product is close to 1, so taking off 1 first leaves the small correction, which is
      // then added to t.
      u->Subtract(*one);
      u->Add(*t);
      t->Assign(*u);
      if (c == n && Converged(e, 2)) break;
      c = std::min(2 * c, n);
    }
  }
  Assign(*t);
}

// Negative arguments are computed as 1 / exp(|x|), so the series only sums positive terms. Minus
// infinity gives 0 and plus infinity stays.
void THugeFloatMath::Exp() {
  if (FSpecial == hsNaN) return;
  if (FSpecial == hsInfinite) {
    if (FSign) SetZero();
    return;
  }
  if (IsZero()) {
    SetInteger(1);
    return;
  }
  bool negative = FSign != 0;
  FSign = 0;
  int32_t k;
  {
    // x = k ln 2 + r with 0 <= r < ln 2: y = x log2 e, k = trunc(y), r = frac(y) ln 2.
    MathHold constant(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    constant->SetLog2E();
    Multiply(*constant);
    // The whole part is read before Frac drops it. For x = 5, y is about 7.2135, so k = 7 and r is
    // about 0.148; exp(r) is about 1.1595, and times 128 that is 148.41.
    k = TruncToInteger().value;
    Frac();
    constant->SetLn2();
    Multiply(*constant);
  }
  const int32_t n = FWordCount;
  {
    ConstHold one(*this, NewOne(), &THugeFloatOper::ReleaseConstant);
    MathHold sum(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold power(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    MathHold term(*this, NewMathTemp(), &THugeFloatMath::ReleaseMathTemp);
    // The sum starts as 1 + r with power at r, so the loop's first term is r^2/2!.
    sum->Assign(*one);
    sum->Add(*this);
    power->Assign(*this);
      for (int32_t c = 2;; ++c) {
      power->Multiply(*this);
      FactorialReciprocal(*term, c);
      term->Multiply(*power);
      if (term->IsZero()) break;
      sum->Add(*term);
      if (sum->FSpecial != hsFinite) break;
      if (term->FExponent < sum->FExponent - n) break;
    }
    Assign(*sum);
  }
  // Multiplying by 2^k must come before the reciprocal, because k was derived from |x|.
  ScaleByPowerOf2(k);
  if (negative) Reciprocal();
}

}  // namespace zv
