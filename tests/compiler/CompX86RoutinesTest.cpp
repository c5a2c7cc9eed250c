/*
 * Runs the machine-code templates of the run-time routines on chosen operands and checks what they
 * leave on the x87 stack, in the registers and in the flags. The first tests only read the
 * template table: names, lengths, forms, calls out and declared register needs. The contract test
 * then runs the value routines with the x87 stack filled as far as those declared needs allow, so
 * it builds on the same table. The remaining tests walk tables of cases through RunFloatRoutine or
 * RunRoutine, with x87 operands listed from ST(0) downward, and compare the results with known
 * numbers or with the C++ library.
 */
#include "compiler/CompX86Routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <array>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "tests/compiler/CheckedRoutines.h"
#include "tests/compiler/RoutineHarness.h"

namespace zv {
namespace {

using harness::RoutineShape;
using harness::RunBothWays;
using harness::RunFloatRoutine;
using harness::RunRoutine;
using harness::TRoutineCall;
using harness::TRoutineOutcome;

using TComplex = std::complex<long double>;
constexpr long double Nan = std::numeric_limits<long double>::quiet_NaN();
constexpr long double Inf = std::numeric_limits<long double>::infinity();
constexpr long double Pi = std::numbers::pi_v<long double>;

// ---- the tables

bool HasNoTemplate(int32_t id) {
  // The ranges follow the numeric order of the ids, so an id inserted inside one of them counts as
  // having no template.
  return id == rtNone || (id >= rtIntAdd && id <= rtIntMultiply) || (id >= rtIntNegate && id <= rtIntTimesTwo) ||
         (id >= rtIntCompare && id <= rtBoolNot);
}

TEST(RoutineTable, EveryIdHasItsNameAndOnlyTheInlineOnesLackATemplate) {
  EXPECT_STREQ(RoutineName(rtNone), "rtNone");
  EXPECT_STREQ(RoutineName(rtComplexArg), "rtComplexArg");
  EXPECT_STREQ(RoutineName(rtMergeHslAddition), "rtMergeHslAddition");
  EXPECT_STREQ(RoutineName(RoutineCount - 1), "rtBoolToInt");
  // One past the last id gives an empty name, while Item throws for the same id at the end of this
  // test.
  EXPECT_STREQ(RoutineName(RoutineCount), "");
  // The count is pinned, so a new routine fails here until the number is raised; one added at the
  // end also changes the last name expected above.
  EXPECT_EQ(RoutineCount, 187);
  for (int32_t id = 0; id < RoutineCount; ++id) {
    const TRoutineTemplate& item = RunTimeRoutines().Item(id);
    // The equality works both ways: an inline id that has a template fails just like another id
    // that lacks one.
    EXPECT_EQ(item.Code == nullptr, HasNoTemplate(id)) << RoutineName(id);
    EXPECT_EQ(item.Length == 0, HasNoTemplate(id)) << RoutineName(id);
  }
  EXPECT_THROW(RunTimeRoutines().Item(RoutineCount), EInternalCompilerError);
}

TEST(RoutineTable, EachCopyLengthEndsRightBeforeTheTemplatesReturn) {
  for (int32_t id = 0; id < RoutineCount; ++id) {
    for (const TRoutineForm form : {rfComparisonFcomi, rfComparisonStatusWord}) {
      const TRoutineTemplate& item = RunTimeRoutines().Item(id, form);
      if (item.Code != nullptr) {
        // 0xC3 is the x86 near return. Length stops just before it, so a copy of Length bytes runs
        // on into the code placed after it instead of returning.
        EXPECT_EQ(item.Code[item.Length], 0xC3) << RoutineName(id);
      }
    }
  }
}

TEST(RoutineTable, OnlyTheComparisonsHaveAStatusWordForm) {
  for (int32_t id = 0; id < RoutineCount; ++id) {
    // Different code addresses reveal a separate status-word form. A routine with one form must
    // answer the same address for both, and an inline id null for both.
    const bool second = RunTimeRoutines().Item(id, rfComparisonStatusWord).Code != RunTimeRoutines().Item(id).Code;
    EXPECT_EQ(second, id == rtComplexCompare || id == rtFloatCompare || id == rtFloatCompareSwapped)
        << RoutineName(id);
  }
}

TEST(RoutineTable, ExactlyTheRoutinesThatNeedTheProgramCallOut) {
  std::set<int32_t> expected = {rtReleaseObject, rtFreeObject, rtCastObject, rtHsl, rtHsla, rtColorHue,
                                rtColorSat, rtColorLum, rtGradientInside, rtGradientOutside, rtMergeHue,
                                rtMergeSaturation, rtMergeColor, rtMergeLuminance, rtMergeHslAddition};
  // This takes in a run of consecutive ids, so a routine placed between these two is expected to
  // call out as well.
  for (int32_t id = rtCopyHugeFloats; id <= rtSetArrayLength; ++id) expected.insert(id);
  for (int32_t id = 0; id < RoutineCount; ++id)
    EXPECT_EQ(RunTimeRoutines().Item(id).CallsOut, expected.count(id) == 1) << RoutineName(id);
}

// The x87 registers each routine may ask to have free: the code generator makes room by these numbers,
// so no template may need more.
TEST(RoutineTable, NoTemplateNeedsMoreFreeRegistersThanTheGeneratorMakesRoomFor) {
  // Each row holds an id and the largest FpuNeed its template may declare. Raising a number here
  // is only right together with the room the code generator makes for that routine.
  const int32_t limits[][2] = {
      {rtComplexMultiply, 2}, {rtComplexDivide, 2},  {rtComplexDivideSwapped, 2}, {rtComplexPower, 2},
      {rtComplexPowerSwapped, 2}, {rtComplexSin, 2}, {rtComplexArcSin, 4},       {rtComplexSinh, 2},
      {rtComplexArcSinh, 4},  {rtComplexCos, 2},     {rtComplexArcCos, 4},       {rtComplexCosh, 2},
      {rtComplexArcCosh, 4},  {rtComplexTan, 2},     {rtComplexArcTan, 4},       {rtComplexTanh, 2},
      {rtComplexArcTanh, 4},  {rtComplexCotan, 2},   {rtComplexCotanh, 2},       {rtComplexSqr, 2},
      {rtComplexCube, 4},     {rtComplexFourth, 2},  {rtComplexSqrt, 2},         {rtComplexLog, 2},
      {rtComplexExp, 1},      {rtComplexReciprocal, 2}, {rtFloatPower, 1},       {rtFloatPowerSwapped, 1},
      {rtFloatArcSin, 1},     {rtFloatSinh, 1},      {rtFloatArcSinh, 1},        {rtFloatArcCos, 1},
      {rtFloatCosh, 1},       {rtFloatArcCosh, 1},   {rtFloatTan, 1},            {rtFloatArcTan, 1},
      {rtFloatTanh, 2},       {rtFloatArcTanh, 1},   {rtFloatCotan, 1},          {rtFloatCotanh, 2},
      {rtFloatCube, 1},       {rtFloatLog, 1},       {rtFloatExp, 1},            {rtColorAdd, 2},
      {rtColorSubtract, 2},   {rtColorTimesFloat, 1}, {rtColorDivFloat, 1},      {rtColorBlend, 3},
      {rtColorCompose, 3},    {rtMergeMultiply, 4},  {rtMergeScreen, 4},         {rtMergeOverlay, 3},
      {rtMergeSoftLight, 4},  {rtMergeHardLight, 3}, {rtMergeDarken, 1},         {rtMergeLighten, 1},
      {rtMergeDifference, 2}, {rtMergeAddition, 1},  {rtMergeSubtraction, 1}};
  // Ids without a row keep the limit zero, so a new template that needs a free register fails
  // until it is given a row.
  int32_t limit[RoutineCount] = {};
  for (const auto& row : limits) limit[row[0]] = row[1];
  for (int32_t id = 0; id < RoutineCount; ++id) {
    const TRoutineTemplate& item = RunTimeRoutines().Item(id);
    EXPECT_LE(item.FpuNeed, limit[id]) << RoutineName(id);
    // Holds routines that call out to a need of zero even if a row above gave one of them a larger
    // limit.
    if (item.CallsOut) {
      EXPECT_EQ(item.FpuNeed, 0) << RoutineName(id);
    }
  }
}

// ---- the stack contract of every value routine

std::vector<int32_t> ValueRoutines() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id < RoutineCount; ++id)
    if (harness::IsValueRoutine(id)) ids.push_back(id);
  return ids;
}

