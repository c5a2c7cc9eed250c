/*
 * Builds small byte-code lists by hand, has the x86 generator lower them, and checks the outcome
 * in one of two ways. Most tests run the machine code and compare the storage block with a
 * reference computed in C++; the form tests compare the generated bytes with a sequence written
 * directly on the assembler. Operands go through a stack with the right one pushed first, so the
 * left one is on top when a binary operator takes both. A test fills its list, sets its variables
 * in storage, then runs and reads the results back from the same offsets.
 */
#include "compiler/CompX86Generator.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <complex>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "tests/compiler/CodeHarness.h"
#include "tests/compiler/LoweringCases.h"

namespace zv {
namespace {

using harness::TTestCode;

// Variables of the tests live in the storage block above the temporary slots.
constexpr int32_t VarA = 2048;
// The slots are 16 bytes apart, so that an extended value, which fills 16 bytes here, does not
// reach into the next variable.
constexpr int32_t VarB = 2064;
constexpr int32_t VarC = 2080;
constexpr int32_t VarR = 2096;
// Receives the routine's return value in Run. Tests that return nothing also use it as one more
// variable.
constexpr int32_t Result = 2112;

// The byte-code view of a storage offset. At reads and writes the same offset from C++, and Global
// names it in expected machine code, so the three must agree on what an offset means.
TByteCodeOperand Var(int32_t offset) { return {offset, opGlobal, 0}; }

// Generates a hand-built byte-code list, runs it between an entry and an exit with the storage block as
// frame, and stores what the routine returned (EAX, or ST(0) for a float) at Result.
struct TGenerated {
  explicit TGenerated(uint8_t floatType = ftDouble, bool sse2 = false)
      : Test(floatType), Generator(Test.Configuration, 0, Test.Storage.get()) {
    Generator.SetUsesSSE2(sse2);
    Generator.SetDepthChecks(true);
  }

  const TRoutineAssembler& Generate() { return Generator.Generate(Code); }

  // Leaving the argument at tyHeading means that the routine returns nothing and Result is not
  // written. Variables must be set before the call, because the code executes inside it.
  void Run(TVariableType returned = tyHeading) {
    const TRoutineAssembler& routine = Generate();
    // The routine is placed between Begin and End, and the store of its return value follows it at
    // once, while EAX or ST(0) still holds that value.
    Test.Begin();
    Test.Code->AppendRoutine(routine);
    if (returned == tyFloat) Test.A().FstpMem64(Test.Data(Result));
    else if (returned != tyHeading) Test.A().MovMemReg(w32, Test.Data(Result), rAX);
    Test.End();
    // The count taken before the run is the baseline: the check asks for no new mismatch rather
    // than for zero, so an earlier run cannot make this one fail.
    const int32_t mismatches = FpuDepthMismatches();
    Test.Run();
    EXPECT_EQ(FpuDepthMismatches(), mismatches) << "the x87 depth differs from the bookkeeping at a label";
  }

  // Gives a copy of the generated bytes, which stays valid after the generator is gone. The depth
  // checks are switched off first, since their code at labels would appear in the comparison. They
  // stay off for a later Run on the same object.
  std::vector<uint8_t> Bytes() {
    Generator.SetDepthChecks(false);
    const TRoutineAssembler& routine = Generate();
    return {routine.Bytes(), routine.Bytes() + routine.Size()};
  }

  template <class T>
  T& At(int32_t offset) {
    return Test.At<T>(offset);
  }

