/*
 * Runs the arbitrary-precision routines, called twins here, from freshly generated machine code
 * and compares what they leave with the same formulas in long double. A test pushes operands on
 * the register stack of the context's THugeProcessor, emits one call, runs the code, then reads
 * the register stack, EAX or a colour copied from the machine stack. The context and its processor
 * survive from call to call while the code is made anew, so each run has to clear the register
 * stack before it pushes. Later tests apply the same pattern to the periodicity step of the loop
 * tail, and the last ones check the routine table itself.
 */
#include "compiler/CompHugeRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "compiler/CompRoutineShims.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/compiler/AbiHarness.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using harness::TTestCode;
using Values = std::vector<long double>;  // top of the stack first
using C = std::complex<long double>;

// Offset in the test's data block. EAX goes here after a call and RSP 8 bytes further on.
constexpr int32_t ResultSlot = 0;

// Runs one twin through the call sequence of generated code, with the out-call check installed, on a
// processor that holds the operands; returns what EAX held after the call.
struct TTwinRun {
  explicit TTwinRun(int32_t digits = 30) : Test(MakeTest(digits)) {}

  // The test object comes with a context for 30 digits. Another digit count needs a new one,
  // because a context is created from the configuration: free the old one, set the precision,
  // create, then point FormulaData at the test's block again. Setting the precision after the
  // creation would come too late for that context.
  static std::unique_ptr<TTestCode> MakeTest(int32_t digits) {
    auto test = std::make_unique<TTestCode>(ftArbitrary);
    if (digits != 30) {
      FreeRunTimeContext(test->Context);
      test->Configuration.SetPrecision(digits);
      test->Context = CreateRunTimeContext(test->Configuration);
      test->Context->Common.FormulaData = test->Block;
    }
    return test;
  }

  THugeProcessor& Processor() { return *Test->Context->Common.HugeProcessor; }
  // Fresh code for the next call; the context and its processor stay.
  TX86Assembler& NewCode() {
    // The assembler of the previous call is replaced here, so a reference returned by an earlier
    // NewCode must not be used any more.
    Test->Code = std::make_unique<TExecutableCodeAssembler>(Test->Configuration);
    return Test->A();
  }

  // Operands are listed top first and therefore pushed from last to first: {0.75, -0.5} pushes
  // -0.5, then 0.75, which becomes register 0. The filler integers 1000, 1001 and so on go in
  // before them and end up below. EAX is loaded right before the call, since the conversions take
  // their operand there.
  int32_t Run(int32_t id, const Values& operands, int32_t eax = 0, int32_t filled = 0) {
    harness::TCallCheckScope check;
    THugeProcessor& p = Processor();
    p.ClearStack();
    for (int32_t i = 0; i < filled; ++i) p.PushInteger(1000 + i);
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) p.PushExtended(*it);
    TX86Assembler& a = NewCode();
    Test->Begin();
    a.MovRegImm(w32, rAX, eax);
    EmitHugeRoutineCall(a, id);
    a.MovMemReg(w32, Test->Data(ResultSlot), rAX);
    a.MovRegReg(w64, rCX, rSP);
    a.MovMemReg(w64, Test->Data(ResultSlot + 8), rCX);
    Test->End();
    Test->Run();
    // One emitted routine must show up as exactly one checked call. Expecting 1 again in a second
    // run on the same object relies on the scope above starting the counts afresh.
    EXPECT_EQ(zv_test_CallCheckCounts.Calls, 1);
    EXPECT_EQ(zv_test_CallCheckCounts.Misaligned, 0);
    EXPECT_EQ(zv_test_CallCheckCounts.WrongMxcsr, 0);
    EXPECT_EQ(zv_test_CallCheckCounts.FilledX87, 0);
    return Test->At<int32_t>(ResultSlot);
  }

  // Top() is the index of the top register and equals kRegisterCount when the stack is empty, so
  // the loop visits just the filled registers. With eight registers and two values Top() is 6, and
  // i takes 0 and 1. Register(i) counts from the top, which gives the same order as the operand
  // lists.
  Values Stack() {
    Values values;
    THugeProcessor& p = Processor();
    for (int32_t i = 0; p.Top() + i < THugeProcessor::kRegisterCount; ++i)
      values.push_back(p.Register(i).GetExtended());
    return values;
  }

  std::unique_ptr<TTestCode> Test;
};

// The tolerance is relative for expected values above 1 in size and absolute below: 1e-15 for
// 0.001, but 1e-12 for 1000. NaN compares unequal to everything, so it needs its own test first.
bool Near(long double got, long double expected) {
  if (std::isnan(expected)) return std::isnan(got);
  return std::fabs(got - expected) <= 1e-15L * std::max(1.0L, std::fabs(expected));
}

// ---- every twin against the same formula in long double

struct TValueCase {
  const char* Name;
  int32_t Id;
  Values Operands;
  std::function<Values(const Values&)> Expected;
};

// The real part lies on top of the imaginary part, in operands and results alike.
Values Pair(C z) { return {z.real(), z.imag()}; }
// X is the complex number on top of the stack and Y the one below it. A swapped routine exchanges
// their roles in the formula, not their places on the stack.
C X(const Values& v) { return {v[0], v[1]}; }
C Y(const Values& v) { return {v[2], v[3]}; }