// Builds operands that fit the shape of a routine, taking as many floats and colours as it
// consumes. The arrays hold four floats and two colours, so a shape that takes more needs longer
// arrays here.
TRoutineCall ContractOperands(int32_t id) {
  const harness::TRoutineShape shape = RoutineShape(id);
  TRoutineCall call;
  const long double floats[] = {0.75L, -0.5L, 0.25L, 1.5L};
  for (int32_t i = 0; i < shape.FloatsIn; ++i) call.Floats.push_back(floats[i]);
  const TFloatColor colors[] = {{0.2f, 0.4f, 0.6f, 0.8f}, {0.9f, 0.1f, 0.5f, 0.3f}};
  for (int32_t i = 0; i < shape.ColorsIn; ++i) call.Colors.push_back(colors[i]);
  call.Registers[0] = 5;
  call.Registers[1] = 3;
  const TRoutineTemplate& item = RunTimeRoutines().Item(id);
  // Other values fill every register the routine does not ask to have free; out-calling ones get an
  // x87 stack of their operands alone.
  if (!item.CallsOut) {
    // The stack may grow by the declared need or by the extra results, whichever is larger. A
    // routine with four floats in, two out and a need of 2 grows by max(2, -2) = 2, which leaves 8
    // - 4 - 2 = 2 registers to prefill. One that turns one float into two grows by at least 1 even
    // if it declares no need.
    const int32_t growth = std::max(item.FpuNeed, shape.FloatsOut - shape.FloatsIn);
    call.Prefill = 8 - shape.FloatsIn - growth;
  }
  return call;
}