  // Must be declared before Generator: members are constructed in declaration order, and the
  // generator is given this object's configuration and storage pointer.
  TTestCode Test;
  TX86CodeGenerator Generator;
  TByteCodeList Code;
};

// The bytes the encoder gives for a sequence, to compare generated forms with.
std::vector<uint8_t> Encoded(const std::function<void(TX86Assembler&)>& emit) {
  TRoutineAssembler routine;
  TX86Assembler a(routine);
  emit(a);
  a.FinishLabels();
  return {routine.Bytes(), routine.Bytes() + routine.Size()};
}

TX86Operand Global(int32_t offset) { return MakeBaseOperand(RegStorage, offset); }

// ---- integer operators

int32_t IntReference(uint8_t op, int32_t a, int32_t b) {
  const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  switch (op) {
    case boAdd: return wrap(int64_t{a} + b);
    case boSubtract: return wrap(int64_t{a} - b);
    case boMultiply: return wrap(int64_t{a} * b);
    // A zero divisor gives back the dividend. A divisor of -1 gives 0 without dividing, because
    // INT_MIN % -1 overflows. Otherwise the remainder takes the sign of the dividend, as in -7 % 4
    // = -3.
    default: return b == 0 ? a : b == -1 ? 0 : a % b;
  }
}

// How the two operands reach the operator.
enum TOperandForm { ofVariables, ofLeftConstant, ofRightConstant, ofComputed };

const char* FormName(TOperandForm form) {
  switch (form) {
    case ofVariables: return "Variables";
    case ofLeftConstant: return "LeftConstant";
    case ofRightConstant: return "RightConstant";
    default: return "Computed";
  }
}

// The right operand is pushed first: the left one ends on top.
void PushOperands(TByteCodeList& code, TOperandForm form, int32_t a, int32_t b) {
  if (form == ofRightConstant) code.EmitPushInt(b);
  else code.EmitLoad(tyInt, Var(VarB));
  if (form == ofComputed) code.EmitUnaryOp(uoNegate);  // held in a register
  if (form == ofLeftConstant) code.EmitPushInt(a);
  else code.EmitLoad(tyInt, Var(VarA));
  if (form == ofComputed) code.EmitUnaryOp(uoNegate);
}

struct TIntCase {
  uint8_t Op;
  TOperandForm Form;
};

class IntOperatorTest : public ::testing::TestWithParam<TIntCase> {};

TEST_P(IntOperatorTest, EqualsTheRoutineSemantics) {
  const TIntCase c = GetParam();
  // The pairs cover negative dividends with and without a remainder, divisors of 1, 0 and -1,
  // power-of-two and other constants, and products that overflow. In the constant forms they
  // become immediates, so they also select among the generator's special cases.
  const int32_t values[][2] = {{7, 4},  {-7, 4}, {-8, 4},       {7, 3},  {5, 1},           {-5, 1}, {123, 8},
                               {-3, 6}, {7, 0},  {INT_MIN, -1}, {7, -1}, {INT_MAX, 1 << 30}, {0, 2},  {-1, 2}};
  for (const auto& v : values) {
    // A fresh object for each pair, since the list only grows and constants are part of the code.
    TGenerated g;
    PushOperands(g.Code, c.Form, v[0], v[1]);
    g.Code.EmitBinaryOp(c.Op);
    g.Code.EmitStore(tyInt, Var(VarR));
    g.At<int32_t>(VarA) = v[0];
    g.At<int32_t>(VarB) = v[1];
    g.Run();
    // Negation goes through the wrapping subtraction, so INT_MIN stays INT_MIN instead of
    // overflowing in C++.
    const int32_t a = c.Form == ofComputed ? IntReference(boSubtract, 0, v[0]) : v[0];
    const int32_t b = c.Form == ofComputed ? IntReference(boSubtract, 0, v[1]) : v[1];
    EXPECT_EQ(g.At<int32_t>(VarR), IntReference(c.Op, a, b)) << a << " op " << b;
  }
}

std::vector<TIntCase> IntCases() {
  std::vector<TIntCase> cases;
  for (uint8_t op : {boAdd, boSubtract, boMultiply, boModulo})
    for (TOperandForm form : {ofVariables, ofLeftConstant, ofRightConstant, ofComputed}) cases.push_back({op, form});
  return cases;
}

// Operator and form names are joined into test names, which GoogleTest requires to be unique
// within a suite and free of spaces and punctuation.
std::string OpName(uint8_t op) {
  switch (op) {
    case boAdd: return "Add";
    case boSubtract: return "Subtract";
    case boMultiply: return "Multiply";
    case boModulo: return "Modulo";
    default: return harness::ComparisonName(op);
  }
}

INSTANTIATE_TEST_SUITE_P(Generator, IntOperatorTest, ::testing::ValuesIn(IntCases()),
                         [](const auto& info) { return OpName(info.param.Op) + FormName(info.param.Form); });

// ---- comparisons, as values and as branches

bool CompareReference(uint8_t op, int32_t a, int32_t b) { return harness::IntegerComparison(op, a, b); }

class IntComparisonTest : public ::testing::TestWithParam<TIntCase> {};

TEST_P(IntComparisonTest, GivesTheValueAndTheBranch) {
  const TIntCase c = GetParam();
  // The last pair catches a comparison that trusts the sign of a wrapped difference: INT_MIN -
  // INT_MAX wraps to 1, which would make the smaller number look greater.
  const int32_t values[][2] = {{3, 4}, {4, 4}, {5, 4}, {-1, 1}, {INT_MIN, INT_MAX}};
  for (const auto& v : values) {
    for (bool negated : {false, true}) {
      // r := (a op b) as a boolean; c := 1 when the branch on it is taken, else 2.
      TGenerated g;
      PushOperands(g.Code, c.Form, v[0], v[1]);
      g.Code.EmitBinaryOp(c.Op);
      if (negated) g.Code.EmitUnaryOp(uoNot);
      // The boolean is stored but kept on the stack, so the same comparison serves both as a value
      // in memory and as the condition of the branch below.
      g.Code.EmitStoreKeep(tyBool, Var(VarR));
      const int32_t taken = g.Code.NewLabel();
      const int32_t done = g.Code.NewLabel();
      // The first target is taken when the condition is true, the second when it is false;
      // blFallThrough continues with the next entry. A true condition therefore skips the store of
      // 2 and reaches the store of 1.
      g.Code.EmitBranch(taken, blFallThrough);
      g.Code.EmitPushInt(2);
      g.Code.EmitStore(tyInt, Var(VarC));
      g.Code.EmitJump(done);
      g.Code.EmitLabel(taken);
      g.Code.EmitPushInt(1);
      g.Code.EmitStore(tyInt, Var(VarC));
      g.Code.EmitLabel(done);
      g.At<int32_t>(VarA) = v[0];
      g.At<int32_t>(VarB) = v[1];
      g.Run();
      const int32_t a = c.Form == ofComputed ? IntReference(boSubtract, 0, v[0]) : v[0];
      const int32_t b = c.Form == ofComputed ? IntReference(boSubtract, 0, v[1]) : v[1];
      // Comparing with negated acts as an exclusive or: it flips the reference result exactly when
      // uoNot was emitted.
      const bool expected = CompareReference(c.Op, a, b) != negated;
      EXPECT_EQ(g.At<uint8_t>(VarR), expected ? 1 : 0) << a << " op " << b << (negated ? " negated" : "");
      EXPECT_EQ(g.At<int32_t>(VarC), expected ? 1 : 2) << a << " op " << b << (negated ? " negated" : "");
    }
  }
}

std::vector<TIntCase> ComparisonCases() {
  std::vector<TIntCase> cases;
  // Walks the operator codes by number, so the comparisons must stay contiguous from boEqual to
  // boGreaterEqual. An operator inserted between them would become a test case too.
  for (uint8_t op = boEqual; op <= boGreaterEqual; ++op)
    for (TOperandForm form : {ofVariables, ofLeftConstant, ofRightConstant, ofComputed}) cases.push_back({op, form});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Generator, IntComparisonTest, ::testing::ValuesIn(ComparisonCases()),
                         [](const auto& info) { return OpName(info.param.Op) + FormName(info.param.Form); });

// ---- the forms of integer lowering

// x * 8 shifts; x * 6 multiplies by an immediate.
TEST(X86GeneratorForms, MultiplicationByAConstant) {
  // 8 is 2^3 and becomes a shift by 3, while 6 is no power of two and needs the multiplication. In
  // both cases the constant pushed first produces no load of its own.
  for (int32_t factor : {8, 6}) {
    TGenerated g;
    g.Code.EmitPushInt(factor);
    g.Code.EmitLoad(tyInt, Var(VarA));
    g.Code.EmitBinaryOp(boMultiply);
    g.Code.EmitStore(tyInt, Var(VarR));
    EXPECT_EQ(g.Bytes(), Encoded([factor](TX86Assembler& a) {
                a.MovRegMem(w32, rAX, Global(VarA));
                if (factor == 8) a.ShlRegImm(w32, rAX, 3);
                else a.ImulRegImm(w32, rAX, factor);
                a.MovMemReg(w32, Global(VarR), rAX);
              }))
        << "factor " << factor;
  }
}

TEST(X86GeneratorForms, ModuloByAPowerOfTwoNeedsNoDivision) {
  for (int32_t k : {0, 2}) {
    TGenerated g;
    g.Code.EmitPushInt(1 << k);
    g.Code.EmitLoad(tyInt, Var(VarA));
    g.Code.EmitBinaryOp(boModulo);
    g.Code.EmitStore(tyInt, Var(VarR));
    EXPECT_EQ(g.Bytes(), Encoded([k](TX86Assembler& a) {
                const TX86Label done = a.NewLabel();
                a.MovRegMem(w32, rAX, Global(VarA));
                // The mask keeps the low k bits and the sign, and AND sets the sign flag for the
                // jump, so a nonnegative dividend is finished here. For k = 2 the mask is
                // 0x80000003, and -7 leaves 0x80000001.
                a.AndRegImm(w32, rAX, static_cast<int32_t>(((1u << k) - 1) | 0x80000000u));
                a.Jcc(ccNotSign, done);
                // Negative dividends need their upper bits filled with ones. For -7 and k = 2 the
                // steps give 0x80000000, 0xFFFFFFFC and 0xFFFFFFFD, which is -3. Without the
                // decrement and increment around the OR, an exact multiple such as -8 would end as
                // -4 instead of 0.
                a.DecReg(w32, rAX);
                a.OrRegImm(w32, rAX, -(1 << k));
                a.IncReg(w32, rAX);
                a.Bind(done);
                a.MovMemReg(w32, Global(VarR), rAX);
              }))
        << "divisor " << (1 << k);
  }
}

// With a divisor that is neither a power of two nor variable, the dividend is in EAX and the
// divisor in EDX, the body of rtIntModulo stands inline rather than behind a call, and the result
// is taken from EAX.
TEST(X86GeneratorForms, ModuloByThreeCopiesTheRoutine) {
  TGenerated g;
  g.Code.EmitPushInt(3);
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boModulo);
  g.Code.EmitStore(tyInt, Var(VarR));
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) {
              a.MovRegMem(w32, rAX, Global(VarA));
              a.MovRegImm(w32, rDX, 3);
              EmitRoutine(a, rtIntModulo);
              a.MovMemReg(w32, Global(VarR), rAX);
            }));
}

