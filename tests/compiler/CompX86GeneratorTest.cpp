#include "compiler/CompX86Generator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using testing::TTestCode;

// Variables of the tests live in the storage block above the temporary slots.
constexpr int32_t VarA = 2048;
constexpr int32_t VarB = 2064;
constexpr int32_t VarC = 2080;
constexpr int32_t VarR = 2096;
constexpr int32_t Result = 2112;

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

  void Run(TVariableType returned = tyHeading) {
    const TRoutineAssembler& routine = Generate();
    Test.Begin();
    Test.Code->AppendRoutine(routine);
    if (returned == tyFloat) Test.A().FstpMem64(Test.Data(Result));
    else if (returned != tyHeading) Test.A().MovMemReg(w32, Test.Data(Result), rAX);
    Test.End();
    const int32_t mismatches = FpuDepthMismatches();
    Test.Run();
    EXPECT_EQ(FpuDepthMismatches(), mismatches) << "the x87 depth differs from the bookkeeping at a label";
  }

  std::vector<uint8_t> Bytes() {
    Generator.SetDepthChecks(false);
    const TRoutineAssembler& routine = Generate();
    return {routine.Bytes(), routine.Bytes() + routine.Size()};
  }

  template <class T>
  T& At(int32_t offset) {
    return Test.At<T>(offset);
  }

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
  const int32_t values[][2] = {{7, 4},  {-7, 4}, {-8, 4},       {7, 3},  {5, 1},           {-5, 1}, {123, 8},
                               {-3, 6}, {7, 0},  {INT_MIN, -1}, {7, -1}, {INT_MAX, 1 << 30}, {0, 2},  {-1, 2}};
  for (const auto& v : values) {
    TGenerated g;
    PushOperands(g.Code, c.Form, v[0], v[1]);
    g.Code.EmitBinaryOp(c.Op);
    g.Code.EmitStore(tyInt, Var(VarR));
    g.At<int32_t>(VarA) = v[0];
    g.At<int32_t>(VarB) = v[1];
    g.Run();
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

std::string OpName(uint8_t op) {
  switch (op) {
    case boAdd: return "Add";
    case boSubtract: return "Subtract";
    case boMultiply: return "Multiply";
    case boModulo: return "Modulo";
    case boEqual: return "Equal";
    case boNotEqual: return "NotEqual";
    case boLess: return "Less";
    case boLessEqual: return "LessEqual";
    case boGreater: return "Greater";
    default: return "GreaterEqual";
  }
}

INSTANTIATE_TEST_SUITE_P(Generator, IntOperatorTest, ::testing::ValuesIn(IntCases()),
                         [](const auto& info) { return OpName(info.param.Op) + FormName(info.param.Form); });

// ---- comparisons, as values and as branches

bool CompareReference(uint8_t op, int32_t a, int32_t b) {
  switch (op) {
    case boEqual: return a == b;
    case boNotEqual: return a != b;
    case boLess: return a < b;
    case boLessEqual: return a <= b;
    case boGreater: return a > b;
    default: return a >= b;
  }
}

class IntComparisonTest : public ::testing::TestWithParam<TIntCase> {};

TEST_P(IntComparisonTest, GivesTheValueAndTheBranch) {
  const TIntCase c = GetParam();
  const int32_t values[][2] = {{3, 4}, {4, 4}, {5, 4}, {-1, 1}, {INT_MIN, INT_MAX}};
  for (const auto& v : values) {
    for (bool negated : {false, true}) {
      // r := (a op b) as a boolean; c := 1 when the branch on it is taken, else 2.
      TGenerated g;
      PushOperands(g.Code, c.Form, v[0], v[1]);
      g.Code.EmitBinaryOp(c.Op);
      if (negated) g.Code.EmitUnaryOp(uoNot);
      g.Code.EmitStoreKeep(tyBool, Var(VarR));
      const int32_t taken = g.Code.NewLabel();
      const int32_t done = g.Code.NewLabel();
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
      const bool expected = CompareReference(c.Op, a, b) != negated;
      EXPECT_EQ(g.At<uint8_t>(VarR), expected ? 1 : 0) << a << " op " << b << (negated ? " negated" : "");
      EXPECT_EQ(g.At<int32_t>(VarC), expected ? 1 : 2) << a << " op " << b << (negated ? " negated" : "");
    }
  }
}

std::vector<TIntCase> ComparisonCases() {
  std::vector<TIntCase> cases;
  for (uint8_t op = boEqual; op <= boGreaterEqual; ++op)
    for (TOperandForm form : {ofVariables, ofLeftConstant, ofRightConstant, ofComputed}) cases.push_back({op, form});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Generator, IntComparisonTest, ::testing::ValuesIn(ComparisonCases()),
                         [](const auto& info) { return OpName(info.param.Op) + FormName(info.param.Form); });

// ---- the forms of integer lowering

TEST(X86GeneratorForms, MultiplicationByAPowerOfTwoShifts) {
  TGenerated g;
  g.Code.EmitPushInt(8);
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boMultiply);
  g.Code.EmitStore(tyInt, Var(VarR));
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) {
              a.MovRegMem(w32, rAX, Global(VarA));
              a.ShlRegImm(w32, rAX, 3);
              a.MovMemReg(w32, Global(VarR), rAX);
            }));
}

TEST(X86GeneratorForms, MultiplicationBySixUsesAnImmediate) {
  TGenerated g;
  g.Code.EmitPushInt(6);
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boMultiply);
  g.Code.EmitStore(tyInt, Var(VarR));
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) {
              a.MovRegMem(w32, rAX, Global(VarA));
              a.ImulRegImm(w32, rAX, 6);
              a.MovMemReg(w32, Global(VarR), rAX);
            }));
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
                a.AndRegImm(w32, rAX, static_cast<int32_t>(((1u << k) - 1) | 0x80000000u));
                a.Jcc(ccNotSign, done);
                a.DecReg(w32, rAX);
                a.OrRegImm(w32, rAX, -(1 << k));
                a.IncReg(w32, rAX);
                a.Bind(done);
                a.MovMemReg(w32, Global(VarR), rAX);
              }))
        << "divisor " << (1 << k);
  }
}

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

TEST(X86GeneratorJumps, AFinalReturnEmitsNoJump) {
  TGenerated g;
  g.Code.EmitPushInt(5);
  g.Code.EmitJump(blExit);
  EXPECT_EQ(g.Bytes(), Encoded([](TX86Assembler& a) { a.MovRegImm(w32, rAX, 5); }));
  g.Run(tyInt);
  EXPECT_EQ(g.At<int32_t>(Result), 5);
}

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
  g.Code.EmitPushInt(10);
  g.Code.EmitPushInt(1);
  g.Code.EmitLoad(tyInt, Var(VarA));
  g.Code.EmitBinaryOp(boAdd);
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

}  // namespace
}  // namespace zv
