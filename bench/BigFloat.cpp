// Arbitrary-precision arithmetic beside MPFR at the same bit count (32 bits per mantissa word), the
// transcendental functions at 1000 digits, and the decimal text both ways beside MPFR's.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <random>
#include <string>

#include "foundation/bigfloat/HugeMath.h"

namespace {

using zv::THugeFloatMath;

// A value near 1 with every word random, so that no product has zero words to skip.
void Randomise(THugeFloatMath& value, uint32_t seed, int32_t exponent = 0, uint32_t top = 1) {
  // The generator is seeded by the caller, so the same seed gives the same words in each run. A
  // Huge benchmark and its MPFR twin rely on this to work on equal operands.
  std::mt19937 generator(seed);
  uint32_t* words = value.MutableWords();
  for (int32_t i = 0; i < value.WordCount(); ++i) words[i] = generator();
  // The last word is the most significant one and weighs 2^(32 * exponent). At exponent 0 a top
  // word of 1 puts the value in [1, 2); at exponent -1 a top word of 0x12345 makes it about
  // 0.0000174.
  words[value.WordCount() - 1] = top;
  value.SetExponent(exponent);
  value.SetNegative(false);
  value.SetSpecial(THugeFloatMath::hsFinite);
}

// Owns one mpfr_t from construction to destruction, so it is handed on by reference. get() lends
// the pointer that the mpfr_ calls take.
class TMpfr {
public:
  explicit TMpfr(mpfr_prec_t bits) { mpfr_init2(FValue, bits); }
  ~TMpfr() { mpfr_clear(FValue); }
  mpfr_ptr get() { return FValue; }
  // Takes the words from the most significant down, shifting by 32 bits before each addition, and
  // then scales the resulting integer back. With three words and exponent 0 the top word ends up
  // multiplied by 2^64 and is divided by 2^64 again. Sign and special state are not read, so the
  // value has to be finite and not negative, as Randomise leaves it.
  void Set(const THugeFloatMath& value) {
    // mpfr_init2 leaves a NaN, which would survive every later step, so the sum has to start from
    // an explicit zero.
    mpfr_set_ui(FValue, 0, MPFR_RNDN);
    for (int32_t i = value.WordCount() - 1; i >= 0; --i) {
      mpfr_mul_2ui(FValue, FValue, 32, MPFR_RNDN);
      mpfr_add_ui(FValue, FValue, value.Word(i), MPFR_RNDN);
    }
    // The signed form of the division is needed because the count turns negative once the exponent
    // exceeds WordCount() - 1; it then multiplies.
    mpfr_div_2si(FValue, FValue, 32 * (value.WordCount() - 1 - value.Exponent()), MPFR_RNDN);
  }

private:
  mpfr_t FValue;
};

// MPFR gets the bits of the whole words that the digits occupy, not just the bits the digits need,
// so both sides carry mantissas of the same length.
mpfr_prec_t BitsOf(int32_t digits) { return 32 * zv::DigitsToWordCount(digits); }

void HugeAdd(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), y(state.range(0));
  Randomise(r, 1);
  // y lies one word below r, so the addition has to align the two. r keeps its sum from pass to
  // pass, but at about 0.0000174 a pass it would take some 2.5e14 passes to outgrow its top word.
  Randomise(y, 2, -1, 0x12345);
  for (auto _ : state) {
    r.Add(y);
    benchmark::DoNotOptimize(r.Words());
  }
}

void MpfrAdd(benchmark::State& state) {
  // The operands are built as in HugeAdd and then converted, so that both sides add the same
  // numbers.
  THugeFloatMath a(state.range(0)), b(state.range(0));
  Randomise(a, 1);
  Randomise(b, 2, -1, 0x12345);
  TMpfr r(BitsOf(state.range(0))), y(BitsOf(state.range(0)));
  r.Set(a);
  y.Set(b);
  for (auto _ : state) {
    mpfr_add(r.get(), r.get(), y.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(r.get());
  }
}

void HugeMul(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), y(state.range(0));
  Randomise(r, 1);
  Randomise(y, 2, 0, 1);
  // The mask leaves y below 1 + 2^-24, so r needs at least 370 million products to grow by a
  // factor of 2^32.
  y.MutableWords()[y.WordCount() - 2] &= 0xFF;  // y = 1 + small: r stays in range
  for (auto _ : state) {
    r.Multiply(y);
    benchmark::DoNotOptimize(r.Words());
  }
}

void MpfrMul(benchmark::State& state) {
  THugeFloatMath a(state.range(0)), b(state.range(0));
  Randomise(a, 1);
  Randomise(b, 2, 0, 1);
  b.MutableWords()[b.WordCount() - 2] &= 0xFF;
  TMpfr r(BitsOf(state.range(0))), y(BitsOf(state.range(0)));
  r.Set(a);
  y.Set(b);
  for (auto _ : state) {
    mpfr_mul(r.get(), r.get(), y.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(r.get());
  }
}

void HugeSqr(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), x(state.range(0));
  Randomise(x, 1);
  for (auto _ : state) {
    // r is reloaded in each pass because repeated squaring would run away: 1.5 squared ten times
    // is already about 2^599. The copy is part of the time, and MpfrSqr makes one too.
    r.Assign(x);
    r.Square();
    benchmark::DoNotOptimize(r.Words());
  }
}