// !(a < b) costs no instruction: the branch tests the inverse condition. With the constant on the left
// (3 < a) the operands are swapped and the condition follows.
TEST(X86GeneratorForms, NegatedAndSwappedComparisonsBranchOnTheirCondition) {
  // CMP takes its immediate as the second operand, so 3 < b has to be tested as b > 3. Swapping
  // turns less into greater, not into greater-or-equal; only the negation changes whether equality
  // is included, giving b <= 3.
  struct {
    bool LeftConstant;
    bool Negated;
    TX86Condition Expected;
  } cases[] = {{false, false, ccLess}, {false, true, ccGreaterEqual}, {true, false, ccGreater}, {true, true, ccLessEqual}};
  for (const auto& c : cases) {
    TGenerated g;
    const int32_t target = g.Code.NewLabel();
    if (c.LeftConstant) {
      g.Code.EmitLoad(tyInt, Var(VarB));
      g.Code.EmitPushInt(3);
    } else {
      g.Code.EmitPushInt(3);
      g.Code.EmitLoad(tyInt, Var(VarA));
    }
    g.Code.EmitBinaryOp(boLess);
    if (c.Negated) g.Code.EmitUnaryOp(uoNot);
    g.Code.EmitBranch(target, blFallThrough);
    g.Code.EmitPushInt(1);
    g.Code.EmitStore(tyInt, Var(VarR));
    g.Code.EmitLabel(target);
    EXPECT_EQ(g.Bytes(), Encoded([&](TX86Assembler& a) {
                const TX86Label label = a.NewLabel();
                a.MovRegMem(w32, rAX, Global(c.LeftConstant ? VarB : VarA));
                a.CmpRegImm(w32, rAX, 3);
                a.Jcc(c.Expected, label);
                a.MovRegImm(w32, rAX, 1);
                a.MovMemReg(w32, Global(VarR), rAX);
                a.Bind(label);
              }))
        << (c.LeftConstant ? "3 < b" : "a < 3") << (c.Negated ? " negated" : "");
  }
}