// Every routine on values runs with the registers it does not ask for filled; it leaves the x87 stack and
// the machine stack as its contract says.
TEST(RoutineContract, EveryRoutineKeepsTheStacksAndNeedsNoMoreRegistersThanItSays) {
  for (const int32_t id : ValueRoutines()) {
    SCOPED_TRACE(RoutineName(id));
    const harness::TRoutineShape shape = RoutineShape(id);
    const TRoutineCall call = ContractOperands(id);
    const TRoutineOutcome outcome = RunTimeRoutines().Item(id).CallsOut ? RunBothWays(id, [&] { return call; })
                                                                        : RunRoutine(id, call);
    EXPECT_EQ(outcome.StatusWord & harness::StackFaultBit, 0) << "the x87 stack overflowed or ran empty";
    EXPECT_TRUE(outcome.PrefillKept) << "values below the operands changed";
    // The tag word has two bits for each of the eight registers, and 11 means empty, so 0xFFFF is
    // a wholly empty stack. It is expected of routines with results too.
    EXPECT_EQ(outcome.TagWord, 0xFFFF) << "values were left on the x87 stack";
    // A colour is four single floats, 16 bytes on the machine stack. A routine that takes two
    // colours and gives one back must therefore raise the stack pointer by 16.
    EXPECT_EQ(outcome.StackChange, 16 * (shape.ColorsIn - shape.ColorsOut));
  }
}

// ---- floats

struct TFloatCase {
  const char* Name;
  int32_t Id;
  std::vector<long double> Operands;  // ST(0) first
  // In the same order as the operands, so a complex result lists its real part first. The length
  // counts too: it must equal the number of values the routine leaves.
  std::vector<long double> Expected;
};

// Compares by the kind of the expected value, because one tolerance cannot serve them all. NaN
// compares unequal to everything, an infinity divided by itself is NaN, and a quotient by zero
// says nothing, so these three are handled before the relative check.
void ExpectClose(long double actual, long double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << static_cast<double>(actual);
  } else if (std::isinf(expected)) {
    // Exact equality also checks the sign of the infinity.
    EXPECT_EQ(actual, expected) << what;
  } else if (expected == 0) {
    EXPECT_NEAR(static_cast<double>(actual), 0.0, 1e-17) << what;
  } else {
    // The quotient is formed in long double and narrowed only afterwards, so the check is
    // relative: an expected 1e20 may be off by about 1e5, an expected 0.25 by 2.5e-16.
    EXPECT_NEAR(static_cast<double>(actual / expected), 1.0, 1e-15) << what << ": " << static_cast<double>(actual)
                                                                      << " for " << static_cast<double>(expected);
  }
}