void MpfrSqr(benchmark::State& state) {
  THugeFloatMath a(state.range(0));
  Randomise(a, 1);
  TMpfr r(BitsOf(state.range(0))), x(BitsOf(state.range(0)));
  x.Set(a);
  for (auto _ : state) {
    mpfr_set(r.get(), x.get(), MPFR_RNDN);
    mpfr_sqr(r.get(), r.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(r.get());
  }
}

void HugeDiv(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), y(state.range(0));
  Randomise(r, 1);
  Randomise(y, 2, 0, 1);
  // With y this close to 1, r shrinks so slowly that halving it takes over 11 million divisions.
  y.MutableWords()[y.WordCount() - 2] &= 0xFF;
  for (auto _ : state) {
    r.Divide(y);
    benchmark::DoNotOptimize(r.Words());
  }
}

void MpfrDiv(benchmark::State& state) {
  THugeFloatMath a(state.range(0)), b(state.range(0));
  Randomise(a, 1);
  Randomise(b, 2, 0, 1);
  b.MutableWords()[b.WordCount() - 2] &= 0xFF;
  TMpfr r(BitsOf(state.range(0))), y(BitsOf(state.range(0)));
  r.Set(a);
  y.Set(b);
  for (auto _ : state) {
    mpfr_div(r.get(), r.get(), y.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(r.get());
  }
}

// The square root of a value in [1, 2) with every word random.
void HugeSqrt(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), x(state.range(0));
  Randomise(x, 3);
  for (auto _ : state) {
    r.Assign(x);
    r.Sqrt();
    benchmark::DoNotOptimize(r.Words());
  }
}