// ---- labels and jumps

TEST(X86GeneratorJumps, AJumpToAFollowingLabelEmitsNothing) {
  TGenerated g;
  const int32_t first = g.Code.NewLabel();
  const int32_t second = g.Code.NewLabel();
  g.Code.EmitJump(second);
  g.Code.EmitLabel(first);
  g.Code.EmitLabel(second);
  EXPECT_TRUE(g.Bytes().empty());
}

// A jump to blExit at the end of the list has nothing to skip, and the value on the stack is left
// in EAX as the return value. The byte check comes first and the run then confirms that Result
// receives 5.
TEST(X86GeneratorJumps, AFinalReturnEmitsNoJump) {
  TGenerated g;
  g.Code.EmitPushInt(5);
  g.Code.EmitJump(blExit);
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) { a.MovRegImm(w32, rAX, 5); }));
  g.Run(tyInt);
  EXPECT_EQ(g.At<int32_t>(Result), 5);
}

// With a = 0 the comparison holds, falls through and returns 10, and that return must jump over
// the code for 20. With a = 1 the branch goes to other. Both returns have to leave their value in
// EAX.
TEST(X86GeneratorJumps, AnEarlierReturnJumpsToTheEnd) {
  for (int32_t a : {0, 1}) {
    TGenerated g;
    const int32_t other = g.Code.NewLabel();
    g.Code.EmitPushInt(0);
    g.Code.EmitLoad(tyInt, Var(VarA));
    g.Code.EmitBinaryOp(boEqual);
    g.Code.EmitBranch(blFallThrough, other);
    g.Code.EmitPushInt(10);
    g.Code.EmitJump(blExit);
    g.Code.EmitLabel(other);
    g.Code.EmitPushInt(20);
    g.Code.EmitJump(blExit);
    g.At<int32_t>(VarA) = a;
    g.Run(tyInt);
    EXPECT_EQ(g.At<int32_t>(Result), a == 0 ? 10 : 20);
  }
}

// The constant condition leaves no test and no conditional jump, only the jump to the chosen
// label. That jump is expected here even though its target follows at once.
TEST(X86GeneratorJumps, ABranchOnAConstantIsDecidedWhenGenerating) {
  TGenerated g;
  const int32_t yes = g.Code.NewLabel();
  const int32_t no = g.Code.NewLabel();
  g.Code.EmitPushBool(true);
  g.Code.EmitBranch(yes, no);
  g.Code.EmitLabel(no);
  g.Code.EmitLabel(yes);
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) {
              const TX86Label label = a.NewLabel();
              a.Jmp(label);
              a.Bind(label);
            }));
}