// For two operands X is ST(0) and Y is ST(1); the swapped routines exchange their roles, so the
// swapped power of {3, -2} has base -2 and exponent 3 and gives 8 from the absolute value. Modulo
// keeps the sign of the dividend: -7.5 + 3 * 2 = -1.5. The x87 sine and tangent leave an argument
// beyond 2^63, about 9.2e18, unchanged, hence 1e20 comes back as it was. 1e-50 lies below the
// smallest single, so that base counts as zero.
const TFloatCase FloatCases[] = {
    {"LogOfZeroIsZero", rtFloatLog, {0}, {0}},
    {"LogOfNaNIsZero", rtFloatLog, {Nan}, {0}},
    {"LogTakesTheAbsoluteValue", rtFloatLog, {-std::numbers::e_v<long double>}, {1}},
    {"ZeroToMinusOneIsZero", rtFloatPower, {0, -1}, {0}},
    {"PowerOfANegativeBaseUsesItsAbsoluteValue", rtFloatPower, {-2, 3}, {8}},
    {"PowerOfASingleZeroBaseIsZero", rtFloatPower, {1e-50L, 2}, {0}},
    {"PowerWithAFractionalExponent", rtFloatPower, {2, 0.5L}, {std::sqrt(2.0L)}},
    {"SwappedPower", rtFloatPowerSwapped, {3, -2}, {8}},
    {"SubtractIsXMinusY", rtFloatSubtract, {7, 2}, {5}},
    {"SubtractSwappedIsYMinusX", rtFloatSubtractSwapped, {7, 2}, {-5}},
    {"DivideIsXOverY", rtFloatDivide, {7, 2}, {3.5L}},
    {"DivideSwappedIsYOverX", rtFloatDivideSwapped, {8, 2}, {0.25L}},
    {"ModuloTakesOnePartialRemainder", rtFloatModulo, {-7.5L, 2}, {-1.5L}},
    {"ModuloSwapped", rtFloatModuloSwapped, {2, 7.5L}, {1.5L}},
    {"SineOfAHugeArgumentIsTheArgument", rtFloatSin, {1e20L}, {1e20L}},
    {"TangentOfAHugeArgumentIsTheArgument", rtFloatTan, {1e20L}, {1e20L}},
    {"Tangent", rtFloatTan, {1}, {std::tan(1.0L)}},
    {"Cotangent", rtFloatCotan, {1}, {1 / std::tan(1.0L)}},
    {"ArcSine", rtFloatArcSin, {0.5L}, {Pi / 6}},
    {"ArcCosine", rtFloatArcCos, {0.5L}, {Pi / 3}},
    {"ArcTangent", rtFloatArcTan, {1}, {Pi / 4}},
    {"Exponential", rtFloatExp, {1}, {std::numbers::e_v<long double>}},
    {"ExponentialOfANegativeValue", rtFloatExp, {-3.25L}, {std::exp(-3.25L)}},
    {"HyperbolicSine", rtFloatSinh, {0.75L}, {std::sinh(0.75L)}},
    {"HyperbolicCosine", rtFloatCosh, {-0.75L}, {std::cosh(0.75L)}},
    {"HyperbolicTangent", rtFloatTanh, {0.75L}, {std::tanh(0.75L)}},
    {"HyperbolicCotangent", rtFloatCotanh, {0.75L}, {1 / std::tanh(0.75L)}},
    {"InverseHyperbolicSine", rtFloatArcSinh, {-2}, {std::asinh(-2.0L)}},
    {"InverseHyperbolicCosine", rtFloatArcCosh, {2}, {std::acosh(2.0L)}},
    {"InverseHyperbolicTangent", rtFloatArcTanh, {0.5L}, {std::atanh(0.5L)}},
    {"Cube", rtFloatCube, {-2}, {-8}},
    {"Fourth", rtFloatFourth, {-2}, {16}},
    {"Reciprocal", rtFloatReciprocal, {4}, {0.25L}},
    {"TimesIGivesZeroRealPart", rtFloatTimesI, {3}, {0, 3}},
    {"TimesMinusI", rtFloatTimesMinusI, {3}, {0, -3}},
    {"FloatToComplex", rtFloatToComplex, {3}, {3, 0}},
    {"PushZero", rtPushZero, {}, {0}},
    {"Add", rtFloatAdd, {7, 2}, {9}},
    {"Multiply", rtFloatMultiply, {7, -2}, {-14}},
    {"Negate", rtFloatNegate, {7}, {-7}},
    {"Abs", rtFloatAbs, {-7}, {7}},
    {"Sqr", rtFloatSqr, {-3}, {9}},
    {"TimesTwo", rtFloatTimesTwo, {-3.5L}, {-7}},
    {"SquareRootOfMinusOneIsNaN", rtFloatSqrt, {-1}, {Nan}},
    {"Sine", rtFloatSin, {1}, {std::sin(1.0L)}},
    {"Cosine", rtFloatCos, {1}, {std::cos(1.0L)}},
    {"ReciprocalOfZeroIsInfinity", rtFloatReciprocal, {0}, {Inf}},
};

// x87 routines with their operands, ST(0) first, and their results.
void ExpectValues(const char* name, int32_t id, const std::vector<long double>& operands,
                  const std::vector<long double>& expected) {
  SCOPED_TRACE(name);
  const std::vector<long double> results = RunFloatRoutine(id, operands);
  // A wrong number of results ends this case before the loop can index past the shorter vector.
  // The assertion returns only from this function, so the caller goes on with the next case.
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < results.size(); ++i) ExpectClose(results[i], expected[i], "part " + std::to_string(i));
}

TEST(FloatRoutines, GiveTheirValuesAndTheirEdgeCases) {
  for (const TFloatCase& c : FloatCases) ExpectValues(c.Name, c.Id, c.Operands, c.Expected);
}

struct TRoundingCase {
  const char* Name;
  int32_t Id;
  long double Value;
  int32_t Expected;
};

// The x87 stores 0x80000000, the smallest int32, when a value does not fit, as 3e10 does not.
// Halves round upward and not to even, the same as floor(x + 0.5): 2.5 gives floor(3.0) = 3 and
// -2.5 gives floor(-2.0) = -2.
const TRoundingCase RoundingCases[] = {
    {"FloorOfTooLargeAValueIsTheIntegerIndefinite", rtFloatFloor, 3e10L, std::numeric_limits<int32_t>::min()},
    {"FloorGoesDown", rtFloatFloor, -2.5L, -3},
    {"CeilGoesUp", rtFloatCeil, 2.1L, 3},
    {"TruncGoesToZero", rtFloatTrunc, -2.7L, -2},
    {"RoundOfTwoAndAHalfIsThree", rtFloatRound, 2.5L, 3},
    {"RoundOfMinusTwoAndAHalfIsMinusTwo", rtFloatRound, -2.5L, -2},
};

