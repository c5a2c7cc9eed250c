// The arbitrary-precision twins in generated code beside the same iteration on MPFR: z = z² + c, with z
// kept on the register stack and c loaded each iteration, as compiled code does it, at 30, 100 and 1000
// digits. Each pair first checks that both give the same z; time per iteration is reported.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compiler/CompExecutable.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"

namespace {

using namespace zv;

constexpr int32_t Iterations = 100;
// The values are text so that each library rounds them at its own full precision. A double literal
// of 0.1 is exact to only about 16 digits.
constexpr const char* StartRe = "0.1";
constexpr const char* StartIm = "0.05";
constexpr const char* ConstantRe = "-0.52";
constexpr const char* ConstantIm = "0.31";

// A processor call with a number pointer, as generated code makes it.
void EmitNumberCall(TX86Assembler& a, const void* routine, const THugeFloatBase* number) {
  // The processor pointer is read from the context when the code runs, but the number's address is
  // fixed into the code here, so the number must stay at that address as long as the code can run.
  a.MovRegMem(w64, rDI, MakeBaseOperand(RegContext, ctx::HugeProcessor));
  a.MovRegImm64(rSI, static_cast<int64_t>(reinterpret_cast<intptr_t>(number)));
  EmitOutCall(a, routine);
}

struct THugeLoop {
  explicit THugeLoop(int32_t digits) {
    Configuration.SetFloatType(ftArbitrary);
    Configuration.SetPrecision(digits);
    Code = std::make_unique<TExecutableCodeAssembler>(Configuration);
    Context = CreateRunTimeContext(Configuration);
    // The numbers must exist before any code is emitted, since their addresses go into it. Later
    // parsing changes them in place.
    for (auto* n : {&Zr, &Zi, &Cr, &Ci}) *n = std::make_unique<THugeFloatMath>(digits);
    Cr->Parse(ConstantRe);
    Ci->Parse(ConstantIm);
    const void* push = reinterpret_cast<const void*>(&zv_HugePushValue);
    const void* pop = reinterpret_cast<const void*>(&zv_HugePopToValue);
    TX86Assembler& a = Code->Assembler();
    Code->EmitEntry();
    // The imaginary part goes first, so the real part lies on top. The constant is pushed in the
    // same order, and the pops after the loop take the real part first.
    EmitNumberCall(a, push, Zi.get());
    EmitNumberCall(a, push, Zr.get());
    // rBX is callee-saved in the calling convention used here, so the count survives the calls in
    // the loop body.
    a.MovRegImm(w32, rBX, Iterations);
    const TX86Label top = a.NewLabel();
    a.Bind(top);
    EmitHugeRoutineCall(a, rtComplexSqr);
    EmitNumberCall(a, push, Ci.get());
    EmitNumberCall(a, push, Cr.get());
    EmitHugeRoutineCall(a, rtComplexAdd);
    // The decrement sets the zero flag that the jump tests, so nothing that changes flags may come
    // between them.
    a.DecReg(w32, rBX);
    a.Jcc(ccNotEqual, top);
    EmitNumberCall(a, pop, Zr.get());
    EmitNumberCall(a, pop, Zi.get());
    Code->EmitExit();
  }
  ~THugeLoop() { FreeRunTimeContext(Context); }

  void Run() {
    // The pops of the previous run overwrote the start values, so they are set again. This parsing
    // is part of the measured time, as in the MPFR loop.
    Zr->Parse(StartRe);
    Zi->Parse(StartIm);
    RunCompiledCode(Code->CodeAddress(), Context);
  }