TEST(X86GeneratorJumps, ALoopSumsItsCounter) {
  // i := 0; s := 0; again: s := s + i; i := i + 1; if i < 10 goto again
  TGenerated g;
  const int32_t again = g.Code.NewLabel();
  g.Code.EmitPushInt(0);
  g.Code.EmitStore(tyInt, Var(VarA));
  g.Code.EmitPushInt(0);
  g.Code.EmitStore(tyInt, Var(VarR));
  g.Code.EmitLabel(again);
  g.Code.EmitLoad(tyInt, Var(VarR));
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boAdd);
  g.Code.EmitStore(tyInt, Var(VarR));
  // The bound is pushed before i + 1 is computed, so that it lies below as the right operand of
  // the comparison that ends the loop.
  g.Code.EmitPushInt(10);
  g.Code.EmitPushInt(1);
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boAdd);
  // Keeping the stored value lets the comparison use the new i without loading it again. The body
  // runs for i = 0 to 9, so s ends at 45 and i at 10, the first value that fails i < 10.
  g.Code.EmitStoreKeep(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boLess);
  g.Code.EmitBranch(again, blFallThrough);
  g.Run();
  EXPECT_EQ(g.At<int32_t>(VarR), 45);
  EXPECT_EQ(g.At<int32_t>(VarA), 10);
}

// (c ? a + 1 : b * 2) - k: values carried to the label meet in one place on both paths, and the value
// below them survives the branch.
TEST(X86GeneratorJumps, ConditionalValuesMeetAtTheirLabel) {
  for (bool condition : {false, true}) {
    TGenerated g;
    const int32_t otherwise = g.Code.NewLabel();
    const int32_t done = g.Code.NewLabel();
    g.Code.EmitLoad(tyInt, Var(VarC));
    g.Code.EmitUnaryOp(uoNegate);  // k in a register
    // VarR serves as the boolean condition here and is loaded as a single byte.
    g.Code.EmitLoad(tyBool, Var(VarR));
    g.Code.EmitBranch(blFallThrough, otherwise);
    g.Code.EmitPushInt(1);
    g.Code.EmitLoad(tyInt, Var(VarA));
    g.Code.EmitBinaryOp(boAdd);
    g.Code.EmitJump(done);
    g.Code.EmitLabel(otherwise);
    g.Code.EmitPushInt(2);
    g.Code.EmitLoad(tyInt, Var(VarB));
    g.Code.EmitBinaryOp(boMultiply);
    g.Code.EmitLabel(done);
    g.Code.EmitBinaryOp(boSubtract);
    g.Code.EmitStore(tyInt, Var(Result));
    g.At<int32_t>(VarA) = 10;
    g.At<int32_t>(VarB) = 100;
    g.At<int32_t>(VarC) = -1000;
    g.At<uint8_t>(VarR) = condition ? 1 : 0;
    g.Run();
    EXPECT_EQ(g.At<int32_t>(Result), (condition ? 11 : 200) - 1000) << "condition " << condition;
  }
}

// ---- doubles in x87 and SSE2 code, and extended values

enum TFloatMode { fmX87Double, fmSSE2Double, fmExtended };

const char* ModeName(TFloatMode mode) {
  switch (mode) {
    case fmX87Double: return "X87Double";
    case fmSSE2Double: return "SSE2Double";
    default: return "Extended";
  }
}

// Hides the width of a float variable: Set and Get use long double in all modes, while storage
// holds a double except in extended mode. Set therefore rounds a value such as 0.1L on the way in
// for the two double modes.
struct TFloatRun {
  explicit TFloatRun(TFloatMode mode)
      : Mode(mode), G(mode == fmExtended ? ftExtended : ftDouble, mode == fmSSE2Double) {}
  void Set(int32_t offset, long double value) {
    if (Mode == fmExtended) G.At<long double>(offset) = value;
    else G.At<double>(offset) = static_cast<double>(value);
  }
  long double Get(int32_t offset) {
    return Mode == fmExtended ? G.At<long double>(offset) : static_cast<long double>(G.At<double>(offset));
  }
  TFloatMode Mode;
  TGenerated G;
};

// What the processor gives: SSE2 code rounds toward minus infinity; x87 code computes at 64 bits and
// rounds to nearest when it stores a double.
long double FloatReference(TFloatMode mode, uint8_t op, long double a, long double b) {
  if (mode == fmSSE2Double) {
    // The volatile operands and result keep the compiler from folding the arithmetic or moving it
    // across the changes of rounding mode, either of which would give a result rounded to nearest.
    volatile double x = static_cast<double>(a);
    volatile double y = static_cast<double>(b);
    std::fesetround(FE_DOWNWARD);
    volatile double r = op == boAdd ? x + y : op == boSubtract ? x - y : op == boMultiply ? x * y : x / y;
    // The rounding mode belongs to the thread and would affect later references, so it is set back
    // to nearest before returning.
    std::fesetround(FE_TONEAREST);
    return r;
  }
  volatile long double x = a;
  volatile long double y = b;
  const long double r = op == boAdd ? x + y : op == boSubtract ? x - y : op == boMultiply ? x * y : x / y;
  // The double mode rounds twice, first to the x87 precision and then to double. Computing in
  // double directly would round once and could differ in the last bit.
  return mode == fmExtended ? r : static_cast<long double>(static_cast<double>(r));
}

struct TFloatCase {
  TFloatMode Mode;
  uint8_t Op;
  bool Computed;  // operands in registers rather than in memory
};

class FloatOperatorTest : public ::testing::TestWithParam<TFloatCase> {};