TEST(FloatRoutines, RoundToAnIntegerInEax) {
  for (const TRoundingCase& c : RoundingCases) {
    TRoutineCall call;
    call.Floats = {c.Value};
    // The cast keeps the low 32 bits, so the upper half of Rax is not checked.
    EXPECT_EQ(static_cast<int32_t>(RunRoutine(c.Id, call).Rax), c.Expected) << c.Name;
  }
}

TEST(FloatRoutines, TheRoundingRoutinesLeaveTheRunControlWord) {
  // A value rounded after a rounding routine rounds to nearest again.
  TRoutineCall call;
  call.Floats = {2.7L};
  RunRoutine(rtFloatFloor, call);
  // One third has no exact binary form, and rounding to nearest takes its last extended bit up.
  // With the control word still set to round down the quotient would come out one unit lower,
  // which the exact comparison would catch.
  EXPECT_EQ(RunFloatRoutine(rtFloatDivide, {1, 3})[0], 1.0L / 3);
}

TEST(FloatRoutines, InfinityAndNaNAreClassified) {
  // 1e-4940 is a denormal of the extended format, whose smallest normal value is about 3.4e-4932.
  // Like zero it must be reported as neither infinite nor NaN.
  const struct {
    long double Value;
    bool Infinite;
    bool NotANumber;
  } cases[] = {{Inf, true, false}, {-Inf, true, false}, {Nan, false, true}, {0, false, false}, {1e-4940L, false, false}};
  for (const auto& c : cases) {
    TRoutineCall call;
    call.Floats = {c.Value};
    // The answer is in AL alone, so the rest of Rax is masked off; AL itself must be exactly 0 or
    // 1.
    EXPECT_EQ(RunRoutine(rtFloatIsInf, call).Rax & 0xFF, c.Infinite) << static_cast<double>(c.Value);
    EXPECT_EQ(RunRoutine(rtFloatIsNaN, call).Rax & 0xFF, c.NotANumber) << static_cast<double>(c.Value);
  }
}

TEST(FloatRoutines, ResetEmptiesTheX87StackAndClearsItsFlags) {
  // Ten values: the last two loads overflow the stack and raise its flags before the reset runs.
  TRoutineCall call;
  call.Floats = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const TRoutineOutcome outcome = RunRoutine(rtResetFPU, call);
  EXPECT_EQ(outcome.TagWord, 0xFFFF);
  // The mask covers bits 0 to 13: the exception flags, the stack fault, the error summary, C0 to
  // C2 and the stack top. C3 and the busy bit are left out.
  EXPECT_EQ(outcome.StatusWord & 0x3FFF, 0) << "exception flags and the stack top";
}

// Below, below or equal, equal, not equal, above, above or equal.
using TSixResults = std::array<bool, harness::RoutineFlagCount>;

// Runs one comparison form and returns its six conditions in the order listed above. It also
// checks that both operands were popped, since a comparison leaves no x87 result.
TSixResults CompareFlags(int32_t id, std::vector<long double> operands, TRoutineForm form) {
  TRoutineCall call;
  call.Floats = std::move(operands);
  const TRoutineOutcome outcome = RunRoutine(id, call, form);
  EXPECT_EQ(outcome.TagWord, 0xFFFF);
  TSixResults results;
  for (int32_t f = 0; f < harness::RoutineFlagCount; ++f) results[f] = outcome.Flags[f];
  return results;
}

