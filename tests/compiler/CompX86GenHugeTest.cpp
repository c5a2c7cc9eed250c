#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompHugeRoutines.h"
#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/compiler/AbiHarness.h"
#include "tests/compiler/CodeHarness.h"
#include "tests/compiler/LoweringCases.h"

namespace zv {
namespace {

using harness::TLoweringCase;
using harness::TTestCode;

// Operand k lives at OperandBase + k * OperandStride, the result at ResultOffset; at arbitrary precision
// each float slot holds a reference to a number.
constexpr int32_t OperandBase = 2048;
constexpr int32_t OperandStride = 64;
constexpr int32_t ResultOffset = OperandBase + 4 * OperandStride;
constexpr int32_t Digits = 50;

using TValue = harness::TOperandValue;

// Operands away from the places where the twins differ from the x87 routines by design (halves for the
// rounding, 0 ^ 0, the modulo's single reduction step, the special cases of the argument).
TValue ValueOf(TVariableType type, int32_t index) {
  static constexpr harness::TOperandFloats table = {
      {0.375L, -1.75L, 2.25L},
      {0.5L, -1.25L, 2.5L},
      {-0.25L, 2.0L, 0.75L}};
  return harness::OperandValue(table, type, index);
}

struct TOutcome {
  std::vector<long double> Floats;  // real part first
  int32_t Int = 0;
  TFloatColor Color;
};

// One program of the generator at extended or arbitrary precision, with numbers behind the float slots
// of the operands, the result and the temporaries at arbitrary precision.
struct THugeProgram {
  explicit THugeProgram(uint8_t floatType)
      : Test(MakeTest(floatType)), Generator(Test->Configuration, 0, Test->Storage.get()) {}

  static std::unique_ptr<TTestCode> MakeTest(uint8_t floatType) {
    auto test = std::make_unique<TTestCode>(floatType);
    test->Configuration.SetPrecision(Digits);
    FreeRunTimeContext(test->Context);
    test->Context = CreateRunTimeContext(test->Configuration);
    test->Context->Common.FormulaData = test->Block;
    return test;
  }
  ~THugeProgram() {
    if (Initialized) Test->Storage->FinalizeStorage(Test->Block, Test->Context);
  }

  bool Huge() const { return Test->Configuration.FloatType() == ftArbitrary; }
  int32_t Part() const { return Huge() ? 8 : 16; }

  THugeFloatMath* Number(int32_t offset) {
    Numbers.push_back(std::make_unique<THugeFloatMath>(Digits));
    Test->At<THugeFloatMath*>(offset) = Numbers.back().get();
    return Numbers.back().get();
  }
  void SetFloat(int32_t offset, long double value) {
    if (Huge()) Number(offset)->SetExtended(value);
    else Test->At<long double>(offset) = value;
  }
  long double GetFloat(int32_t offset) {
    return Huge() ? Test->At<THugeFloatMath*>(offset)->GetExtended() : Test->At<long double>(offset);
  }
  // Slots for a float or complex result.
  void PrepareResult(TVariableType type, int32_t offset) {
    if (!Huge() || (type != tyFloat && type != tyComplex)) return;
    Number(offset);
    if (type == tyComplex) Number(offset + 8);
  }

  void Run() {
    const TRoutineAssembler& routine = Generator.Generate(Code);
    Test->Storage->InitializeStorage(Test->Block, nullptr, Test->Context);
    Initialized = true;
    Test->Begin();
    Test->Code->AppendRoutine(routine);
    Test->End();
    Test->Run();
    if (Huge()) {
      EXPECT_EQ(Test->Context->Common.HugeProcessor->Top(), THugeProcessor::kRegisterCount)
          << "values left on the register stack";
    }
  }

