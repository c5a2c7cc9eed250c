#include "compiler/CompEvaluator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/CompParser.h"
#include "platform/ExecutableMemory.h"
#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

using harness::TRunnable;

double FloatValue(const TConstant& constant) { return dynamic_cast<const TDoubleFloatConstant&>(constant).Value(); }
int32_t IntValue(const TConstant& constant) { return dynamic_cast<const TIntConstant&>(constant).Value(); }

// Placing code costs protection switches of the code arena; folds of a kind already placed cost none.
TEST(ConstantEvaluator, ProtectionSwitchesDoNotGrowWithTheNumberOfFolds) {
  TFloatConfiguration configuration;
  TConstantEvaluator evaluator(configuration);
  const TIntConstant three(3);
  const TDoubleFloatConstant half(0.5);
  const size_t start = ArenaProtectionChanges();
  ASSERT_NE(evaluator.FoldBinary(boAdd, TIntConstant(1), tyInt, three), nullptr);
  ASSERT_NE(evaluator.FoldBinary(boMultiply, TDoubleFloatConstant(2), tyFloat, half), nullptr);
  ASSERT_NE(evaluator.FoldUnary(uoNegate, three, tyInt), nullptr);
  const size_t firstFolds = ArenaProtectionChanges() - start;
  for (int32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(IntValue(*evaluator.FoldBinary(boAdd, TIntConstant(i), tyInt, three)), i + 3);
    EXPECT_EQ(FloatValue(*evaluator.FoldBinary(boMultiply, TDoubleFloatConstant(i), tyFloat, half)), i * 0.5);
    EXPECT_EQ(IntValue(*evaluator.FoldUnary(uoNegate, TIntConstant(i), tyInt)), -i);
  }
  EXPECT_EQ(evaluator.RunCount(), 903);
  EXPECT_EQ(ArenaProtectionChanges() - start, firstFolds) << "switches after 3 folds: " << firstFolds;
}

// Folds of one operator with other operand types, or of another operator on the same types, run code of
// their own.
TEST(ConstantEvaluator, EachOperatorAndOperandTypeFoldsWithItsOwnCode) {
  TFloatConfiguration configuration;
  TConstantEvaluator evaluator(configuration);
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(IntValue(*evaluator.FoldBinary(boSubtract, TIntConstant(7), tyInt, TIntConstant(2))), 5);
    EXPECT_EQ(IntValue(*evaluator.FoldBinary(boAdd, TIntConstant(7), tyInt, TIntConstant(2))), 9);
    EXPECT_EQ(IntValue(*evaluator.FoldBinary(boModulo, TIntConstant(-2147483647 - 1), tyInt, TIntConstant(-1))), 0);
    EXPECT_EQ(FloatValue(*evaluator.FoldBinary(boSubtract, TDoubleFloatConstant(7), tyFloat, TDoubleFloatConstant(2))),
              5.0);
    EXPECT_EQ(FloatValue(*evaluator.FoldUnary(uoNegate, TDoubleFloatConstant(1.5), tyFloat)), -1.5);
    const auto less = evaluator.FoldBinary(boLess, TIntConstant(2), tyBool, TIntConstant(7));
    EXPECT_EQ(dynamic_cast<const TBoolConstant&>(*less).Value(), 1);
    const TDoubleFloatConstant sixteen(16);
    EXPECT_EQ(FloatValue(*evaluator.FoldCall(TBuiltInCode::Sqrt, {&sixteen}, tyFloat)), 4.0);
    EXPECT_EQ(FloatValue(*evaluator.FoldCall(TBuiltInCode::Sqr, {&sixteen}, tyFloat)), 256.0);
  }
}

// A chain of ELSEIFs as long formulas have them, each branch adding a constant that folds, in one of
// several forms, so that kinds of fold alternate: every branch runs once, and z sums what each folded to.
TEST(ConstantEvaluator, FoldedConstantsOfManyBranchesGiveTheirValues) {
  constexpr int32_t Branches = 240;
  std::string body = "init:\n  z = 0\n  int k = 0\nloop:\n  k = k + 1\n  if k == 0\n    z = -1000\n";
  double expected = 0;
  for (int32_t i = 1; i <= Branches; ++i) {
    const std::string n = std::to_string(i);
    static const char* const Forms[] = {"%n * 0.5", "-%n + 0.25", "(%n % 7) * 3", "sqr(%n * 0.25)",
                                        "abs(0.5 - %n)", "trunc(%n * 0.75)"};
    const double value[] = {i * 0.5, -i + 0.25, (i % 7) * 3.0, (i * 0.25) * (i * 0.25), i - 0.5,
                            static_cast<double>(i * 3 / 4)};
    std::string form = Forms[i % 6];
    for (size_t at = form.find("%n"); at != std::string::npos; at = form.find("%n")) form.replace(at, 2, n);
    body += "  elseif k == " + std::to_string(i) + " * 2 - " + n + "\n    z = z + " + form + "\n";
    expected += value[i % 6];
  }
  body += "  endif\nbailout:\n  k < " + std::to_string(Branches);
  TRunnable formula(body, 10 * Branches);
  ASSERT_TRUE(formula.HasCode);
  EXPECT_EQ(formula.RunForZ(), expected);
}

}  // namespace
}  // namespace zv