TEST(FloatComparison, BothFormsGiveTheSameSixResultsAlsoForNaN) {
  // An unordered x87 comparison sets the carry, zero and parity flags together. Read as unsigned
  // conditions, that makes below, below or equal, and equal true, and the other three false,
  // whichever operand is the NaN.
  const struct {
    long double X, Y;
    TSixResults Expected;
  } cases[] = {
      {1, 2, {true, true, false, true, false, false}},
      {2, 2, {false, true, true, false, false, true}},
      {3, 2, {false, false, false, true, true, true}},
      {Nan, 2, {true, true, true, false, false, false}},
      {2, Nan, {true, true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    for (const TRoutineForm form : {rfComparisonFcomi, rfComparisonStatusWord}) {
      EXPECT_EQ(CompareFlags(rtFloatCompare, {c.X, c.Y}, form), c.Expected) << static_cast<double>(c.X) << " form " << form;
      // The operands go in reversed, so the swapped routine still compares X with Y and the same
      // six results hold.
      EXPECT_EQ(CompareFlags(rtFloatCompareSwapped, {c.Y, c.X}, form), c.Expected) << static_cast<double>(c.X);
    }
  }
}

TEST(ComplexComparison, DifferentPartsSetAlAndEqualOrUnorderedOnesClearIt) {
  // Operands are the real and imaginary part of X, then those of Y. An unordered part counts as
  // equal, so a NaN against 1 with equal imaginary parts reports no difference.
  const struct {
    std::vector<long double> Operands;
    bool Differ;
  } cases[] = {{{1, 2, 1, 2}, false}, {{1, 2, 1, 3}, true}, {{1, 2, 0, 2}, true}, {{Nan, 2, 1, 2}, false}};
  for (const auto& c : cases) {
    for (const TRoutineForm form : {rfComparisonFcomi, rfComparisonStatusWord}) {
      TRoutineCall call;
      call.Floats = c.Operands;
      const TRoutineOutcome outcome = RunRoutine(rtComplexCompare, call, form);
      EXPECT_EQ(outcome.Rax & 0xFF, c.Differ) << form;
      // Generated code may thus branch on the flags right after the routine without testing AL
      // first.
      EXPECT_EQ(outcome.Flags[harness::rfNotEqual], c.Differ) << "the flags follow AL";
      EXPECT_EQ(outcome.TagWord, 0xFFFF);
    }
  }
}

// ---- complex values

using TComplexCase = TFloatCase;

// A complex operand takes two entries, real part first, and X lies above Y. Divide on {1, 2, 3, 4}
// is (1+2i)/(3+4i) = (11+2i)/25 = 0.44+0.08i, and the swapped form reaches the same value from {3,
// 4, 1, 2}. In mixed routines the float takes a single entry: {3, 1, 2} has the float 3 on top of
// 1+2i. The expected values pin the routines' own conventions, such as -Pi for the argument of -1,
// where std::arg gives +Pi, and Abs taken on each part separately.
const TComplexCase ComplexCases[] = {
    {"LogOfZeroIsMinusInfinity", rtComplexLog, {0, 0}, {-Inf, 0}},
    {"ZeroToMinusOneIsZero", rtComplexPower, {0, 0, -1, 0}, {0, 0}},
    {"PowerOfABaseThatIsZeroAsASingleIsTheBase", rtComplexPower, {1e-30L, 0, 2.5L, 0}, {1e-30L, 0}},
    {"PowerSwappedTakesTheBaseBelow", rtComplexPowerSwapped, {-1, 0, 0, 0}, {0, 0}},
    {"ArgOfZeroIsMinusHalfPi", rtComplexArg, {0, 0}, {-Pi / 2}},
    {"ArgOfMinusOneIsMinusPi", rtComplexArg, {-1, 0}, {-Pi}},
    {"ArgOnThePositiveImaginaryAxis", rtComplexArg, {0, 2}, {Pi / 2}},
    {"ArgInTheSecondQuadrant", rtComplexArg, {-1, 1}, {3 * Pi / 4}},
    {"ArgInTheThirdQuadrant", rtComplexArg, {-1, -1}, {-3 * Pi / 4}},
    {"ArgInTheFirstQuadrant", rtComplexArg, {1, 1}, {Pi / 4}},
    {"FloorOfEachPart", rtComplexFloor, {2.5L, -2.5L}, {2, -3}},
    {"CeilOfEachPart", rtComplexCeil, {2.5L, -2.5L}, {3, -2}},
    {"TruncOfEachPart", rtComplexTrunc, {2.5L, -2.5L}, {2, -2}},
    {"RoundOfEachPart", rtComplexRound, {2.5L, -2.5L}, {3, -2}},
    {"FloorOfAPartBeyondTheIntegersIsTheIntegerIndefinite", rtComplexFloor, {3e10L, 1}, {-2147483648.0L, 1}},
    {"Add", rtComplexAdd, {1, 2, 3, 4}, {4, 6}},
    {"Subtract", rtComplexSubtract, {1, 2, 3, 5}, {-2, -3}},
    {"SubtractSwapped", rtComplexSubtractSwapped, {1, 2, 3, 5}, {2, 3}},
    {"Multiply", rtComplexMultiply, {1, 2, 3, 4}, {-5, 10}},
    {"Divide", rtComplexDivide, {1, 2, 3, 4}, {0.44L, 0.08L}},
    {"DivideSwapped", rtComplexDivideSwapped, {3, 4, 1, 2}, {0.44L, 0.08L}},
    {"IntegerPower", rtComplexPower, {1, 1, 2, 0}, {0, 2}},
    {"Negate", rtComplexNegate, {1, -2}, {-1, 2}},
    {"Square", rtComplexSqr, {1, 2}, {-3, 4}},
    {"Cube", rtComplexCube, {1, 1}, {-2, 2}},
    {"Fourth", rtComplexFourth, {1, 1}, {-4, 0}},
    {"SquareRootOfMinusFour", rtComplexSqrt, {-4, 0}, {0, 2}},
    {"SquareRootOfZero", rtComplexSqrt, {0, 0}, {0, 0}},
    {"TimesTwo", rtComplexTimesTwo, {1, -2}, {2, -4}},
    {"TimesI", rtComplexTimesI, {1, 2}, {-2, 1}},
    {"TimesMinusI", rtComplexTimesMinusI, {1, 2}, {2, -1}},
    {"Abs", rtComplexAbs, {-1, -2}, {1, 2}},
    {"Modulus", rtComplexModulus, {3, -4}, {5}},
    {"ModulusAsComplex", rtComplexModulusComplex, {3, -4}, {5, 0}},
    {"Norm", rtComplexNorm, {3, -4}, {25}},
    {"Reciprocal", rtComplexReciprocal, {0, 2}, {0, -0.5L}},
    {"Conjugate", rtComplexConjugate, {1, 2}, {1, -2}},
    {"Real", rtComplexReal, {1, 2}, {1}},
    {"Imag", rtComplexImag, {1, 2}, {2}},
    {"Flip", rtComplexFlip, {1, 2}, {2, 1}},
    {"Zero", rtComplexZero, {Nan, Inf}, {0, 0}},
    {"PushComplexZero", rtPushComplexZero, {}, {0, 0}},
    {"ComplexTimesFloat", rtComplexTimesFloat, {1, 2, 3}, {3, 6}},
    {"FloatTimesComplex", rtFloatTimesComplex, {3, 1, 2}, {3, 6}},
    {"ComplexPlusFloat", rtComplexPlusFloat, {1, 2, 3}, {4, 2}},
    {"FloatPlusComplex", rtFloatPlusComplex, {3, 1, 2}, {4, 2}},
    {"ComplexMinusFloat", rtComplexMinusFloat, {1, 2, 3}, {-2, 2}},
    {"FloatMinusComplex", rtFloatMinusComplex, {3, 1, 2}, {2, -2}},
    {"FloatMinusComplexSwapped", rtFloatMinusComplexSwapped, {1, 2, 3}, {2, -2}},
    {"ComplexMinusFloatSwapped", rtComplexMinusFloatSwapped, {3, 1, 2}, {-2, 2}},
    {"ComplexDivFloat", rtComplexDivFloat, {1, 2, 4}, {0.25L, 0.5L}},
    {"ComplexDivFloatSwapped", rtComplexDivFloatSwapped, {4, 1, 2}, {0.25L, 0.5L}},
};

TEST(ComplexRoutines, GiveTheirValuesAndTheirEdgeCases) {
  for (const TComplexCase& c : ComplexCases) ExpectValues(c.Name, c.Id, c.Operands, c.Expected);
}

// The complex functions against the C++ library at points away from the branch cuts.
TEST(ComplexFunction, AgreesWithTheLibrary) {
  // Each lambda captures nothing, so it converts to the plain function pointer stored beside its
  // routine id.
  const struct {
    int32_t Id;
    TComplex (*Reference)(const TComplex&);
  } functions[] = {
      {rtComplexSin, [](const TComplex& z) { return std::sin(z); }},
      {rtComplexCos, [](const TComplex& z) { return std::cos(z); }},
      {rtComplexTan, [](const TComplex& z) { return std::tan(z); }},
      {rtComplexCotan, [](const TComplex& z) { return 1.0L / std::tan(z); }},
      {rtComplexSinh, [](const TComplex& z) { return std::sinh(z); }},
      {rtComplexCosh, [](const TComplex& z) { return std::cosh(z); }},
      {rtComplexTanh, [](const TComplex& z) { return std::tanh(z); }},
      {rtComplexCotanh, [](const TComplex& z) { return 1.0L / std::tanh(z); }},
      {rtComplexArcSin, [](const TComplex& z) { return std::asin(z); }},
      // The inverse cosines follow their formulas, which take the other branch for negative real parts.
      {rtComplexArcCos, [](const TComplex& z) { return TComplex(0, -1) * std::log(z + std::sqrt(z * z - 1.0L)); }},
      {rtComplexArcTan, [](const TComplex& z) { return std::atan(z); }},
      {rtComplexArcSinh, [](const TComplex& z) { return std::asinh(z); }},
      {rtComplexArcCosh, [](const TComplex& z) { return std::log(z + std::sqrt(z * z - 1.0L)); }},
      {rtComplexArcTanh, [](const TComplex& z) { return std::atanh(z); }},
      {rtComplexSqrt, [](const TComplex& z) { return std::sqrt(z); }},
      {rtComplexLog, [](const TComplex& z) { return std::log(z); }},
      {rtComplexExp, [](const TComplex& z) { return std::exp(z); }},
  };
  // One point in each quadrant, none on an axis, so a sign or branch mistake in one quadrant shows
  // up and rounding cannot tip a point across a cut.
  const TComplex points[] = {{0.3L, -0.7L}, {1.25L, 0.5L}, {-0.8L, 0.6L}, {-2.0L, -1.5L}};
  for (const auto& f : functions) {
    for (const TComplex& z : points) {
      const std::vector<long double> r = RunFloatRoutine(f.Id, {z.real(), z.imag()});
      const TComplex expected = f.Reference(z);
      // The tolerance is absolute up to magnitude 1 and relative above it: 1e-15 for a value of
      // 0.5, 5e-15 for one of magnitude 5. A small real or imaginary part is thus judged against
      // the whole value.
      EXPECT_LT(std::abs(TComplex(r[0], r[1]) - expected), 1e-15L * std::max(1.0L, std::abs(expected)))
          << RoutineName(f.Id) << " of (" << static_cast<double>(z.real()) << ", " << static_cast<double>(z.imag())
          << "): (" << static_cast<double>(r[0]) << ", " << static_cast<double>(r[1]) << ")";
    }
  }
  // The exponent is neither real nor an integer, unlike those in the case table, so the general
  // power is compared here.
  const TComplex base(1.5L, -0.5L), exponent(0.75L, 1.25L);
  const std::vector<long double> power = RunFloatRoutine(rtComplexPower, {base.real(), base.imag(), exponent.real(), exponent.imag()});
  EXPECT_LT(std::abs(TComplex(power[0], power[1]) - std::pow(base, exponent)), 1e-15L);
}

// ---- integers and conversions

struct TIntegerCase {
  const char* Name;
  int32_t Id;
  // For the modulo cases Rax holds the dividend and Rdx the divisor. Both are 64 bits wide, so a
  // negative int arrives sign-extended.
  int64_t Rax, Rdx;
  int32_t Expected;
};

constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();

// A plain idiv traps on a zero divisor and on the smallest integer divided by -1, so these cases
// pin the defined answers 7 and 0. Random is value * 134775813 + 1 modulo 2^32: 0 gives 1, and
// 100000 gives 13477581300001, which wraps to -26074847. For 0x1FE the low byte is 0xFE with bit 0
// clear, so the boolean is 0 despite the other bits.
const TIntegerCase IntegerCases[] = {
    {"SevenModuloZeroIsSeven", rtIntModulo, 7, 0, 7},
    {"SmallestIntegerModuloMinusOneIsZero", rtIntModulo, IntMin, -1, 0},
    {"SevenModuloMinusOneIsZero", rtIntModulo, 7, -1, 0},
    {"RemainderTakesTheSignOfTheDividend", rtIntModulo, -7, 4, -3},
    {"RemainderOfANegativeDivisor", rtIntModulo, 7, -4, 3},
    {"SevenModuloThree", rtIntModulo, 7, 3, 1},
    {"AbsOfANegativeValue", rtIntAbs, -5, 0, 5},
    {"AbsOfTheSmallestIntegerWrapsToItself", rtIntAbs, IntMin, 0, IntMin},
    {"RandomOfZeroIsOne", rtIntRandom, 0, 0, 1},
    {"RandomOfOne", rtIntRandom, 1, 0, 134775814},
    {"RandomWrapsAround", rtIntRandom, 100000, 0, static_cast<int32_t>(100000u * 134775813u + 1u)},
    {"BoolToIntTakesBitZeroOfAl", rtBoolToInt, 0x1FE, 0, 0},
    {"BoolToIntOfTrue", rtBoolToInt, 0xFF01, 0, 1},
};

TEST(IntegerRoutines, GiveTheirValuesWithoutATrap) {
  for (const TIntegerCase& c : IntegerCases) {
    TRoutineCall call;
    call.Registers[0] = c.Rax;
    call.Registers[1] = c.Rdx;
    EXPECT_EQ(static_cast<int32_t>(RunRoutine(c.Id, call).Rax), c.Expected) << c.Name;
  }
}

TEST(Conversion, IntegersAndBooleansBecomeFloatsAndComplexValues) {
  // The boolean inputs carry a stray bit above AL: 0x100 must convert to 0 and 0x101 to 1.
  const struct {
    int32_t Id;
    int64_t Rax;
    std::vector<long double> Expected;
  } cases[] = {{rtIntToFloat, -7, {-7}},       {rtIntToComplex, IntMin, {IntMin, 0}},
               {rtBoolToFloat, 0x101, {1}},    {rtBoolToComplex, 0x100, {0, 0}},
               {rtBoolToComplex, 1, {1, 0}}};
  for (const auto& c : cases) {
    TRoutineCall call;
    call.Registers[0] = c.Rax;
    // Exact equality is right here, because a long double holds every int32 without rounding.
    EXPECT_EQ(RunRoutine(c.Id, call).Floats, c.Expected) << RoutineName(c.Id);
  }
}

}  // namespace
}  // namespace zv
