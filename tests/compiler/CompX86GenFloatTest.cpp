/*
 * Generates machine code from byte code in three float modes and checks it, mostly by running it.
 * The first half is parameterized: RunGenerated writes operands into the test's data block, runs
 * the code and reads the result back, while RunReference calls the run-time routine on the same
 * values or, where a routine has no body, computes the answer in C++. Both draw their operands
 * from ValueOf by the same index, which keeps the two sides comparable. The second half builds
 * small programs by hand with TProgram, for rounding, conversion, colours on the machine stack and
 * mixed x87 and XMM values. In both halves operands must be in the block before the run, and
 * results are read from it afterwards.
 */
#include "compiler/CompX86Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <complex>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/CompStorage.h"
#include "tests/compiler/CodeHarness.h"
#include "tests/compiler/LoweringCases.h"
#include "tests/compiler/RoutineHarness.h"

namespace zv {
namespace {

using harness::TLoweringCase;
using harness::TTestCode;

// The two double modes share the float type and differ just in SetUsesSSE2; cmExtended changes the
// type itself, and with it the slot size from 8 to 16 bytes.
enum TCodeMode { cmX87Double, cmSSE2Double, cmExtended };

// These strings become part of the test names, so they must be distinct and hold only letters,
// digits or underscores. A new mode without its own case would come out as "Extended" and collide
// with that one.
const char* ModeName(TCodeMode mode) {
  switch (mode) {
    case cmX87Double: return "X87Double";
    case cmSSE2Double: return "SSE2Double";
    default: return "Extended";
  }
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of TCodeMode.
void PrintTo(TCodeMode mode, std::ostream* os) { *os << ModeName(mode); }

uint8_t FloatTypeOf(TCodeMode mode) { return mode == cmExtended ? ftExtended : ftDouble; }

// Operand k lives at OperandBase + k * OperandStride, the result at ResultOffset.
constexpr int32_t OperandBase = 2048;
// Wide enough for the largest operand, a complex value in extended mode with two 16-byte parts.
// Operand 1 starts at 2048 + 64 = 2112.
constexpr int32_t OperandStride = 64;
// Leaves room for four operands: 2048 + 4 * 64 = 2304. A case with a fifth operand would overwrite
// the result slot.
constexpr int32_t ResultOffset = OperandBase + 4 * OperandStride;
// Where the x87 environment is saved after the code: its tag word says whether the stack is empty.
constexpr int32_t EnvironmentOffset = ResultOffset + 256;

using TValue = harness::TOperandValue;

// With 2.5 and -2.5 for the roundings.
TValue ValueOf(TVariableType type, int32_t index) {
  static constexpr harness::TOperandFloats table = {
      {0.375L, -2.5L, 2.5L},
      {0.5L, -1.5L, 2.5L},
      {-0.25L, 2.0L, 0.75L}};
  // Callers pass valueSet + k, so neighbouring operands of a case get different indices, and the
  // next value set shifts them all by one.
  return harness::OperandValue(table, type, index);
}

// Only the member that fits the stored type is filled; the others keep their initial state, and
// the test compares them all regardless. Color is compared by bytes even where no colour is
// stored, which relies on a default-constructed TFloatColor having the same bytes each time.
struct TOutcome {
  std::vector<long double> Floats;  // real part first
  // Also carries a boolean result, as 0 or 1.
  int32_t Int = 0;
  TFloatColor Color;
  std::string Printed;
};

// A missing buffer counts as empty text, so a case that prints nothing compares equal on both
// sides. The buffer is reached through the context, so this must be called before the context is
// freed.
std::string PrintedText(const TRunTimeContext* context) {
  const auto* text = static_cast<const std::string*>(context->Common.PrintBuffer);
  return text != nullptr ? *text : std::string();
}

// The case's byte code through the generator, run on the operands of the value set.
TOutcome RunGenerated(TCodeMode mode, const TLoweringCase& c, int32_t valueSet, uint32_t registers) {
  TTestCode test(FloatTypeOf(mode));
  TX86CodeGenerator generator(test.Configuration, 0, test.Storage.get());
  generator.SetUsesSSE2(mode == cmSSE2Double);
  // Goes with the FpuDepthMismatches comparison around Run below.
  generator.SetDepthChecks(true);
  TByteCodeList code;
  harness::EmitLoweringCase(code, c, registers, OperandBase, OperandStride, ResultOffset);
  const TRoutineAssembler& routine = generator.Generate(code);
  test.Begin();
  test.Code->AppendRoutine(routine);
  // Placed after the routine so that it records the x87 state the program leaves behind, not the
  // one it starts with.
  test.A().FnstenvMem(test.Data(EnvironmentOffset));
  test.End();
  // Distance from the real to the imaginary part as well as the slot size: in extended mode an
  // operand at 2048 has its imaginary part at 2064, in double mode at 2056.
  const int32_t size = mode == cmExtended ? 16 : 8;
  // In the double modes the value is rounded to 53 bits here; RunReference rounds its inputs the
  // same way.
  const auto set = [&](int32_t offset, long double value) {
    if (mode == cmExtended) test.At<long double>(offset) = value;
    else test.At<double>(offset) = static_cast<double>(value);
  };
  const auto get = [&](int32_t offset) {
    return mode == cmExtended ? test.At<long double>(offset) : static_cast<long double>(test.At<double>(offset));
  };
  for (size_t k = 0; k < c.Operands.size(); ++k) {
    const int32_t offset = OperandBase + static_cast<int32_t>(k) * OperandStride;
    // The index must match the one in RunReference, or the two sides would compute with different
    // operands.
    const TValue v = ValueOf(c.Operands[k], valueSet + static_cast<int32_t>(k));
    switch (c.Operands[k]) {
      case tyFloat: set(offset, v.Re); break;
      case tyComplex:
        set(offset, v.Re);
        set(offset + size, v.Im);
        break;
      case tyInt: test.At<int32_t>(offset) = v.Int; break;
      case tyBool: test.At<uint8_t>(offset) = static_cast<uint8_t>(v.Int); break;
      // Any type not listed above is copied as a colour, so a new operand type needs its own case.
      default: std::memcpy(test.Block + offset, &v.Color, sizeof v.Color); break;
    }
  }
  // The counter runs on across tests, so its change is checked and not its value; otherwise one
  // mismatch would make later cases fail too.
  const int32_t mismatches = FpuDepthMismatches();
  test.Run();
  EXPECT_EQ(FpuDepthMismatches(), mismatches) << "the x87 depth differs from the bookkeeping";
  // In the 28-byte environment the tag word is at byte 8, with two bits for each register and 11
  // meaning empty. All eight empty gives 0xFFFF; a single valid number left in physical register 7
  // would give 0x3FFF.
  EXPECT_EQ(test.At<uint16_t>(EnvironmentOffset + 8), 0xFFFF) << "values left on the x87 stack";
  TOutcome outcome;
  // A case that stores nothing, such as one that prints, ends in the default and leaves just the
  // text to compare.
  switch (harness::StoredType(c)) {
    case tyFloat: outcome.Floats = {get(ResultOffset)}; break;
    case tyComplex: outcome.Floats = {get(ResultOffset), get(ResultOffset + size)}; break;
    case tyInt: outcome.Int = test.At<int32_t>(ResultOffset); break;
    case tyBool: outcome.Int = test.At<uint8_t>(ResultOffset); break;
    case tyColor: std::memcpy(&outcome.Color, test.Block + ResultOffset, sizeof outcome.Color); break;
    default: break;
  }
  outcome.Printed = PrintedText(test.Context);
  return outcome;
}

// Reduces modulo 2^32, as 32-bit machine arithmetic does. Callers compute in 64 bits first, where
// the sum or product of two int32_t values can't overflow: 2147483647 * 2 = 4294967294 becomes -2,
// and negating -2147483648 gives -2147483648 again.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Integer routines that exist only as inline code.
int32_t InlineOnlyReference(int32_t id, int32_t a, int32_t b) {
  switch (id) {
    case rtIntAdd: return Wrap(int64_t{a} + b);
    case rtIntSubtract: return Wrap(int64_t{a} - b);
    case rtIntMultiply: return Wrap(int64_t{a} * b);
    case rtIntNegate: return Wrap(-int64_t{a});
    case rtIntSqr: return Wrap(int64_t{a} * a);
    case rtIntTimesTwo: return Wrap(int64_t{a} * 2);
    case rtBoolNot: return a == 0 ? 1 : 0;
    // Reports the routine by name and returns 0, so the remaining cases still run.
    default: ADD_FAILURE() << RoutineName(id) << " has neither a template nor a reference"; return 0;
  }
}

// The condition a float comparison gives in the flags of its routine.
bool FloatComparison(uint8_t op, const harness::TRoutineOutcome& o) {
  // Uses the below and above conditions, not the signed less and greater, because FCOMI reports
  // its result in the carry and zero flags, as an unsigned integer comparison does.
  switch (op) {
    case boEqual: return o.Flags[harness::rfEqual];
    case boNotEqual: return o.Flags[harness::rfNotEqual];
    case boLess: return o.Flags[harness::rfBelow];
    case boLessEqual: return o.Flags[harness::rfBelowEqual];
    case boGreater: return o.Flags[harness::rfAbove];
    default: return o.Flags[harness::rfAboveEqual];
  }
}

// The run-time routine itself on the same operands.
TOutcome RunReference(TCodeMode mode, const TLoweringCase& c, int32_t valueSet) {
  harness::TRoutineCall call;
  int32_t integers = 0;
  for (size_t k = 0; k < c.Operands.size(); ++k) {
    const TValue v = ValueOf(c.Operands[k], valueSet + static_cast<int32_t>(k));
    // In the double modes the generated code reads its operands from 8-byte slots. The routine
    // must start from the same rounded values, or inputs that are not exact in 53 bits would
    // differ before any arithmetic.
    const auto stored = [&](long double value) {
      return mode == cmExtended ? value : static_cast<long double>(static_cast<double>(value));
    };
    switch (c.Operands[k]) {
      case tyFloat: call.Floats.push_back(stored(v.Re)); break;
      case tyComplex:
        call.Floats.push_back(stored(v.Re));
        call.Floats.push_back(stored(v.Im));
        break;
      case tyColor: call.Colors.push_back(v.Color); break;
      // Integers and booleans share one numbering that floats and colours don't advance: for the
      // operands int, float, int the second integer goes to Registers[1].
      default: call.Registers[integers++] = v.Int; break;
    }
  }
  TOutcome outcome;
  const int32_t id = c.Choice.Id;
  // Reads the first operand without a check, so each lowering case needs at least one.
  const bool integerOperands = c.Operands[0] == tyInt || c.Operands[0] == tyBool;
  // A length of 0 means there is no routine body to call, so the expected value is computed in
  // C++. Such a case returns early, with no text and no context created.
  if (RunTimeRoutines().Item(id).Length == 0 && integerOperands) {
    const auto a = static_cast<int32_t>(call.Registers[0]);
    // Also read for unary operators, whose references ignore it.
    const auto b = static_cast<int32_t>(call.Registers[1]);
    outcome.Int = c.Kind == harness::lkComparison ? harness::IntegerComparison(c.Code, a, b) : InlineOnlyReference(id, a, b);
    return outcome;
  }
  TFloatConfiguration configuration;
  configuration.SetFloatType(FloatTypeOf(mode));
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  call.Context = context;
  const harness::TRoutineOutcome o = harness::RunRoutine(id, call, rfComparisonFcomi, nullptr, FloatTypeOf(mode));
  // Copied out before the context is freed on the next line.
  outcome.Printed = PrintedText(context);
  FreeRunTimeContext(context);
  switch (harness::StoredType(c)) {
    case tyFloat:
    case tyComplex:
      // The generated code stores its result in an 8-byte slot in the double modes; rounding here
      // does the same to the routine's result, which makes exact comparison possible in x87 code.
      for (long double f : o.Floats)
        outcome.Floats.push_back(mode == cmExtended ? f : static_cast<long double>(static_cast<double>(f)));
      break;
    case tyInt: outcome.Int = static_cast<int32_t>(o.Rax); break;
    case tyBool:
      // A comparison routine answers in the flags, other boolean routines in the low byte of RAX,
      // so the bits above it are masked off.
      outcome.Int = c.Kind == harness::lkComparison ? FloatComparison(c.Code, o) : static_cast<int32_t>(o.Rax & 0xFF);
      break;
    case tyColor: outcome.Color = o.Color; break;
    default: break;
  }
  return outcome;
}

// Two NaNs match whatever their payload, and a NaN never matches a number. The equality test has
// to come before the tolerance, since equal infinities have a NaN difference. The tolerance is
// absolute up to magnitude 1 and relative above it: a reference of 1000 allows 1e-9.
bool SameFloat(TCodeMode mode, long double generated, long double reference) {
  if (std::isnan(generated) || std::isnan(reference)) return std::isnan(generated) && std::isnan(reference);
  if (generated == reference) return true;
  // SSE2 code rounds each step down and to 53 bits where the routines compute at 64 bits.
  return mode == cmSSE2Double && std::fabs(generated - reference) <= 1e-12L * std::max(1.0L, std::fabs(reference));
}

class LoweringTest : public ::testing::TestWithParam<std::tuple<TCodeMode, TLoweringCase>> {};

// Every operator and function, in every operand form, equals its run-time routine: exactly in x87 and
// extended code, to the last bits in SSE2 code; "PRINT" prints the same text. (The gradient has no colour
// mapper here and gives transparent black both ways.)
TEST_P(LoweringTest, EqualsTheRunTimeRoutine) {
  const auto& [mode, c] = GetParam();
  for (int32_t valueSet = 0; valueSet < 3; ++valueSet) {
    // Computed once for each value set, because the operand forms tried below change how operands
    // reach the operator, not what they are.
    const TOutcome expected = RunReference(mode, c, valueSet);
    for (uint32_t registers : harness::RegisterForms(c)) {
      const TOutcome actual = RunGenerated(mode, c, valueSet, registers);
      const std::string what = "values " + std::to_string(valueSet) + ", registers " + std::to_string(registers);
      // Stops the test on a mismatch, because the loop below indexes both vectors by the size of
      // the first.
      ASSERT_EQ(actual.Floats.size(), expected.Floats.size()) << what;
      for (size_t i = 0; i < actual.Floats.size(); ++i)
        EXPECT_TRUE(SameFloat(mode, actual.Floats[i], expected.Floats[i]))
            << what << ", part " << i << ": " << static_cast<double>(actual.Floats[i]) << " but the routine gives "
            << static_cast<double>(expected.Floats[i]);
      EXPECT_EQ(actual.Int, expected.Int) << what;
      EXPECT_EQ(std::memcmp(&actual.Color, &expected.Color, sizeof actual.Color), 0) << what;
      EXPECT_EQ(actual.Printed, expected.Printed) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generator, LoweringTest,
                         ::testing::Combine(::testing::Values(cmX87Double, cmSSE2Double, cmExtended),
                                            ::testing::ValuesIn(harness::LoweringCases())),
                         [](const auto& info) {
                           // The case name comes first, so a case's name must itself be valid in a
                           // GoogleTest name and unique among the cases.
                           return std::get<1>(info.param).Name + "_" + ModeName(std::get<0>(info.param));
                         });

// ---- single programs

struct TProgram {
  // Generator is built from Test's configuration and storage, so Test must stay declared before
  // Generator: members are constructed in declaration order, not in the order of this list.
  TProgram(TCodeMode mode) : Mode(mode), Test(FloatTypeOf(mode)), Generator(Test.Configuration, 0, Test.Storage.get()) {
    Generator.SetUsesSSE2(mode == cmSSE2Double);
  }
  // Generates without running. The bytes are copied out, so the result doesn't depend on the
  // generator's routine afterwards.
  std::vector<uint8_t> Bytes() {
    const TRoutineAssembler& routine = Generator.Generate(Code);
    return {routine.Bytes(), routine.Bytes() + routine.Size()};
  }
  // Operands must already be in the block. Unlike RunGenerated it does not check the x87 stack
  // after the run.
  void Run() {
    const TRoutineAssembler& routine = Generator.Generate(Code);
    Test.Begin();
    Test.Code->AppendRoutine(routine);
    Test.End();
    Test.Run();
  }
  // Writes one part; a complex value needs a second call for its imaginary part, at the slot size
  // further on.
  void SetFloat(int32_t offset, long double value) {
    if (Mode == cmExtended) Test.At<long double>(offset) = value;
    else Test.At<double>(offset) = static_cast<double>(value);
  }
  TCodeMode Mode;
  TTestCode Test;
  TX86CodeGenerator Generator;
  TByteCodeList Code;
};

constexpr int32_t VarA = OperandBase;
constexpr int32_t VarR = ResultOffset;

TByteCodeOperand Var(int32_t offset) { return {offset, opGlobal, 0}; }
// The machine operand for the place that Var names in byte code. Both must mean the same address,
// or the expected encodings below would not match.
TX86Operand Global(int32_t offset) { return MakeBaseOperand(RegStorage, offset); }

// Assembles a hand-written sequence to compare with, or search for in, generated bytes. Labels are
// finished before the bytes are read.
std::vector<uint8_t> Encoded(const std::function<void(TX86Assembler&)>& emit) {
  TRoutineAssembler routine;
  TX86Assembler a(routine);
  emit(a);
  a.FinishLabels();
  return {routine.Bytes(), routine.Bytes() + routine.Size()};
}

// round(2.5) is 3 and round(-2.5) is -2 (the floor of x + 0.5) in every code.
TEST(X86GeneratorRounding, RoundHalvesUpward) {
  for (TCodeMode mode : {cmX87Double, cmSSE2Double, cmExtended}) {
    // 2.5 and 0.5 tell this rule from rounding to even, which gives 2 and 0; -2.5 and -0.5 tell it
    // from rounding away from zero, which gives -3 and -1. The expected results are 3, -2, 1 and
    // 0.
    for (long double x : {2.5L, -2.5L, 0.5L, -0.5L}) {
      TProgram p(mode);
      p.Code.EmitLoad(tyFloat, Var(VarA));
      p.Code.EmitCallBuiltIn(TBuiltInCode::Round);
      p.Code.EmitStore(tyInt, Var(VarR));
      p.SetFloat(VarA, x);
      p.Run();
      EXPECT_EQ(p.Test.At<int32_t>(VarR), static_cast<int32_t>(std::floor(x + 0.5L)))
          << ModeName(mode) << " round(" << static_cast<double>(x) << ")";
    }
  }
}

// An integer in memory converts straight into its register: CVTSI2SD from memory, or FILD (with a zero
// below it for a complex value).
TEST(X86GeneratorConversion, IntegersInMemoryConvertWithoutARoutine) {
  for (TCodeMode mode : {cmX87Double, cmSSE2Double, cmExtended}) {
    for (bool complex : {false, true}) {
      TProgram p(mode);
      p.Code.EmitLoad(tyInt, Var(VarA));
      p.Code.EmitCallBuiltIn(complex ? TBuiltInCode::ToComplex : TBuiltInCode::ToFloat);
      p.Code.EmitStore(complex ? tyComplex : tyFloat, Var(VarR));
      const int32_t size = mode == cmExtended ? 16 : 8;
      // Compares whole encodings, so a change in register choice or instruction order fails here
      // even if the result stays right.
      EXPECT_EQ(p.Bytes(), Encoded([&](TX86Assembler& a) {
                  if (mode == cmSSE2Double) {
                    if (complex) a.XorpdRegReg(xmm0, xmm0);
                    // The zero imaginary part takes xmm0, so the real part moves up to xmm1; a
                    // plain float uses xmm0 itself.
                    const TXmmRegister re = complex ? xmm1 : xmm0;
                    a.Cvtsi2sdRegMem(re, Global(VarA));
                    a.MovsdMemReg(Global(VarR), re);
                    if (complex) a.MovsdMemReg(Global(VarR + size), xmm0);
                    return;
                  }
                  // Pushed first so that the integer ends in ST(0) above it. The popping stores
                  // below then write the real part first and the zero after it.
                  if (complex) a.FldMem64(MakeBaseOperand(RegContext, ctx::Zero64));
                  a.FildMem(Global(VarA));
                  for (int32_t part = 0; part < (complex ? 2 : 1); ++part) {
                    if (mode == cmExtended) a.FstpMem80(Global(VarR + part * size));
                    else a.FstpMem64(Global(VarR + part * size));
                  }
                }))
          << ModeName(mode) << (complex ? " complex" : "");
    }
  }
}

// Truncation by FISTTP gives what the routine under the truncating control word gives, also beyond the
// integer range, where both store the integer indefinite.
TEST(X86GeneratorRounding, TruncationByFisttpEqualsTheRoutine) {
  for (TCodeMode mode : {cmX87Double, cmExtended}) {
    // 3e10 and -3e10 are out of range and give -2147483648. 2147483647.5 is just inside, as it
    // truncates to 2147483647.
    for (long double x : {2.75L, -2.75L, 0.0L, -0.5L, 3e10L, -3e10L, 2147483647.5L}) {
      int32_t results[2] = {};
      // Two programs that differ only in this switch; the flag is also the index, so results[0]
      // comes from the routine and results[1] from FISTTP.
      for (bool fisttp : {false, true}) {
        TProgram p(mode);
        p.Generator.SetUsesFisttp(fisttp);
        p.Code.EmitLoad(tyFloat, Var(VarA));
        p.Code.EmitCallBuiltIn(TBuiltInCode::Trunc);
        p.Code.EmitStore(tyInt, Var(VarR));
        p.SetFloat(VarA, x);
        p.Run();
        results[fisttp] = p.Test.At<int32_t>(VarR);
      }
      EXPECT_EQ(results[1], results[0]) << ModeName(mode) << " trunc(" << static_cast<double>(x) << ")";
      // Converting an out-of-range value to int32_t is undefined in C++, so the large values are
      // checked only against each other.
      if (std::fabs(x) < 1e9L) {
        EXPECT_EQ(results[1], static_cast<int32_t>(std::trunc(x)));
      }
    }
  }
}

// Looks for the instruction in the generated bytes without running them, with FISTTP allowed in
// all three modes.
TEST(X86GeneratorRounding, TruncationUsesFisttpOnlyOutsideSSE2Code) {
  for (TCodeMode mode : {cmX87Double, cmSSE2Double, cmExtended}) {
    TProgram p(mode);
    p.Generator.SetUsesFisttp(true);
    p.Code.EmitLoad(tyFloat, Var(VarA));
    p.Code.EmitCallBuiltIn(TBuiltInCode::Trunc);
    p.Code.EmitStore(tyInt, Var(VarR));
    const std::vector<uint8_t> bytes = p.Bytes();
    // FISTTP m32 is DB /1.
    const std::vector<uint8_t> fisttp = Encoded([](TX86Assembler& a) { a.FisttpMem(MakeBaseOperand(RegFrame, 0)); });
    // Compares just the opcode and the ModRM byte and leaves the rest of the address free. ModRM
    // also encodes the base register and displacement form, so a match needs the store to go to a
    // slot addressed from RegFrame in the form that offset 0 gets.
    const bool found = std::search(bytes.begin(), bytes.end(), fisttp.begin(), fisttp.begin() + 2) != bytes.end();
    EXPECT_EQ(found, mode != cmSSE2Double) << ModeName(mode);
  }
}

// Colours pass through the machine stack: loaded, combined, stored and kept, and dropped, with the stack
// balanced afterwards (the run would not return otherwise).
TEST(X86GeneratorColor, ColoursLoadStoreAndCombine) {
  for (TCodeMode mode : {cmX87Double, cmSSE2Double, cmExtended}) {
    TProgram p(mode);
    // All channels are exact binary fractions, so the sums can be compared with ==.
    const TFloatColor a{0.25f, 0.5f, 0.75f, 1.0f}, b{0.5f, 0.25f, 0.125f, 0.5f};
    std::memcpy(p.Test.Block + VarA, &a, sizeof a);
    std::memcpy(p.Test.Block + VarA + 16, &b, sizeof b);
    // r := a + b (kept), s := r - b = a, and a copy of b dropped.
    p.Code.EmitLoad(tyColor, Var(VarA + 16));
    p.Code.EmitDrop();
    p.Code.EmitLoad(tyColor, Var(VarA + 16));
    p.Code.EmitLoad(tyColor, Var(VarA + 16));
    p.Code.EmitLoad(tyColor, Var(VarA));
    p.Code.EmitBinaryOp(boAdd);
    p.Code.EmitStoreKeep(tyColor, Var(VarR));
    // The top value is the left operand: r, kept by the store above, minus the b below it.
    p.Code.EmitBinaryOp(boSubtract);
    p.Code.EmitStore(tyColor, Var(VarR + 16));
    p.Run();
    TFloatColor r, s;
    std::memcpy(&r, p.Test.Block + VarR, sizeof r);
    std::memcpy(&s, p.Test.Block + VarR + 16, sizeof s);
    // Red is 0.25 + 0.5 and alpha 1 + 0.5, so sums above 1 are not clamped.
    EXPECT_EQ(r.Red, 0.75f) << ModeName(mode);
    EXPECT_EQ(r.Alpha, 1.5f) << ModeName(mode);
    EXPECT_EQ(s.Green, 0.5f) << ModeName(mode);
    EXPECT_EQ(s.Blue, 0.75f) << ModeName(mode);
  }
}

// (c ? a : b) + k: a colour carried to a label stays on the machine stack on both paths, above the colour
// k pushed before the branch.
TEST(X86GeneratorColor, ConditionalColoursMeetOnTheMachineStack) {
  const TFloatColor a{0.25f, 0.5f, 0.75f, 1.0f}, b{0.5f, 0.25f, 0.125f, 0.5f}, k{1.0f, 2.0f, 4.0f, 8.0f};
  for (TCodeMode mode : {cmX87Double, cmSSE2Double, cmExtended}) {
    for (bool condition : {false, true}) {
      TProgram p(mode);
      std::memcpy(p.Test.Block + VarA, &a, sizeof a);
      std::memcpy(p.Test.Block + VarA + 16, &b, sizeof b);
      std::memcpy(p.Test.Block + VarA + 32, &k, sizeof k);
      // The byte just after the three 16-byte colours.
      p.Test.At<uint8_t>(VarA + 48) = condition ? 1 : 0;
      const int32_t otherwise = p.Code.NewLabel();
      const int32_t done = p.Code.NewLabel();
      p.Code.EmitLoad(tyColor, Var(VarA + 32));
      p.Code.EmitLoad(tyBool, Var(VarA + 48));
      // A true condition continues with the load of a; a false one goes to the other label, which
      // loads b.
      p.Code.EmitBranch(blFallThrough, otherwise);
      p.Code.EmitLoad(tyColor, Var(VarA));
      p.Code.EmitJump(done);
      p.Code.EmitLabel(otherwise);
      p.Code.EmitLoad(tyColor, Var(VarA + 16));
      // Both paths must arrive with the same depth, k and one colour above it, because the
      // addition below is emitted once for both.
      p.Code.EmitLabel(done);
      p.Code.EmitBinaryOp(boAdd);
      p.Code.EmitStore(tyColor, Var(VarR));
      p.Run();
      TFloatColor r;
      std::memcpy(&r, p.Test.Block + VarR, sizeof r);
      const TFloatColor& chosen = condition ? a : b;
      // With a the red sum is 0.25 + 1 = 1.25, with b it is 0.5 + 1 = 1.5, so taking the wrong
      // path shows.
      EXPECT_EQ(r.Red, chosen.Red + k.Red) << ModeName(mode) << " condition " << condition;
      EXPECT_EQ(r.Alpha, chosen.Alpha + k.Alpha) << ModeName(mode) << " condition " << condition;
    }
  }
}

// In SSE2 code a routine's result on the x87 stack meets a double in an XMM register: the operation goes to
// the routine, with the XMM operand moved over, in either operand order.
TEST(X86GeneratorMixed, RoutineResultsMeetXmmValues) {
  const long double a = 0.625L, b = -1.375L;
  // Taken from the routine itself and not from the C library, so the comparison at the end can be
  // exact.
  const long double sine = harness::RunFloatRoutine(rtFloatSin, {a}, ftDouble)[0];
  for (bool sineOnTop : {false, true}) {
    TProgram p(cmSSE2Double);
    p.SetFloat(VarA, a);
    p.SetFloat(VarA + 16, b);
    // sin(a) - 2 b, or 2 b - sin(a).
    const auto doubled = [&] {
      p.Code.EmitLoad(tyFloat, Var(VarA + 16));
      p.Code.EmitCallBuiltIn(TBuiltInCode::Times2);
    };
    const auto sin = [&] {
      p.Code.EmitLoad(tyFloat, Var(VarA));
      p.Code.EmitCallBuiltIn(TBuiltInCode::Sin);
    };
    // The value emitted last is on top and becomes the left operand of the subtraction.
    if (sineOnTop) {
      doubled();
      sin();
    } else {
      sin();
      doubled();
    }
    p.Code.EmitBinaryOp(boSubtract);
    p.Code.EmitStore(tyFloat, Var(VarR));
    p.Run();
    // Formed in long double and rounded to double once in the check below, which expects the
    // generated code to keep the sine's extra bits until its own store.
    const long double expected = sineOnTop ? sine - 2 * b : 2 * b - sine;
    EXPECT_EQ(p.Test.At<double>(VarR), static_cast<double>(expected)) << (sineOnTop ? "sin(a) - 2b" : "2b - sin(a)");
  }
}

// Four complex values fill the eight XMM registers; the cube of the top one needs three scratch registers
// more, which come from the values below it (moved to memory), never from its own operands.
TEST(X86GeneratorMixed, ComplexSSE2CodeUnderRegisterPressure) {
  using C = std::complex<long double>;
  const C z[4] = {C(0.5L, -1.25L), C(2.0L, 0.75L), C(-1.5L, 0.5L), C(0.25L, 3.0L)};
  TProgram p(cmSSE2Double);
  // Counts down so that z[0] is loaded last and ends on top, where the cube takes it.
  for (int32_t k = 3; k >= 0; --k) {
    p.SetFloat(VarA + 32 * k, z[k].real());
    p.SetFloat(VarA + 32 * k + 8, z[k].imag());
    p.Code.EmitLoad(tyComplex, Var(VarA + 32 * k));
    // Negating twice gives back the same value, but as a computed one and no longer a bare load of
    // a variable.
    p.Code.EmitUnaryOp(uoNegate);
    p.Code.EmitUnaryOp(uoNegate);
  }
  p.Code.EmitCallBuiltIn(TBuiltInCode::Cube);
  // Three additions join the four values, so none remains on the stack before the store.
  for (int32_t k = 0; k < 3; ++k) p.Code.EmitBinaryOp(boAdd);
  p.Code.EmitStore(tyComplex, Var(VarR));
  p.Run();
  // The cube is -2.21875 + 1.015625i and the other three sum to 0.75 + 4.25i, which gives -1.46875
  // + 5.265625i.
  const C expected = z[0] * z[0] * z[0] + z[1] + z[2] + z[3];
  EXPECT_NEAR(p.Test.At<double>(VarR), static_cast<double>(expected.real()), 1e-12);
  EXPECT_NEAR(p.Test.At<double>(VarR + 8), static_cast<double>(expected.imag()), 1e-12);
}

// A returned colour leaves the machine stack for the colour result area, 16 bytes above item -1.
TEST(X86GeneratorColor, AReturnedColourGoesToTheResultArea) {
  const TFloatColor a{0.25f, 0.5f, 0.75f, 1.0f};
  TProgram p(cmX87Double);
  std::memcpy(p.Test.Block + VarA, &a, sizeof a);
  p.Code.EmitLoad(tyColor, Var(VarA));
  // Leaves the program with the colour still on the stack, which makes it the returned value;
  // nothing is stored to a variable.
  p.Code.EmitJump(blExit);
  p.Run();
  TFloatColor r;
  std::memcpy(&r, p.Test.Block + p.Test.Storage->Offset(-1) + 16, sizeof r);
  EXPECT_EQ(std::memcmp(&r, &a, sizeof r), 0);
}

}  // namespace
}  // namespace zv