TEST_P(FloatOperatorTest, EqualsTheProcessorArithmetic) {
  const TFloatCase c = GetParam();
  // The quotient 1e300 / 1e-300 is about 1e600, beyond the range of double. Extended mode holds
  // it, the x87 double becomes infinity when stored, and rounding downward stops at the largest
  // finite double.
  const long double values[][2] = {{0.1L, 0.2L}, {1.0L, 3.0L}, {-2.5L, 0.75L}, {1e300L, 1e-300L}, {7.0L, -0.1L}};
  for (const auto& v : values) {
    TFloatRun run(c.Mode);
    run.G.Code.EmitLoad(tyFloat, Var(VarB));
    if (c.Computed) run.G.Code.EmitUnaryOp(uoNegate);
    run.G.Code.EmitLoad(tyFloat, Var(VarA));
    if (c.Computed) run.G.Code.EmitUnaryOp(uoNegate);
    run.G.Code.EmitBinaryOp(c.Op);
    run.G.Code.EmitStore(tyFloat, Var(VarR));
    run.Set(VarA, v[0]);
    run.Set(VarB, v[1]);
    run.G.Run();
    // The reference must start from the values Set stored, so the literals are narrowed to double
    // in the same modes.
    const long double a = c.Mode == fmExtended ? v[0] : static_cast<double>(v[0]);
    const long double b = c.Mode == fmExtended ? v[1] : static_cast<double>(v[1]);
    // Negated operands go into the reference rather than a sign being put on its result, because
    // rounding downward is not symmetric: -0.1 - 0.2 rounds to a larger magnitude than 0.1 + 0.2.
    // The comparison is exact, so that last bit counts.
    const long double expected = c.Computed ? FloatReference(c.Mode, c.Op, -a, -b) : FloatReference(c.Mode, c.Op, a, b);
    EXPECT_EQ(run.Get(VarR), expected) << static_cast<double>(a) << " op " << static_cast<double>(b);
  }
}

std::vector<TFloatCase> FloatCases() {
  std::vector<TFloatCase> cases;
  for (TFloatMode mode : {fmX87Double, fmSSE2Double, fmExtended})
    for (uint8_t op : {boAdd, boSubtract, boMultiply, boDivide})
      for (bool computed : {false, true}) cases.push_back({mode, op, computed});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Generator, FloatOperatorTest, ::testing::ValuesIn(FloatCases()), [](const auto& info) {
  return std::string(ModeName(info.param.Mode)) + OpName(info.param.Op) + (info.param.Computed ? "Computed" : "");
});

TEST(X86GeneratorFloat, SSE2CodeRoundsDownAndX87CodeToNearest) {
  for (TFloatMode mode : {fmX87Double, fmSSE2Double}) {
    TFloatRun run(mode);
    run.G.Code.EmitLoad(tyFloat, Var(VarB));
    run.G.Code.EmitLoad(tyFloat, Var(VarA));
    run.G.Code.EmitBinaryOp(boAdd);
    run.G.Code.EmitStore(tyFloat, Var(VarR));
    run.Set(VarA, 0.1);
    run.Set(VarB, 0.2);
    run.G.Run();
    uint64_t bits = 0;
    std::memcpy(&bits, &run.G.At<double>(VarR), sizeof bits);
    // The exact sum of the two stored doubles lies halfway between these neighbours. Rounding
    // downward keeps the one ending in 33, and rounding to nearest resolves the tie to the even
    // one ending in 34.
    EXPECT_EQ(bits, mode == fmSSE2Double ? 0x3FD3333333333333u : 0x3FD3333333333334u) << ModeName(mode);
  }
}

// Unary functions by their built-in codes, with their results as stored (ints for the roundings).
struct TUnaryCase {
  TBuiltInCode Function;
  const char* Name;
  bool IntegerResult;
};

class FloatFunctionTest : public ::testing::TestWithParam<std::tuple<TFloatMode, TUnaryCase>> {};