std::vector<TValueCase> ValueCases() {
  const Values xy = {0.75L, -0.5L, 1.25L, 0.4L};
  const Values z = {0.75L, -0.5L};
  // Two-operand routines use up both values. For a one-operand routine -2.5 is a bystander: its
  // formula returns v[1] as well, so the case fails if the routine pops or changes the value
  // underneath.
  const Values f2 = {0.6L, -2.5L};
  // A complex number on top of a float. Cases with the float on top spell out {1.5, 0.75, -0.5}
  // instead.
  const Values xf = {0.75L, -0.5L, 1.5L};
  return {
      {"ComplexAdd", rtComplexAdd, xy, [](const Values& v) { return Pair(X(v) + Y(v)); }},
      {"ComplexSubtract", rtComplexSubtract, xy, [](const Values& v) { return Pair(X(v) - Y(v)); }},
      {"ComplexSubtractSwapped", rtComplexSubtractSwapped, xy, [](const Values& v) { return Pair(Y(v) - X(v)); }},
      {"ComplexMultiply", rtComplexMultiply, xy, [](const Values& v) { return Pair(X(v) * Y(v)); }},
      {"ComplexDivide", rtComplexDivide, xy, [](const Values& v) { return Pair(X(v) / Y(v)); }},
      {"ComplexDivideSwapped", rtComplexDivideSwapped, xy, [](const Values& v) { return Pair(Y(v) / X(v)); }},
      {"ComplexPower", rtComplexPower, xy, [](const Values& v) { return Pair(std::exp(Y(v) * std::log(X(v)))); }},
      {"ComplexPowerSwapped", rtComplexPowerSwapped, xy,
       [](const Values& v) { return Pair(std::exp(X(v) * std::log(Y(v)))); }},
      {"ComplexNegate", rtComplexNegate, z, [](const Values& v) { return Pair(-X(v)); }},
      {"ComplexSin", rtComplexSin, z, [](const Values& v) { return Pair(std::sin(X(v))); }},
      {"ComplexArcSin", rtComplexArcSin, z, [](const Values& v) { return Pair(std::asin(X(v))); }},
      {"ComplexSinh", rtComplexSinh, z, [](const Values& v) { return Pair(std::sinh(X(v))); }},
      {"ComplexArcSinh", rtComplexArcSinh, z, [](const Values& v) { return Pair(std::asinh(X(v))); }},
      {"ComplexCos", rtComplexCos, z, [](const Values& v) { return Pair(std::cos(X(v))); }},
      {"ComplexArcCos", rtComplexArcCos, z,
       [](const Values& v) {  // -i log(X + sqrt(X² - 1)), the template's branch
         // std::acos cannot serve here, as it picks the other sign. For 0.75 - 0.5i this formula
         // gives about -0.889 - 0.606i, whereas std::acos gives 0.889 + 0.606i.
         const C z = X(v);
         return Pair(C(0, -1) * std::log(z + std::sqrt(z * z - 1.0L)));
       }},
      {"ComplexCosh", rtComplexCosh, z, [](const Values& v) { return Pair(std::cosh(X(v))); }},
      {"ComplexArcCosh", rtComplexArcCosh, z,
       [](const Values& v) {
         // The same logarithm as in ComplexArcCos, without the factor -i: about 0.606 - 0.889i for
         // this operand. Writing it out keeps the branch fixed by sqrt(z² - 1), which differs from
         // std::acosh for numbers such as -2.
         const C z = X(v);
         return Pair(std::log(z + std::sqrt(z * z - 1.0L)));
       }},
      {"ComplexTan", rtComplexTan, z, [](const Values& v) { return Pair(std::tan(X(v))); }},
      {"ComplexArcTan", rtComplexArcTan, z, [](const Values& v) { return Pair(std::atan(X(v))); }},
      {"ComplexTanh", rtComplexTanh, z, [](const Values& v) { return Pair(std::tanh(X(v))); }},
      {"ComplexArcTanh", rtComplexArcTanh, z, [](const Values& v) { return Pair(std::atanh(X(v))); }},
      {"ComplexCotan", rtComplexCotan, z, [](const Values& v) { return Pair(1.0L / std::tan(X(v))); }},
      {"ComplexCotanh", rtComplexCotanh, z, [](const Values& v) { return Pair(1.0L / std::tanh(X(v))); }},
      {"ComplexSqr", rtComplexSqr, z, [](const Values& v) { return Pair(X(v) * X(v)); }},
      {"ComplexTimesTwo", rtComplexTimesTwo, z, [](const Values& v) { return Pair(2.0L * X(v)); }},
      {"ComplexTimesI", rtComplexTimesI, z, [](const Values& v) { return Pair(C(0, 1) * X(v)); }},
      {"ComplexTimesMinusI", rtComplexTimesMinusI, z, [](const Values& v) { return Pair(C(0, -1) * X(v)); }},
      {"ComplexCube", rtComplexCube, z, [](const Values& v) { return Pair(X(v) * X(v) * X(v)); }},
      {"ComplexFourth", rtComplexFourth, z, [](const Values& v) { return Pair(std::pow(X(v), 4)); }},
      {"ComplexSqrt", rtComplexSqrt, z, [](const Values& v) { return Pair(std::sqrt(X(v))); }},
      {"ComplexLog", rtComplexLog, z, [](const Values& v) { return Pair(std::log(X(v))); }},
      {"ComplexExp", rtComplexExp, z, [](const Values& v) { return Pair(std::exp(X(v))); }},
      {"ComplexAbs", rtComplexAbs, z, [](const Values& v) { return Values{std::fabs(v[0]), std::fabs(v[1])}; }},
      {"ComplexModulus", rtComplexModulus, z, [](const Values& v) { return Values{std::abs(X(v))}; }},
      {"ComplexModulusComplex", rtComplexModulusComplex, z,
       [](const Values& v) { return Values{std::abs(X(v)), 0}; }},
      {"ComplexNorm", rtComplexNorm, z, [](const Values& v) { return Values{std::norm(X(v))}; }},
      {"ComplexReciprocal", rtComplexReciprocal, z, [](const Values& v) { return Pair(1.0L / X(v)); }},
      {"ComplexConjugate", rtComplexConjugate, z, [](const Values& v) { return Pair(std::conj(X(v))); }},
      {"ComplexReal", rtComplexReal, z, [](const Values& v) { return Values{v[0]}; }},
      {"ComplexImag", rtComplexImag, z, [](const Values& v) { return Values{v[1]}; }},
      {"ComplexFlip", rtComplexFlip, z, [](const Values& v) { return Values{v[1], v[0]}; }},
      {"ComplexZero", rtComplexZero, z, [](const Values&) { return Values{0, 0}; }},
      {"ComplexArg", rtComplexArg, z, [](const Values& v) { return Values{std::arg(X(v))}; }},
      {"FloatAdd", rtFloatAdd, f2, [](const Values& v) { return Values{v[0] + v[1]}; }},
      {"FloatSubtract", rtFloatSubtract, f2, [](const Values& v) { return Values{v[0] - v[1]}; }},
      {"FloatSubtractSwapped", rtFloatSubtractSwapped, f2, [](const Values& v) { return Values{v[1] - v[0]}; }},
      {"FloatMultiply", rtFloatMultiply, f2, [](const Values& v) { return Values{v[0] * v[1]}; }},
      {"FloatDivide", rtFloatDivide, f2, [](const Values& v) { return Values{v[0] / v[1]}; }},
      {"FloatDivideSwapped", rtFloatDivideSwapped, f2, [](const Values& v) { return Values{v[1] / v[0]}; }},
      {"FloatModulo", rtFloatModulo, {7.5L, -2.0L}, [](const Values& v) { return Values{std::fmod(v[0], v[1])}; }},
      {"FloatModuloSwapped", rtFloatModuloSwapped, {-2.0L, 7.5L},
       [](const Values& v) { return Values{std::fmod(v[1], v[0])}; }},
      {"FloatPower", rtFloatPower, f2, [](const Values& v) { return Values{std::pow(std::fabs(v[0]), v[1])}; }},
      {"FloatPowerSwapped", rtFloatPowerSwapped, {-2.5L, 0.6L},
       [](const Values& v) { return Values{std::pow(std::fabs(v[1]), v[0])}; }},
      {"FloatNegate", rtFloatNegate, f2, [](const Values& v) { return Values{-v[0], v[1]}; }},
      {"FloatSin", rtFloatSin, f2, [](const Values& v) { return Values{std::sin(v[0]), v[1]}; }},
      {"FloatArcSin", rtFloatArcSin, f2, [](const Values& v) { return Values{std::asin(v[0]), v[1]}; }},
      {"FloatSinh", rtFloatSinh, f2, [](const Values& v) { return Values{std::sinh(v[0]), v[1]}; }},
      {"FloatArcSinh", rtFloatArcSinh, f2, [](const Values& v) { return Values{std::asinh(v[0]), v[1]}; }},
      {"FloatCos", rtFloatCos, f2, [](const Values& v) { return Values{std::cos(v[0]), v[1]}; }},
      {"FloatArcCos", rtFloatArcCos, f2, [](const Values& v) { return Values{std::acos(v[0]), v[1]}; }},
      {"FloatCosh", rtFloatCosh, f2, [](const Values& v) { return Values{std::cosh(v[0]), v[1]}; }},
      {"FloatArcCosh", rtFloatArcCosh, {1.75L}, [](const Values& v) { return Values{std::acosh(v[0])}; }},
      {"FloatTan", rtFloatTan, f2, [](const Values& v) { return Values{std::tan(v[0]), v[1]}; }},
      {"FloatArcTan", rtFloatArcTan, f2, [](const Values& v) { return Values{std::atan(v[0]), v[1]}; }},
      {"FloatTanh", rtFloatTanh, f2, [](const Values& v) { return Values{std::tanh(v[0]), v[1]}; }},
      {"FloatArcTanh", rtFloatArcTanh, f2, [](const Values& v) { return Values{std::atanh(v[0]), v[1]}; }},
      {"FloatCotan", rtFloatCotan, f2, [](const Values& v) { return Values{1.0L / std::tan(v[0]), v[1]}; }},
      {"FloatCotanh", rtFloatCotanh, f2, [](const Values& v) { return Values{1.0L / std::tanh(v[0]), v[1]}; }},
      {"FloatSqr", rtFloatSqr, f2, [](const Values& v) { return Values{v[0] * v[0], v[1]}; }},
      {"FloatTimesTwo", rtFloatTimesTwo, f2, [](const Values& v) { return Values{2 * v[0], v[1]}; }},
      {"FloatTimesI", rtFloatTimesI, f2, [](const Values& v) { return Values{0, v[0], v[1]}; }},
      {"FloatTimesMinusI", rtFloatTimesMinusI, f2, [](const Values& v) { return Values{0, -v[0], v[1]}; }},
      {"FloatCube", rtFloatCube, f2, [](const Values& v) { return Values{v[0] * v[0] * v[0], v[1]}; }},
      {"FloatFourth", rtFloatFourth, f2, [](const Values& v) { return Values{std::pow(v[0], 4), v[1]}; }},
      {"FloatSqrt", rtFloatSqrt, f2, [](const Values& v) { return Values{std::sqrt(v[0]), v[1]}; }},
      {"FloatLog", rtFloatLog, {-0.6L}, [](const Values& v) { return Values{std::log(-v[0])}; }},
      {"FloatExp", rtFloatExp, f2, [](const Values& v) { return Values{std::exp(v[0]), v[1]}; }},
      {"FloatAbs", rtFloatAbs, {-0.6L}, [](const Values& v) { return Values{-v[0]}; }},
      {"FloatReciprocal", rtFloatReciprocal, f2, [](const Values& v) { return Values{1 / v[0], v[1]}; }},
      {"ComplexTimesFloat", rtComplexTimesFloat, xf, [](const Values& v) { return Pair(X(v) * v[2]); }},
      {"FloatTimesComplex", rtFloatTimesComplex, {1.5L, 0.75L, -0.5L},
       [](const Values& v) { return Pair(v[0] * C(v[1], v[2])); }},
      {"ComplexPlusFloat", rtComplexPlusFloat, xf, [](const Values& v) { return Pair(X(v) + v[2]); }},
      {"FloatPlusComplex", rtFloatPlusComplex, {1.5L, 0.75L, -0.5L},
       [](const Values& v) { return Pair(v[0] + C(v[1], v[2])); }},
      {"ComplexMinusFloat", rtComplexMinusFloat, xf, [](const Values& v) { return Pair(X(v) - v[2]); }},
      {"FloatMinusComplex", rtFloatMinusComplex, {1.5L, 0.75L, -0.5L},
       [](const Values& v) { return Pair(v[0] - C(v[1], v[2])); }},
      {"FloatMinusComplexSwapped", rtFloatMinusComplexSwapped, xf,
       [](const Values& v) { return Pair(v[2] - X(v)); }},
      {"ComplexMinusFloatSwapped", rtComplexMinusFloatSwapped, {1.5L, 0.75L, -0.5L},
       [](const Values& v) { return Pair(C(v[1], v[2]) - v[0]); }},
      {"ComplexDivFloat", rtComplexDivFloat, xf, [](const Values& v) { return Pair(X(v) / v[2]); }},
      {"ComplexDivFloatSwapped", rtComplexDivFloatSwapped, {1.5L, 0.75L, -0.5L},
       [](const Values& v) { return Pair(C(v[1], v[2]) / v[0]); }},
      {"FloatToComplex", rtFloatToComplex, f2, [](const Values& v) { return Values{v[0], 0, v[1]}; }},
  };
}