  std::unique_ptr<TTestCode> Test;
  TX86CodeGenerator Generator;
  TByteCodeList Code;
  std::vector<std::unique_ptr<THugeFloatMath>> Numbers;
  bool Initialized = false;
};

TOutcome RunCase(uint8_t floatType, const TLoweringCase& c, int32_t valueSet, uint32_t registers) {
  THugeProgram p(floatType);
  harness::EmitLoweringCase(p.Code, c, registers, OperandBase, OperandStride, ResultOffset);
  for (size_t k = 0; k < c.Operands.size(); ++k) {
    const int32_t offset = OperandBase + static_cast<int32_t>(k) * OperandStride;
    const TValue v = ValueOf(c.Operands[k], valueSet + static_cast<int32_t>(k));
    switch (c.Operands[k]) {
      case tyFloat: p.SetFloat(offset, v.Re); break;
      case tyComplex:
        p.SetFloat(offset, v.Re);
        p.SetFloat(offset + p.Part(), v.Im);
        break;
      case tyInt: p.Test->At<int32_t>(offset) = v.Int; break;
      case tyBool: p.Test->At<uint8_t>(offset) = static_cast<uint8_t>(v.Int); break;
      default: std::memcpy(p.Test->Block + offset, &v.Color, sizeof v.Color); break;
    }
  }
  const TVariableType stored = harness::StoredType(c);
  p.PrepareResult(stored, ResultOffset);
  p.Run();
  TOutcome outcome;
  switch (stored) {
    case tyFloat: outcome.Floats = {p.GetFloat(ResultOffset)}; break;
    case tyComplex: outcome.Floats = {p.GetFloat(ResultOffset), p.GetFloat(ResultOffset + p.Part())}; break;
    case tyInt: outcome.Int = p.Test->At<int32_t>(ResultOffset); break;
    case tyBool: outcome.Int = p.Test->At<uint8_t>(ResultOffset); break;
    default: std::memcpy(&outcome.Color, p.Test->Block + ResultOffset, sizeof outcome.Color); break;
  }
  return outcome;
}

bool Near(long double got, long double expected, long double tolerance) {
  if (std::isnan(got) || std::isnan(expected)) return std::isnan(got) && std::isnan(expected);
  return std::fabs(got - expected) <= tolerance * std::max(1.0L, std::fabs(expected));
}

class HugeLoweringTest : public ::testing::TestWithParam<TLoweringCase> {};

// Every operator and function, in every operand form, at arbitrary precision equals the same program in
// extended code: to the x87 routines' accuracy, and colours to single precision.
TEST_P(HugeLoweringTest, EqualsTheExtendedProgram) {
  const TLoweringCase& c = GetParam();
  // Extended code reads a complex exponent where the power has a float one; the twin's result is the
  // power of the float exponent.
  const bool floatExponent = c.Choice.Id == rtComplexPower && c.Operands[1] == tyFloat;
  for (int32_t valueSet = 0; valueSet < 3; ++valueSet) {
    TOutcome expected = RunCase(ftExtended, c, valueSet, 0);
    if (floatExponent) {
      const TValue x = ValueOf(tyComplex, valueSet), y = ValueOf(tyFloat, valueSet + 1);
      const std::complex<long double> power = std::exp(y.Re * std::log(std::complex<long double>(x.Re, x.Im)));
      expected.Floats = {power.real(), power.imag()};
    }
    for (uint32_t registers : harness::RegisterForms(c)) {
      harness::TCallCheckScope check;
      const TOutcome actual = RunCase(ftArbitrary, c, valueSet, registers);
      EXPECT_EQ(zv_test_CallCheckCounts.Misaligned, 0);
      EXPECT_EQ(zv_test_CallCheckCounts.WrongMxcsr, 0);
      const std::string what = "values " + std::to_string(valueSet) + ", registers " + std::to_string(registers);
      ASSERT_EQ(actual.Floats.size(), expected.Floats.size()) << what;
      for (size_t i = 0; i < actual.Floats.size(); ++i)
        EXPECT_TRUE(Near(actual.Floats[i], expected.Floats[i], 1e-14L))
            << what << ", part " << i << ": " << static_cast<double>(actual.Floats[i]) << " but extended code gives "
            << static_cast<double>(expected.Floats[i]);
      EXPECT_EQ(actual.Int, expected.Int) << what;
      const float* got = &actual.Color.Red;
      const float* want = &expected.Color.Red;
      for (int32_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << what << ", channel " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generator, HugeLoweringTest, ::testing::ValuesIn(harness::LoweringCases()),
                         [](const auto& info) { return info.param.Name; });

// ---- single programs

TByteCodeOperand Var(int32_t offset) { return {offset, opGlobal, 0}; }

// round(-2.5) is -3 at arbitrary precision (halves round away from zero), floor(3e10) saturates, and
// 0 ^ 0 is 0 for floats and complex values.
TEST(HugeGenerator, EdgeCasesOfTheTwinsThroughGeneratedCode) {
  const struct {
    const char* Name;
    TBuiltInCode Function;
    long double Value;
    int32_t Expected;
  } roundings[] = {{"round(-2.5)", TBuiltInCode::Round, -2.5L, -3},
                  {"round(2.5)", TBuiltInCode::Round, 2.5L, 3},
                  {"floor(3e10)", TBuiltInCode::Floor, 3e10L, 2147483647}};
  for (const auto& r : roundings) {
    SCOPED_TRACE(r.Name);
    THugeProgram p(ftArbitrary);
    p.Code.EmitLoad(tyFloat, Var(OperandBase));
    p.Code.EmitCallBuiltIn(r.Function);
    p.Code.EmitStore(tyInt, Var(ResultOffset));
    p.SetFloat(OperandBase, r.Value);
    p.Run();
    EXPECT_EQ(p.Test->At<int32_t>(ResultOffset), r.Expected);
  }
  for (const TVariableType type : {tyFloat, tyComplex}) {
    SCOPED_TRACE(harness::TypeName(type));
    THugeProgram p(ftArbitrary);
    p.Code.EmitLoad(type, Var(OperandBase + OperandStride));
    p.Code.EmitLoad(type, Var(OperandBase));
    p.Code.EmitBinaryOp(boPower);
    p.Code.EmitStore(type, Var(ResultOffset));
    for (const int32_t offset : {OperandBase, OperandBase + OperandStride}) {
      p.SetFloat(offset, 0);
      p.SetFloat(offset + 8, 0);
    }
    p.PrepareResult(type, ResultOffset);
    p.Run();
    EXPECT_EQ(p.GetFloat(ResultOffset), 0.0L);
    if (type == tyComplex) {
      EXPECT_EQ(p.GetFloat(ResultOffset + 8), 0.0L);
    }
  }
}

// Four complex values in registers fill the stack's eight; arcsin needs four more, so the two deepest
// values go to temporaries through the rotation and come back for the sums.
TEST(HugeGenerator, ATwinThatNeedsMoreRegistersThanAreFreeSpillsTheDeepest) {
  using C = std::complex<long double>;
  const C values[4] = {{0.5L, -0.25L}, {-1.25L, 2}, {2.5L, 0.75L}, {0.25L, 0.5L}};
  THugeProgram p(ftArbitrary);
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t offset = OperandBase + k * OperandStride;
    p.Code.EmitLoad(tyComplex, Var(offset));
    p.Code.EmitUnaryOp(uoNegate);
    p.Code.EmitUnaryOp(uoNegate);
    p.SetFloat(offset, values[k].real());
    p.SetFloat(offset + 8, values[k].imag());
  }
  p.Code.EmitCallBuiltIn(TBuiltInCode::ArcSin);  // arcsin of the last, with eight values on the stack
  for (int32_t k = 0; k < 3; ++k) p.Code.EmitBinaryOp(boAdd);
  p.Code.EmitStore(tyComplex, Var(ResultOffset));
  p.PrepareResult(tyComplex, ResultOffset);
  p.Run();
  const C expected = std::asin(values[3]) + values[2] + values[1] + values[0];
  EXPECT_TRUE(Near(p.GetFloat(ResultOffset), expected.real(), 1e-15L)) << static_cast<double>(p.GetFloat(ResultOffset));
  EXPECT_TRUE(Near(p.GetFloat(ResultOffset + 8), expected.imag(), 1e-15L));
}

// The arithmetic is the processor's: 1e-30 survives being added to 1 and subtracted again at 50 digits,
// where extended code loses it.
TEST(HugeGenerator, ValuesKeepTheRunsDigits) {
  for (const uint8_t floatType : {ftArbitrary, ftExtended}) {
    THugeProgram p(floatType);
    p.Code.EmitLoad(tyFloat, Var(OperandBase + OperandStride));
    p.Code.EmitLoad(tyFloat, Var(OperandBase + OperandStride));
    p.Code.EmitLoad(tyFloat, Var(OperandBase));
    p.Code.EmitBinaryOp(boAdd);
    p.Code.EmitBinaryOp(boSubtract);
    p.Code.EmitStore(tyFloat, Var(ResultOffset));
    p.SetFloat(OperandBase, 1e-30L);
    p.SetFloat(OperandBase + OperandStride, 1);
    p.PrepareResult(tyFloat, ResultOffset);
    p.Run();
    if (floatType == ftArbitrary) EXPECT_NEAR(static_cast<double>(p.GetFloat(ResultOffset)), 1e-30, 1e-45);
    else EXPECT_EQ(p.GetFloat(ResultOffset), 0.0L);
  }
}

}  // namespace
}  // namespace zv