TEST_P(FloatFunctionTest, EqualsTheLibrary) {
  const auto [mode, c] = GetParam();
  for (long double x : {2.5L, -2.5L, 0.3L, -7.75L, 4.0L}) {
    TFloatRun run(mode);
    run.G.Code.EmitLoad(tyFloat, Var(VarA));
    run.G.Code.EmitCallBuiltIn(c.Function);
    // The rounding functions leave an integer, which must be stored with the integer type; the
    // others leave a float.
    if (c.IntegerResult) run.G.Code.EmitStore(tyInt, Var(VarR));
    else run.G.Code.EmitStore(tyFloat, Var(VarR));
    run.Set(VarA, x);
    run.G.Run();
    const long double a = mode == fmExtended ? x : static_cast<double>(x);
    long double expected = 0;
    switch (c.Function) {
      case TBuiltInCode::Sqr: expected = a * a; break;
      case TBuiltInCode::Sqrt: expected = std::sqrt(a < 0 ? -a : a); break;
      case TBuiltInCode::Abs: expected = std::fabs(a); break;
      case TBuiltInCode::Ceil: expected = std::ceil(a); break;
      case TBuiltInCode::Floor: expected = std::floor(a); break;
      case TBuiltInCode::Trunc: expected = std::trunc(a); break;
      // Halves round upward rather than away from zero: 2.5 gives 3 but -2.5 gives -2, and -7.75
      // gives floor(-7.25) = -8.
      case TBuiltInCode::Round: expected = std::floor(a + 0.5L); break;
      case TBuiltInCode::Times2: expected = a * 2; break;
      default: expected = a * a * a * a; break;
    }
    if (c.IntegerResult) {
      EXPECT_EQ(run.G.At<int32_t>(VarR), static_cast<int32_t>(expected)) << c.Name << "(" << static_cast<double>(a) << ")";
    } else if (mode != fmExtended) {
      // Allows a few units in the last place, since the reference is computed in long double and
      // rounded to nearest, while SSE2 code rounds downward at its operations.
      EXPECT_DOUBLE_EQ(static_cast<double>(run.Get(VarR)), static_cast<double>(expected))
          << c.Name << "(" << static_cast<double>(a) << ")";
    } else {
      // Both sides are narrowed to double here, and the tolerance scales with the result.
      EXPECT_NEAR(static_cast<double>(run.Get(VarR)), static_cast<double>(expected), 1e-15 * std::fabs(static_cast<double>(expected)))
          << c.Name << "(" << static_cast<double>(a) << ")";
    }
    if (c.Function == TBuiltInCode::Sqrt) break;  // one positive value is enough for the square root
  }
}

const TUnaryCase UnaryCases[] = {
    {TBuiltInCode::Sqr, "Sqr", false},         {TBuiltInCode::Sqrt, "Sqrt", false},
    {TBuiltInCode::Abs, "Abs", false},         {TBuiltInCode::Ceil, "Ceil", true},
    {TBuiltInCode::Floor, "Floor", true},      {TBuiltInCode::Trunc, "Trunc", true},
    {TBuiltInCode::Round, "Round", true},      {TBuiltInCode::Times2, "TimesTwo", false},
    {TBuiltInCode::FourthPower, "Fourth", false}};

INSTANTIATE_TEST_SUITE_P(Generator, FloatFunctionTest,
                         ::testing::Combine(::testing::Values(fmX87Double, fmSSE2Double, fmExtended),
                                            ::testing::ValuesIn(UnaryCases)),
                         [](const auto& info) {
                           return std::string(ModeName(std::get<0>(info.param))) + std::get<1>(info.param).Name;
                         });

// Float comparisons branch on the unsigned conditions of COMISD and FCOMI, in either operand order.
TEST(X86GeneratorFloat, ComparisonsBranchInBothCodes) {
  // The reference compares integers, so these values must stay whole numbers or the casts below
  // would change them.
  const long double pairs[][2] = {{1.0L, 2.0L}, {2.0L, 2.0L}, {3.0L, -2.0L}};
  for (TFloatMode mode : {fmX87Double, fmSSE2Double, fmExtended}) {
    for (uint8_t op = boEqual; op <= boGreaterEqual; ++op) {
      for (const auto& p : pairs) {
        for (bool computed : {false, true}) {
          TFloatRun run(mode);
          const int32_t taken = run.G.Code.NewLabel();
          run.G.Code.EmitLoad(tyFloat, Var(VarB));
          // Doubling puts the operands in computed form without changing their order. Negation, as
          // used for arithmetic, would reverse less and greater.
          if (computed) run.G.Code.EmitCallBuiltIn(TBuiltInCode::Times2);
          run.G.Code.EmitLoad(tyFloat, Var(VarA));
          if (computed) run.G.Code.EmitCallBuiltIn(TBuiltInCode::Times2);
          run.G.Code.EmitBinaryOp(op);
          run.G.Code.EmitBranch(taken, blFallThrough);
          run.G.Code.EmitPushInt(1);
          run.G.Code.EmitStore(tyInt, Var(VarC));
          run.G.Code.EmitLabel(taken);
          run.Set(VarA, p[0]);
          run.Set(VarB, p[1]);
          run.G.Run();
          const bool expected = CompareReference(op, static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]));
          // VarC is written only when the branch is not taken, so the 0 expected otherwise relies
          // on the storage block of a new run starting at zero.
          EXPECT_EQ(run.G.At<int32_t>(VarC), expected ? 0 : 1)
              << ModeName(mode) << " " << OpName(op) << " " << static_cast<double>(p[0]) << ", "
              << static_cast<double>(p[1]) << (computed ? " computed" : "");
        }
      }
    }
  }
}