void MpfrSqrt(benchmark::State& state) {
  THugeFloatMath a(state.range(0));
  Randomise(a, 3);
  TMpfr r(BitsOf(state.range(0))), x(BitsOf(state.range(0)));
  x.Set(a);
  for (auto _ : state) {
    // The result goes to a separate number, so x survives and no copy is timed, whereas HugeSqrt
    // has to reload r for its in-place root.
    mpfr_sqrt(r.get(), x.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(r.get());
  }
}

// z := z^2 + c at c = -0.1 + 0.1i, whose orbit settles on a fixed point and stays in range.
void HugeStep(benchmark::State& state) {
  const int32_t digits = state.range(0);
  THugeFloatMath zr(digits), zi(digits), cr(digits), ci(digits), r2(digits), i2(digits);
  cr.Parse("-0.1");
  ci.Parse("0.1");
  zr.Assign(cr);
  zi.Assign(ci);
  for (auto _ : state) {
    // Both squares are taken before z changes, and zi is updated while zr still holds the old real
    // part. From z = c the first pass gives zi = 2 * 0.1 * -0.1 + 0.1 = 0.08 and zr = 0.01 - 0.01
    // - 0.1 = -0.1.
    r2.Assign(zr);
    r2.Square();
    i2.Assign(zi);
    i2.Square();
    zi.Multiply(zr);
    zi.Double();
    zi.Add(ci);
    zr.Assign(r2);
    zr.Subtract(i2);
    zr.Add(cr);
    benchmark::DoNotOptimize(zr.Words());
  }
}

void MpfrStep(benchmark::State& state) {
  const mpfr_prec_t bits = BitsOf(state.range(0));
  TMpfr zr(bits), zi(bits), cr(bits), ci(bits), r2(bits), i2(bits);
  mpfr_set_str(cr.get(), "-0.1", 10, MPFR_RNDN);
  mpfr_set_str(ci.get(), "0.1", 10, MPFR_RNDN);
  mpfr_set(zr.get(), cr.get(), MPFR_RNDN);
  mpfr_set(zi.get(), ci.get(), MPFR_RNDN);
  for (auto _ : state) {
    mpfr_sqr(r2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(i2.get(), zi.get(), MPFR_RNDN);
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), r2.get(), i2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
    benchmark::DoNotOptimize(zr.get());
  }
}

// The function is a template argument, so one body serves each in-place function without
// parameters.
template <void (THugeFloatMath::*Function)()>
void HugeFunction(benchmark::State& state) {
  THugeFloatMath r(state.range(0)), x(state.range(0));
  // Positive, as Ln requires, and below 1.
  x.Parse("0.7390851332151606416553120876738734040134117589007574649656806357732846548835475945993761069317");
  for (auto _ : state) {
    r.Assign(x);
    (r.*Function)();
    benchmark::DoNotOptimize(r.Words());
  }
}

// A location's text as users keep them: a sign, "0." and the precision's digits.
std::string LocationText(int32_t digits) {
  // The fixed seed gives the parse and print benchmarks of both sides the same text for the same
  // digits.
  std::mt19937 generator(7);
  std::string text = "-0.";
  for (int32_t i = 0; i < digits; ++i) text += static_cast<char>('0' + generator() % 10);
  return text;
}

void HugeParse(benchmark::State& state) {
  const std::string text = LocationText(state.range(0));
  THugeFloatMath value(state.range(0));
  for (auto _ : state) {
    value.Parse(text);
    benchmark::DoNotOptimize(value.Words());
  }
}

void MpfrParse(benchmark::State& state) {
  const std::string text = LocationText(state.range(0));
  TMpfr value(BitsOf(state.range(0)));
  for (auto _ : state) {
    mpfr_set_str(value.get(), text.c_str(), 10, MPFR_RNDN);
    benchmark::DoNotOptimize(value.get());
  }
}

void HugePrint(benchmark::State& state) {
  THugeFloatMath value(state.range(0));
  value.Parse(LocationText(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(value.ToString());
}

// MPFR's digits of the value, as many as the precision's.
void MpfrDigits(TMpfr& value, int32_t digits) {
  // mpfr_get_str returns the exponent apart from the digits, and here it is dropped, so no decimal
  // point is placed. Given a null buffer it allocates the text, which mpfr_free_str must release;
  // both are part of the measured time.
  mpfr_exp_t exponent;
  char* text = mpfr_get_str(nullptr, &exponent, 10, digits, value.get(), MPFR_RNDN);
  benchmark::DoNotOptimize(text);
  mpfr_free_str(text);
}

void MpfrPrint(benchmark::State& state) {
  TMpfr value(BitsOf(state.range(0)));
  // The temporary string lives until the end of this statement, so its c_str() stays valid during
  // the call.
  mpfr_set_str(value.get(), LocationText(state.range(0)).c_str(), 10, MPFR_RNDN);
  for (auto _ : state) MpfrDigits(value, state.range(0));
}

// One parse and one print, as a location read from a file and written back.
void HugeTextRoundTrip(benchmark::State& state) {
  const std::string text = LocationText(state.range(0));
  THugeFloatMath value(state.range(0));
  for (auto _ : state) {
    value.Parse(text);
    benchmark::DoNotOptimize(value.ToString());
  }
}

void MpfrTextRoundTrip(benchmark::State& state) {
  const std::string text = LocationText(state.range(0));
  TMpfr value(BitsOf(state.range(0)));
  for (auto _ : state) {
    mpfr_set_str(value.get(), text.c_str(), 10, MPFR_RNDN);
    MpfrDigits(value, state.range(0));
  }
}

}  // namespace

// The sizes are decimal digits. The macro starts with an arrow because it continues the
// registration that BENCHMARK returns.
#define ZV_SIZES ->Arg(20)->Arg(100)->Arg(300)->Arg(1000)
BENCHMARK(HugeAdd) ZV_SIZES;
BENCHMARK(MpfrAdd) ZV_SIZES;
// Products also at the largest precision users reach, the unit the Newton functions are counted in.
#define ZV_NEWTON_SIZES ZV_SIZES->Arg(2500)
BENCHMARK(HugeMul) ZV_NEWTON_SIZES;
BENCHMARK(MpfrMul) ZV_NEWTON_SIZES;
BENCHMARK(HugeSqr) ZV_NEWTON_SIZES;
BENCHMARK(MpfrSqr) ZV_NEWTON_SIZES;
BENCHMARK(HugeDiv) ZV_NEWTON_SIZES;
BENCHMARK(MpfrDiv) ZV_NEWTON_SIZES;
BENCHMARK(HugeSqrt) ZV_NEWTON_SIZES;
BENCHMARK(MpfrSqrt) ZV_NEWTON_SIZES;
BENCHMARK(HugeStep) ZV_SIZES;
BENCHMARK(MpfrStep) ZV_SIZES;
BENCHMARK_TEMPLATE(HugeFunction, &THugeFloatMath::Sin)->Arg(1000)->Arg(2450)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(HugeFunction, &THugeFloatMath::Cos)->Arg(1000)->Arg(2450)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(HugeFunction, &THugeFloatMath::Exp)->Arg(1000)->Arg(2450)->Arg(2500)->Unit(benchmark::kMillisecond);
// Ln is timed at 1000 digits only, unlike the three functions above.
BENCHMARK_TEMPLATE(HugeFunction, &THugeFloatMath::Ln)->Arg(1000)->Unit(benchmark::kMillisecond);

// The last two steps are fourfold, which shows how a conversion scales: from 4000 to 16000 digits
// a quadratic one takes 16 times as long, a linear one 4 times.
#define ZV_TEXT_SIZES ->Arg(100)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond)
BENCHMARK(HugeParse) ZV_TEXT_SIZES;
BENCHMARK(MpfrParse) ZV_TEXT_SIZES;
BENCHMARK(HugePrint) ZV_TEXT_SIZES;
BENCHMARK(MpfrPrint) ZV_TEXT_SIZES;
BENCHMARK(HugeTextRoundTrip) ZV_TEXT_SIZES;
BENCHMARK(MpfrTextRoundTrip) ZV_TEXT_SIZES;

BENCHMARK_MAIN();