// GoogleTest finds PrintTo through the argument's namespace and uses it in messages; without it a
// failing case would be shown as raw bytes.
void PrintTo(const TValueCase& c, std::ostream* out) { *out << c.Name; }

class HugeTwinValues : public ::testing::TestWithParam<TValueCase> {};

// The formula gets the same operand list that was pushed, so both sides start from equal long
// double values, and the comparison covers the whole stack and not just the top.
TEST_P(HugeTwinValues, AgreeWithTheFormulaThroughTheCallSequence) {
  const TValueCase& c = GetParam();
  TTwinRun run;
  run.Run(c.Id, c.Operands);
  const Values got = run.Stack();
  const Values expected = c.Expected(c.Operands);
  // A wrong number of pops or pushes must end the test here, because the loop below indexes both
  // lists with the same i.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(Near(got[i], expected[i])) << "ST(" << i << ") " << static_cast<double>(got[i]) << " expected "
                                           << static_cast<double>(expected[i]);
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits. The instantiation also covers the second TEST_P of this fixture further down.
INSTANTIATE_TEST_SUITE_P(Twins, HugeTwinValues, ::testing::ValuesIn(ValueCases()),
                         [](const ::testing::TestParamInfo<TValueCase>& info) { return std::string(info.param.Name); });

// With registers below the operands filled, a twin uses only its operands and the free registers it
// declares, and leaves the registers below untouched.
TEST_P(HugeTwinValues, KeepRegistersBelowWhenTheDeclaredNeedIsFree) {
  const TValueCase& c = GetParam();
  // The formula is evaluated here only to learn how many values the routine leaves.
  const int32_t results = static_cast<int32_t>(c.Expected(c.Operands).size());
  // A routine may leave more than it takes. FloatTimesI starts with two values and ends with
  // three, so the larger of the two counts must be kept free of filler.
  const int32_t used = std::max<int32_t>(static_cast<int32_t>(c.Operands.size()), results);
  // Fills every register the routine has not claimed. ComplexArcTanh has two operands, two results
  // and a Need of 4, which leaves 8 - 2 - 4 = 2 fillers. If a routine used one register more than
  // its table entry says, it would run into them.
  const int32_t filled = THugeProcessor::kRegisterCount - used - HugeRoutine(c.Id).Need;
  ASSERT_GE(filled, 0);
  TTwinRun run;
  run.Run(c.Id, c.Operands, 0, filled);
  const Values got = run.Stack();
  ASSERT_EQ(static_cast<int32_t>(got.size()), results + filled);
  // The last filler pushed lies highest: with two fillers and two results, got[2] is 1001 and
  // got[3] is 1000. They are compared exactly, as nothing may have been computed with them.
  for (int32_t i = 0; i < filled; ++i) EXPECT_EQ(got[results + i], 1000 + filled - 1 - i);
}

// ---- results in EAX, rounding, conversions

struct TIntCase {
  const char* Name;
  int32_t Id;
  Values Operands;
  int32_t Eax;       // the operand of a conversion
  int32_t Expected;  // EAX after the call
  Values Stack;      // what the twin leaves
};

// Halves round away from zero, so -2.5 gives -3 and 2.5 gives 3. Results outside 32 bits stop at
// the nearest limit: 2147483648 becomes 2147483647. A comparison gives -1, 0 or 1 for the top
// operand against the one below, and the swapped form turns the sign. Only the low byte of a bool
// counts, so 0x101 is 1 and 0x100 is 0. Zero to the power zero and the logarithm of zero both give
// 0 here.
std::vector<TIntCase> IntCases() {
  // Far outside the 32-bit range, to reach the limits from either side.
  const long double big = 3e10L;
  return {
      {"RoundMinusTwoAndHalf", rtFloatRound, {-2.5L}, 0, -3, {}},
      {"RoundTwoAndHalf", rtFloatRound, {2.5L}, 0, 3, {}},
      {"RoundPastTheLimit", rtFloatRound, {2147483648.0L}, 0, 2147483647, {}},
      {"FloorOf3e10", rtFloatFloor, {big}, 0, 2147483647, {}},
      {"FloorOfMinus3e10", rtFloatFloor, {-big}, 0, INT32_MIN, {}},
      {"FloorOfMinusHalf", rtFloatFloor, {-0.5L}, 0, -1, {}},
      {"CeilOfMinusHalf", rtFloatCeil, {-1.5L}, 0, -1, {}},
      {"TruncOfMinusPointNine", rtFloatTrunc, {-0.9L}, 0, 0, {}},
      {"TruncPastTheLimit", rtFloatTrunc, {-big}, 0, INT32_MIN, {}},
      {"CompareBelow", rtFloatCompare, {1, 2}, 0, -1, {}},
      {"CompareEqual", rtFloatCompare, {2, 2}, 0, 0, {}},
      {"CompareAbove", rtFloatCompare, {3, 2}, 0, 1, {}},
      {"CompareSwapped", rtFloatCompareSwapped, {1, 2}, 0, 1, {}},
      {"ComplexCompareEqual", rtComplexCompare, {1, 2, 1, 2}, 0, 0, {}},
      {"ComplexCompareImaginaryDiffers", rtComplexCompare, {1, 2, 1, 3}, 0, -1, {}},
      {"ComplexCompareRealDiffers", rtComplexCompare, {2, 2, 1, 2}, 0, 1, {}},
      {"IsInfOfNumber", rtFloatIsInf, {1e300L}, 0, 0, {}},
      {"IsNaNOfNumber", rtFloatIsNaN, {-1}, 0, 0, {}},
      {"ComplexRoundHalves", rtComplexRound, {-2.5L, 2.5L}, 0, 0, {-3, 3}},
      {"ComplexFloor", rtComplexFloor, {-0.5L, 1.5L}, 0, 0, {-1, 1}},
      {"ComplexCeil", rtComplexCeil, {-0.5L, 1.5L}, 0, 0, {0, 2}},
      {"ComplexTrunc", rtComplexTrunc, {-1.5L, big}, 0, 0, {-1, 2147483647}},
      {"IntToFloat", rtIntToFloat, {}, -7, 0, {-7}},
      {"IntToComplex", rtIntToComplex, {}, -7, 0, {-7, 0}},
      {"BoolToFloat", rtBoolToFloat, {}, 0x101, 0, {1}},
      {"BoolToComplex", rtBoolToComplex, {}, 0x100, 0, {0, 0}},
      {"FloatPowerOfZeroToZero", rtFloatPower, {0, 0}, 0, 0, {0}},
      {"ComplexPowerOfZeroToZero", rtComplexPower, {0, 0, 0, 0}, 0, 0, {0, 0}},
      {"FloatLogOfZero", rtFloatLog, {0}, 0, 0, {0}},
      {"ResetEmptiesTheStack", rtResetFPU, {1, 2, 3}, 0, 0, {}},
  };
}

void PrintTo(const TIntCase& c, std::ostream* out) { *out << c.Name; }

class HugeTwinIntegers : public ::testing::TestWithParam<TIntCase> {};

// Unlike the formula cases this compares without tolerance, since the expected stacks hold only
// whole numbers that long double represents exactly. The call has to come first, because Stack
// reads what it left behind.
TEST_P(HugeTwinIntegers, ReturnInEaxAndLeaveTheStack) {
  const TIntCase& c = GetParam();
  TTwinRun run;
  EXPECT_EQ(run.Run(c.Id, c.Operands, c.Eax), c.Expected);
  EXPECT_EQ(run.Stack(), c.Stack);
}

INSTANTIATE_TEST_SUITE_P(Twins, HugeTwinIntegers, ::testing::ValuesIn(IntCases()),
                         [](const ::testing::TestParamInfo<TIntCase>& info) { return std::string(info.param.Name); });

// ---- colours and printing

constexpr int32_t ColorIn = 64, ColorOut = 96, StackSlot = 128;

// Runs a colour twin with C1 (and C2 below it, for blend and compose) on the machine stack as generated
// code holds them; copies the colour left at [RSP] (if any) to ColorOut and checks that the machine stack
// moved by exactly the colours the twin produced or consumed.
TFloatColor RunColorTwin(TTwinRun& run, int32_t id, const Values& operands, std::vector<TFloatColor> colors) {
  harness::TCallCheckScope check;
  THugeProcessor& p = run.Processor();
  p.ClearStack();
  for (auto it = operands.rbegin(); it != operands.rend(); ++it) p.PushExtended(*it);
  TTestCode& t = *run.Test;
  TX86Assembler& a = run.NewCode();
  t.Begin();
  // RSP is remembered before any colour is pushed, both to measure the movement afterwards and to
  // restore it.
  a.MovMemReg(w64, t.Data(StackSlot), rSP);
  // Counting down pushes the last colour first, so colors[0] ends at [RSP] and a second colour 16
  // bytes above it.
  for (size_t i = colors.size(); i-- > 0;) {
    // The colours are copied into the data block now, while the emitted moves load them when the
    // code runs. There is room for two: offsets 64 to 95, with ColorOut following at 96.
    std::memcpy(&t.At<TFloatColor>(ColorIn + 16 * static_cast<int32_t>(i)), &colors[i], 16);
    a.SubRegImm(w64, rSP, 16);
    // A colour is 16 bytes and passes through RAX in two halves of 8.
    for (int32_t half = 0; half < 2; ++half) {
      a.MovRegMem(w64, rAX, t.Data(ColorIn + 16 * static_cast<int32_t>(i) + 8 * half));
      a.MovMemReg(w64, MakeBaseOperand(rSP, 8 * half), rAX);
    }
  }
  EmitHugeRoutineCall(a, id);
  // The kind tells whether a colour is left at [RSP]. A kind that consumes its colour leaves none,
  // so there is nothing to copy or remove.
  const THugeCallKind kind = HugeRoutine(id).Kind;
  const bool leaves = kind == hkColorProduce || kind == hkGradient || kind == hkColorScale || kind == hkColorPair;
  if (leaves) {
    for (int32_t half = 0; half < 2; ++half) {
      a.MovRegMem(w64, rAX, MakeBaseOperand(rSP, 8 * half));
      a.MovMemReg(w64, t.Data(ColorOut + 8 * half), rAX);
    }
    a.AddRegImm(w64, rSP, 16);
  }
  // Zero means the pushes and pops balance. For a blend the test pushes 32 bytes, the twin drops
  // one colour of 16, and the result removed above accounts for the other 16.
  a.MovRegReg(w64, rCX, rSP);
  a.SubRegMem(w64, rCX, t.Data(StackSlot));
  a.MovMemReg(w64, t.Data(StackSlot + 8), rCX);
  // Restoring RSP from the saved value lets the code after this point run on the right stack even
  // if the twin moved it wrongly; the difference is already stored and is reported as a failed
  // check instead.
  a.MovRegMem(w64, rSP, t.Data(StackSlot));
  t.End();
  t.Run();
  EXPECT_EQ(zv_test_CallCheckCounts.Calls, 1);
  EXPECT_EQ(zv_test_CallCheckCounts.Misaligned, 0);
  EXPECT_EQ(t.At<int64_t>(StackSlot + 8), 0) << "the machine stack moved by something else than the colours";
  // Callers of a consuming routine get a zeroed colour, which carries no result.
  return leaves ? t.At<TFloatColor>(ColorOut) : TFloatColor{};
}

// EXPECT_FLOAT_EQ accepts a few units in the last place, needed because many expected channels are
// themselves computed in float.
void ExpectColor(const TFloatColor& got, const TFloatColor& expected) {
  EXPECT_FLOAT_EQ(got.Red, expected.Red);
  EXPECT_FLOAT_EQ(got.Green, expected.Green);
  EXPECT_FLOAT_EQ(got.Blue, expected.Blue);
  EXPECT_FLOAT_EQ(got.Alpha, expected.Alpha);
}

TEST(HugeColorTwins, ConstructionEqualsTheDoubleResultInSinglePrecision) {
  TTwinRun run;
  // rgb(0.1, 0.2, 0.3): red is the first argument, on top.
  const TFloatColor rgb = RunColorTwin(run, rtRgb, {0.1L, 0.2L, 0.3L}, {});
  // Exact equality on purpose: each channel must be the double value rounded once to float, not
  // just close to it.
  EXPECT_EQ(rgb.Red, static_cast<float>(0.1));
  EXPECT_EQ(rgb.Green, static_cast<float>(0.2));
  EXPECT_EQ(rgb.Blue, static_cast<float>(0.3));
  EXPECT_EQ(rgb.Alpha, 1.0f);
  EXPECT_EQ(run.Stack(), Values{});
  ExpectColor(RunColorTwin(run, rtRgba, {1, 0.5L, 0, 0.25L}, {}), {1, 0.5f, 0, 0.25f});
  ExpectColor(RunColorTwin(run, rtHsl, {0, 1, 0.5L}, {}), {1, 0, 0, 1});
  // Hue runs in sixths of the circle, so 2 is green, while 0 in the case above is red.
  ExpectColor(RunColorTwin(run, rtHsla, {2, 1, 0.5L, 0.5L}, {}), {0, 1, 0, 0.5f});
}

TEST(HugeColorTwins, QueriesPushOneValueAndDropTheColour) {
  const TFloatColor color{0.25f, 0.5f, 0.75f, 0.125f};
  // The expected values follow from 0.25, 0.5 and 0.75. Blue is the largest channel and the spread
  // is 0.5, so hue is 4 + (0.25 - 0.5) / 0.5 = 3.5. Luminance is (0.75 + 0.25) / 2 = 0.5, and
  // saturation is 0.5 / (0.75 + 0.25) = 0.5.
  const struct {
    int32_t Id;
    long double Expected;
  } cases[] = {{rtColorRed, 0.25L},  {rtColorGreen, 0.5L}, {rtColorBlue, 0.75L}, {rtColorAlpha, 0.125L},
               {rtColorHue, 3.5L},   {rtColorSat, 0.5L},   {rtColorLum, 0.5L}};
  for (const auto& c : cases) {
    SCOPED_TRACE(RoutineName(c.Id));
    TTwinRun run;
    // The returned colour is ignored, because a query leaves its answer on the register stack.
    RunColorTwin(run, c.Id, {}, {color});
    const Values stack = run.Stack();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_NEAR(static_cast<double>(stack[0]), static_cast<double>(c.Expected), 1e-6);
  }
}

TEST(HugeColorTwins, ScaleBlendAndCompose) {
  const TFloatColor c1{0.2f, 0.4f, 0.6f, 0.5f}, c2{1, 0, 0.5f, 1};
  TTwinRun run;
  // Scaling includes alpha and does not clamp: blue becomes 1.2.
  ExpectColor(RunColorTwin(run, rtColorTimesFloat, {2}, {c1}), {0.4f, 0.8f, 1.2f, 1});
  ExpectColor(RunColorTwin(run, rtColorDivFloat, {4}, {c1}), {0.05f, 0.1f, 0.15f, 0.125f});
  ExpectColor(RunColorTwin(run, rtColorBlend, {0}, {c1, c2}), c1);
  ExpectColor(RunColorTwin(run, rtColorBlend, {1}, {c1, c2}), c2);
  // A factor beyond 1 extrapolates along the line from c1 to c2. Red is 0.2 + 2 * (1 - 0.2) = 1.8
  // and green 0.4 + 2 * (0 - 0.4) = -0.4, neither of them clamped.
  ExpectColor(RunColorTwin(run, rtColorBlend, {2}, {c1, c2}), {1.8f, -0.4f, 0.4f, 1.5f});
  // a = 0.5, alpha = 0.5 + 0.5 - 0.25 = 0.75, e = 2/3.
  const float e = static_cast<float>(0.5L / 0.75f);
  // Here a is the operand 0.5 times c2's alpha of 1. Red moves two thirds of the way from 0.2 to
  // 1, to about 0.733.
  ExpectColor(RunColorTwin(run, rtColorCompose, {0.5L}, {c1, c2}),
              {0.2f + (1 - 0.2f) * e, 0.4f - 0.4f * e, 0.6f + (0.5f - 0.6f) * e, 0.75f});
  // Nothing opaque on either side: the colour stays C1's and alpha 0.
  const TFloatColor clear{0.3f, 0.3f, 0.3f, 0};
  // Both alphas are 0, so the share of the second colour would be 0 / 0; the expected result shows
  // that case handled apart.
  ExpectColor(RunColorTwin(run, rtColorCompose, {0.5L}, {clear, TFloatColor{1, 1, 1, 0}}), clear);
  EXPECT_EQ(run.Stack(), Values{});
}

TEST(HugeColorTwins, GradientWithoutMapperIsTransparentBlack) {
  TTwinRun run;
  // The position operand must still be popped although no mapper uses it, which the empty stack
  // below confirms.
  ExpectColor(RunColorTwin(run, rtGradientInside, {0.5L}, {}), {0, 0, 0, 0});
  ExpectColor(RunColorTwin(run, rtGradientOutside, {0.5L}, {}), {0, 0, 0, 0});
  EXPECT_EQ(run.Stack(), Values{});
}

TEST(HugePrintTwins, AppendTheDecimalTextAtTheRunsDigits) {
  // A digit count other than 30 makes the harness build a new context for this run.
  TTwinRun run(40);
  run.Run(rtPrintComplex, {1.5L, -0.25L});
  // Both calls share one context, so the second text is added to the same buffer directly after
  // the first, with no separator.
  run.Run(rtPrintFloat, {0.5L});
  EXPECT_EQ(run.Stack(), Values{});
  const auto* buffer = static_cast<const std::string*>(run.Test->Context->Common.PrintBuffer);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(*buffer, "(1.5, -0.25)0.5");
}

// ---- the loop tail's periodicity test

// A context whose z and saved point are numbers of the run's digits, and code that runs the tail's
// periodicity step with EBX = remaining and returns EBX afterwards.
struct TPeriodicityRun {
  TPeriodicityRun() {
    // The context receives plain pointers; Numbers owns the objects and has to live as long as
    // code uses them. Index 0 is the real part and index 1 the imaginary part.
    THugeFractalVars& vars = Run.Test->Context->Vars.Huge;
    for (int32_t i = 0; i < 2; ++i) {
      Numbers.push_back(std::make_unique<THugeFloatMath>(Digits));
      vars.Z[i] = Numbers.back().get();
      Numbers.push_back(std::make_unique<THugeFloatMath>(Digits));
      vars.SavedPoint[i] = Numbers.back().get();
    }
    TCommonFractalVars& common = Run.Test->Context->Common;
    // The step does its work while remaining is below 1000. It saves z when remaining and the mask
    // share no bits, here for multiples of 4, and compares otherwise.
    common.PeriodicityStart = 1000;
    common.PeriodicityMask = 3;
    common.PeriodicitySavesLeft = 2;
    common.PeriodicityReload = 5;
    common.PeriodicityToleranceHuge = 1e-30L;
  }

  TCommonFractalVars& Common() { return Run.Test->Context->Common; }
  THugeFractalVars& Vars() { return Run.Test->Context->Vars.Huge; }

  // Sets z (or the saved point) to re + dre, im + dim at full precision.
  void Set(THugeFloatMath* const* point, long double re, long double im, long double dre = 0, long double dim = 0) {
    THugeProcessor& p = Run.Processor();
    // Each part comes as a large and a small term, because their sum can need more digits than
    // long double has: 0.25 + 1e-40 would collapse to 0.25 before it reached the processor.
    const long double parts[2][2] = {{re, dre}, {im, dim}};
    for (int32_t i = 0; i < 2; ++i) {
      p.PushExtended(parts[i][1]);
      p.PushExtended(parts[i][0]);
      // Adds the top into the register below and pops, leaving the sum on top; PopToValue then
      // stores it and empties the stack again.
      p.AddToRegisterPop(1);
      p.PopToValue(point[i]);
    }
  }

  int32_t Step(int32_t remaining) {
    harness::TCallCheckScope check;
    // Needed for the check at the end, which takes anything still on the stack as left there by
    // the step.
    Run.Processor().ClearStack();
    TTestCode& t = *Run.Test;
    TX86Assembler& a = Run.NewCode();
    t.Begin();
    // The step reads and changes the remaining count in EBX.
    a.MovRegImm(w32, rBX, remaining);
    EmitHugePeriodicityTest(a);
    a.MovMemReg(w32, t.Data(ResultSlot), rBX);
    t.End();
    t.Run();
    // At or above the start the code leaves before the call.
    EXPECT_EQ(zv_test_CallCheckCounts.Calls,
              static_cast<uint32_t>(remaining) < Run.Test->Context->Common.PeriodicityStart ? 1 : 0);
    EXPECT_EQ(zv_test_CallCheckCounts.Misaligned, 0);
    EXPECT_EQ(Run.Processor().Top(), THugeProcessor::kRegisterCount) << "the test left values on the stack";
    return t.At<int32_t>(ResultSlot);
  }

  // Sixty digits are enough to keep 1e-40 next to 0.25. The value is passed to Run below.
  static constexpr int32_t Digits = 60;
  TTwinRun Run{Digits};
  std::vector<std::unique_ptr<THugeFloatMath>> Numbers;
};

TEST(HugePeriodicityTest, SavesOnTheMaskAndCountsTheSavesDown) {
  TPeriodicityRun run;
  // The tiny 1e-40 makes the equality below a test of the copy: a save that went through long
  // double would lose it.
  run.Set(run.Vars().Z, 0.25L, -0.5L, 1e-40L, 0);
  EXPECT_EQ(run.Step(8), 8);  // 8 and 3 is 0: saved := z
  EXPECT_TRUE(run.Vars().SavedPoint[0]->Equals(*run.Vars().Z[0]));
  EXPECT_TRUE(run.Vars().SavedPoint[1]->Equals(*run.Vars().Z[1]));
  // One of the two saves is used up, and the mask stays until the count reaches 0.
  EXPECT_EQ(run.Common().PeriodicitySavesLeft, 1u);
  EXPECT_EQ(run.Common().PeriodicityMask, 3u);
  run.Set(run.Vars().Z, 1, 1);
  EXPECT_EQ(run.Step(4), 4);  // the countdown reaches 0: reloaded, and the mask widens
  EXPECT_EQ(run.Common().PeriodicitySavesLeft, 5u);
  // The mask grows from 3 to 7, so later saves happen only at multiples of 8.
  EXPECT_EQ(run.Common().PeriodicityMask, 7u);
  EXPECT_EQ(run.Vars().SavedPoint[0]->GetExtended(), 1.0L);
}

TEST(HugePeriodicityTest, ComparesAtFullPrecisionWithTheTolerance) {
  // Dre and Dim shift z away from the saved point. Both differences must be within the tolerance
  // by size, limit included: a shift of -0.5 against a tolerance of 0.5 still counts as a match
  // and gives 1.
  const struct {
    const char* Name;
    long double Tolerance, Dre, Dim;
    int32_t Expected;
  } cases[] = {
      {"equal point, no tolerance", 0, 0, 0, 1},
      // 1e-40 is far below what an extended value of 0.25 can hold; the full-precision difference sees it.
      {"real part apart below extended precision", 0, 1e-40L, 0, 7},
      {"imaginary part apart below extended precision", 0, 0, -1e-40L, 7},
      {"both within the tolerance", 1e-30L, 1e-31L, -1e-31L, 1},
      {"one part beyond the tolerance", 1e-30L, 1e-31L, 2e-30L, 7},
      {"a difference equal to the tolerance is within", 0.5L, -0.5L, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPeriodicityRun run;
    run.Common().PeriodicityToleranceHuge = c.Tolerance;
    // The saved point gets the bare values and z the shifted ones, so the difference is exactly
    // Dre and Dim.
    run.Set(run.Vars().SavedPoint, 0.25L, -0.75L);
    run.Set(run.Vars().Z, 0.25L, -0.75L, c.Dre, c.Dim);
    EXPECT_EQ(run.Step(7), c.Expected);  // 7 and 3 is not 0: compare
    EXPECT_EQ(run.Common().PeriodicitySavesLeft, 2u) << "a comparison counts no save";
  }
}

TEST(HugePeriodicityTest, NothingHappensAtOrAboveTheStart) {
  TPeriodicityRun run;
  // Only counts below the start are handled, so 8 against a start of 8 does nothing, although 8
  // and the mask 3 would otherwise ask for a save.
  run.Common().PeriodicityStart = 8;
  run.Set(run.Vars().Z, 0.5L, 0.5L);
  EXPECT_EQ(run.Step(8), 8);
  // The number still holds the zero it was created with, which shows that no save took place.
  EXPECT_EQ(run.Vars().SavedPoint[0]->GetExtended(), 0.0L);
  EXPECT_EQ(run.Common().PeriodicitySavesLeft, 2u);
  // A start of -1 (unsigned) checks at once; the comparison sees z equal to the saved point.
  run.Common().PeriodicityStart = 0xFFFFFFFFu;
  run.Common().PeriodicityToleranceHuge = 0;
  run.Set(run.Vars().SavedPoint, 0.5L, 0.5L);
  // 2147483647 and 3 is 3, so the step compares and does not save.
  EXPECT_EQ(run.Step(2147483647), 1);
}

#ifndef NDEBUG
// The generator keeps the stack within its eight registers; a debug build stops a twin that finds it
// otherwise.
TEST(HugeTwinChecksDeathTest, PopOfAnEmptyStackAsserts) {
  // The routine is called directly on a processor with nothing pushed. The test exists only in
  // builds without NDEBUG, because assert expands to nothing otherwise.
  THugeProcessor processor(30);
  EXPECT_DEATH(zv_hp_rtFloatAdd(&processor, 0), "register stack");
}
#endif

// ---- the tables

TEST(HugeRoutineTable, TwinsAreExactlyTheIdsThatWorkOnFloats) {
  // The ranges below include both ends. They add 48, 44, 10, 17 and 5 ids to these three, which
  // makes the 127 checked at the end.
  std::set<int32_t> expected = {1, 7, 8};
  for (const auto& [from, to] : {std::pair{25, 72}, {74, 117}, {132, 141}, {145, 161}, {181, 185}})
    for (int32_t id = from; id <= to; ++id) expected.insert(id);
  std::set<int32_t> twins;
  // Starts below zero and includes RoutineCount itself, so ids just outside the table are asked
  // about as well. Comparing whole sets catches a missing twin as well as an extra one.
  for (int32_t id = -1; id <= RoutineCount; ++id)
    if (HasHugeTwin(id)) twins.insert(id);
  EXPECT_EQ(twins, expected);
  EXPECT_EQ(twins.size(), 127u);
}

// Need is the number of free registers a routine wants besides its operands and results; the
// filler test above depends on it. Kind describes how the routine is called, and RunColorTwin uses
// it to decide whether a colour is left on the machine stack. An id without a twin, such as
// rtIntAdd, answers hkNone.
TEST(HugeRoutineTable, NeedsAndKinds) {
  EXPECT_EQ(HugeRoutine(rtComplexArcTanh).Need, 4);
  EXPECT_EQ(HugeRoutine(rtComplexCube).Need, 4);
  EXPECT_EQ(HugeRoutine(rtFloatCotanh).Need, 2);
  EXPECT_EQ(HugeRoutine(rtComplexSqr).Need, 1);
  EXPECT_EQ(HugeRoutine(rtFloatAdd).Need, 0);
  EXPECT_EQ(HugeRoutine(rtIntToComplex).Kind, hkInteger);
  EXPECT_EQ(HugeRoutine(rtPrintFloat).Kind, hkPrint);
  EXPECT_EQ(HugeRoutine(rtRgb).Kind, hkColorProduce);
  EXPECT_EQ(HugeRoutine(rtColorHue).Kind, hkColorConsume);
  EXPECT_EQ(HugeRoutine(rtColorBlend).Kind, hkColorPair);
  EXPECT_EQ(HugeRoutine(rtGradientOutside).Kind, hkGradient);
  EXPECT_EQ(HugeRoutine(rtIntAdd).Kind, hkNone);
}

}  // namespace
}  // namespace zv