  TFloatConfiguration Configuration;
  std::unique_ptr<TExecutableCodeAssembler> Code;
  TRunTimeContext* Context = nullptr;
  std::unique_ptr<THugeFloatMath> Zr, Zi, Cr, Ci;
};

struct TMpfrLoop {
  explicit TMpfrLoop(int32_t digits) {
    // Bits per decimal digit, rounded up, plus 32 guard bits: 30 digits give 100 + 32 = 132 bits.
    const auto bits = static_cast<mpfr_prec_t>(std::ceil(digits * 3.3219280948873623) + 32);
    for (mpfr_ptr v : {zr, zi, cr, ci, t}) mpfr_init2(v, bits);
    mpfr_set_str(cr, ConstantRe, 10, MPFR_RNDN);
    mpfr_set_str(ci, ConstantIm, 10, MPFR_RNDN);
  }
  ~TMpfrLoop() {
    for (mpfr_ptr v : {zr, zi, cr, ci, t}) mpfr_clear(v);
  }
  void Run() {
    mpfr_set_str(zr, StartRe, 10, MPFR_RNDN);
    mpfr_set_str(zi, StartIm, 10, MPFR_RNDN);
    for (int32_t i = 0; i < Iterations; ++i) {
      // The new real part waits in t because the imaginary part still needs the old zr. From 0.1
      // and 0.05, t becomes 0.01, -0.0075, then 0.0075; zi becomes 0.005, 0.01, then 0.32; zr ends
      // as -0.5125.
      mpfr_sqr(t, zr, MPFR_RNDN);
      mpfr_fms(t, zi, zi, t, MPFR_RNDN);  // y² - x²
      mpfr_neg(t, t, MPFR_RNDN);
      mpfr_mul(zi, zi, zr, MPFR_RNDN);
      mpfr_mul_2ui(zi, zi, 1, MPFR_RNDN);
      mpfr_add(zi, zi, ci, MPFR_RNDN);
      mpfr_add(zr, t, cr, MPFR_RNDN);
    }
  }
  mpfr_t zr, zi, cr, ci, t;
};

// Both loops must give the same z to all but the last few digits before either is timed.
void CheckSame(THugeLoop& ours, TMpfrLoop& reference, int32_t digits) {
  ours.Run();
  reference.Run();
  THugeFloatMath re(digits), im(digits);
  re.Parse(ours.Zr->ToString());
  im.Parse(ours.Zi->ToString());
  const auto differs = [&](const THugeFloatMath& value, mpfr_srcptr expected) {
    mpfr_t got, difference;
    mpfr_init2(got, mpfr_get_prec(expected));
    mpfr_init2(difference, mpfr_get_prec(expected));
    mpfr_set_str(got, value.ToString().c_str(), 10, MPFR_RNDN);
    mpfr_sub(difference, got, expected, MPFR_RNDN);
    // Zero has no meaningful exponent, so it is tested first. The tolerance is absolute: at 30
    // digits the limit is -73, so a difference below 2^-73, about 1e-22, passes.
    const bool bad = mpfr_zero_p(difference) == 0 &&
                     mpfr_get_exp(difference) > -static_cast<mpfr_exp_t>((digits - 8) * 3.3219280948873623);
    mpfr_clear(got);
    mpfr_clear(difference);
    return bad;
  };
  if (differs(re, reference.zr) || differs(im, reference.zi)) {
    std::fprintf(stderr, "the twin loop and the MPFR loop differ at %d digits\n", digits);
    std::abort();
  }
}

void BM_HugeTwinLoop(benchmark::State& state) {
  const auto digits = static_cast<int32_t>(state.range(0));
  THugeLoop ours(digits);
  TMpfrLoop reference(digits);
  // The check also runs both loops once before timing; each run starts afresh, so it leaves
  // nothing behind that changes the timed result.
  CheckSame(ours, reference, digits);
  for (auto _ : state) ours.Run();
  // An item is one step of z, not one run, so the rates of both loops compare directly.
  state.SetItemsProcessed(state.iterations() * Iterations);
}
BENCHMARK(BM_HugeTwinLoop)->Arg(30)->Arg(100)->Arg(1000);

void BM_MpfrLoop(benchmark::State& state) {
  const auto digits = static_cast<int32_t>(state.range(0));
  TMpfrLoop reference(digits);
  for (auto _ : state) reference.Run();
  state.SetItemsProcessed(state.iterations() * Iterations);
}
// The arguments match those of the twin loop, whose check covers this reference at each precision.
BENCHMARK(BM_MpfrLoop)->Arg(30)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