// A float value carried to a label meets at the same x87 depth on both paths (the depth check runs at
// every label), with another value spilled below it.
TEST(X86GeneratorFloat, ConditionalFloatValuesMeetOnTheX87Stack) {
  for (TFloatMode mode : {fmX87Double, fmSSE2Double, fmExtended}) {
    for (bool condition : {false, true}) {
      TFloatRun run(mode);
      const int32_t otherwise = run.G.Code.NewLabel();
      const int32_t done = run.G.Code.NewLabel();
      run.G.Code.EmitLoad(tyFloat, Var(VarC));
      run.G.Code.EmitUnaryOp(uoNegate);
      run.G.Code.EmitLoad(tyBool, Var(Result));
      run.G.Code.EmitBranch(blFallThrough, otherwise);
      run.G.Code.EmitLoad(tyFloat, Var(VarA));
      run.G.Code.EmitCallBuiltIn(TBuiltInCode::Times2);
      run.G.Code.EmitJump(done);
      run.G.Code.EmitLabel(otherwise);
      run.G.Code.EmitLoad(tyFloat, Var(VarB));
      run.G.Code.EmitCallBuiltIn(TBuiltInCode::Sqr);
      run.G.Code.EmitLabel(done);
      run.G.Code.EmitBinaryOp(boSubtract);
      run.G.Code.EmitStore(tyFloat, Var(VarR));
      run.Set(VarA, 1.5);
      run.Set(VarB, 3.0);
      run.Set(VarC, 100.0);
      run.G.At<uint8_t>(Result) = condition ? 1 : 0;
      run.G.Run();
      EXPECT_EQ(run.Get(VarR), (condition ? 3.0L : 9.0L) + 100.0L) << ModeName(mode) << " condition " << condition;
    }
  }
}

// ---- complex values through the templates, in either operand order

TEST(X86GeneratorComplex, MixedOperationsEqualComplexArithmetic) {
  // Extended complex values take 32 bytes.
  constexpr int32_t ZA = 2304, ZB = 2368, ZF = 2432, ZR = 2496;
  using C = std::complex<long double>;
  const C a(1.5L, -2.0L), b(0.25L, 3.0L);
  const long double f = 2.5L;
  struct {
    const char* Name;
    uint8_t Op;
    bool LeftFloat;   // the left operand is the float f
    bool RightFloat;  // the right operand is the float f
    C Expected;
  } cases[] = {{"a*b", boMultiply, false, false, a * b},  {"a/b", boDivide, false, false, a / b},
               {"a-b", boSubtract, false, false, a - b},  {"a+f", boAdd, false, true, a + f},
               {"a-f", boSubtract, false, true, a - f},   {"a/f", boDivide, false, true, a / f},
               {"f-b", boSubtract, true, false, f - b},   {"f*b", boMultiply, true, false, f * b}};
  for (TFloatMode mode : {fmX87Double, fmSSE2Double, fmExtended}) {
    for (const auto& c : cases) {
      for (bool computed : {false, true}) {
        TFloatRun run(mode);
        // Distance from the real to the imaginary part, which follows it directly in storage.
        const int32_t size = mode == fmExtended ? 16 : 8;
        // The right operand first; computed operands are doubled and halved on the way, so that they
        // arrive in registers.
        const auto push = [&](bool isFloat, int32_t offset) {
          run.G.Code.EmitLoad(isFloat ? tyFloat : tyComplex, Var(offset));
          if (computed) run.G.Code.EmitCallBuiltIn(TBuiltInCode::Times2);
        };
        push(c.RightFloat, c.RightFloat ? ZF : ZB);
        push(c.LeftFloat, c.LeftFloat ? ZF : ZA);
        run.G.Code.EmitBinaryOp(c.Op);
        run.G.Code.EmitStore(tyComplex, Var(ZR));
        run.Set(ZA, a.real());
        run.Set(ZA + size, a.imag());
        run.Set(ZB, b.real());
        run.Set(ZB + size, b.imag());
        run.Set(ZF, f);
        run.G.Run();
        // Doubling both operands doubles sums and differences, quadruples products and leaves quotients.
        const long double scale = !computed ? 1 : c.Op == boMultiply ? 4 : c.Op == boDivide ? 1 : 2;
        // For a*b the plain product is 6.375 + 4i; with both operands doubled it is 25.5 + 16i.
        const C expected = c.Expected * scale;
        const std::string what = std::string(ModeName(mode)) + " " + c.Name + (computed ? " computed" : "");
        // A small tolerance is needed because quotients are not exact and the modes round
        // differently.
        EXPECT_NEAR(static_cast<double>(run.Get(ZR)), static_cast<double>(expected.real()), 1e-14) << what;
        EXPECT_NEAR(static_cast<double>(run.Get(ZR + size)), static_cast<double>(expected.imag()), 1e-14) << what;
      }
    }
  }
}

TEST(X86GeneratorComplex, IntegersConvertToFloats) {
  for (TFloatMode mode : {fmX87Double, fmSSE2Double, fmExtended}) {
    TFloatRun run(mode);
    run.G.Code.EmitLoad(tyInt, Var(VarA));
    run.G.Code.EmitCallBuiltIn(TBuiltInCode::ToFloat);
    run.G.Code.EmitStore(tyFloat, Var(VarR));
    // The value needs 27 bits, so a double holds it exactly and the rounding mode cannot affect
    // the comparison; its sign shows that the conversion is signed.
    run.G.At<int32_t>(VarA) = -123456789;
    run.G.Run();
    EXPECT_EQ(run.Get(VarR), -123456789.0L) << ModeName(mode);
  }
}

}  // namespace
}  // namespace zv
