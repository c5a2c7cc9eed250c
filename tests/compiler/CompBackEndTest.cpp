/*
 * Compiles small formulas, runs them and reads the outcome from the run-time context, chiefly the
 * iteration count and z. Other tests look routines up by name, overflow the stack by recursion, or
 * run a formula on a second thread and end it through the stop flag.
 */
#include "compiler/CompBackEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

using harness::TRunnable;

TEST(CompilerBackEnd, FindsRoutinesByNameWithoutCase) {
  TRunnable formula("init:\nz = 0\nloop:\nz = z + 1\nbailout:\n|z| < 100");
  EXPECT_NE(formula.BackEnd->FindRoutine("LOOP"), nullptr);
  EXPECT_EQ(formula.BackEnd->FindRoutine("Loop"), formula.BackEnd->FindRoutine("loop"));
  EXPECT_EQ(formula.BackEnd->FindRoutine("final"), nullptr);
  // This call drops the routines, so the lookup that succeeded above now gives null.
  formula.BackEnd->Generate(nullptr, nullptr);
  EXPECT_EQ(formula.BackEnd->FindRoutine("LOOP"), nullptr);
}

TEST(CompilerBackEnd, AnEscapeInIterationKCountsKMinusOne) {
  // z grows by 1 per iteration; |z| < 100 fails once z reaches 10, in iteration 10.
  TRunnable formula("init:\nz = 0\nloop:\nz = z + 1\nbailout:\n|z| < 100");
  formula.Run();
  EXPECT_EQ(formula.Context->Common.NumIter, 9);
  EXPECT_EQ(formula.Context->Vars.Double.Z[0], 10);
}

TEST(CompilerBackEnd, APointThatNeverEscapesRunsToTheMaximum) {
  // z stays 0 when halved, so the bailout condition keeps holding and the maximum of 37 ends the
  // run.
  TRunnable formula("init:\nz = 0\nloop:\nz = z * 0.5\nbailout:\n|z| < 4", 37);
  formula.Run();
  EXPECT_EQ(formula.Context->Common.NumIter, 37);
}

TEST(CompilerBackEnd, FunctionsCallEachOther) {
  TRunnable formula(
      "init:\nint func down(int n)\nif n <= 0\nreturn 0\nendif\nreturn down(n - 1) + 1\nendfunc\nz = down(12)\n"
      "loop:\nbailout:\nfalse");
  formula.Run();
  EXPECT_EQ(formula.Context->Vars.Double.Z[0], 12);
}

TEST(CompilerBackEnd, EndlessRecursionOverflowsTheStackAndTheThreadGoesOn) {
  TRunnable formula("init:\nint func forever(int n)\nreturn forever(n + 1)\nendfunc\nz = forever(1)\nloop:\nbailout:\nfalse");
  TRunnable next("init:\nz = 3\nloop:\nbailout:\nfalse");
  std::thread thread([&] {
    EXPECT_THROW(formula.Run(), EStackOverflow);
    // A second overflow on the same thread requires the first to have left the stack usable.
    EXPECT_THROW(formula.Run(), EStackOverflow);
    next.Run();
  });
  thread.join();
  EXPECT_EQ(next.Context->Vars.Double.Z[0], 3);
}

// The run ends once the stop flag is set, whatever the formula is doing.
void ExpectStopEnds(TRunnable& formula) {
  // Set before Run is entered, so the stop may arrive before the formula's first instruction.
  std::atomic<bool> started{false};
  std::thread thread([&] {
    started = true;
    formula.Run();
  });
  while (!started) std::this_thread::yield();
  formula.Context->Common.Stop.store(1, std::memory_order_relaxed);
  thread.join();
}

TEST(CompilerBackEnd, StopEndsAnEndlessWhileLoop) {
  TRunnable formula("init:\nwhile true\nendwhile\nz = 1\nloop:\nbailout:\nfalse");
  ExpectStopEnds(formula);
}

TEST(CompilerBackEnd, StopEndsDeepRecursion) {
  // tree(60) makes 2^61 - 1 calls but nests only 61 deep, so neither a result nor a stack overflow
  // ends it in practice.
  TRunnable formula(
      "init:\nint func tree(int n)\nif n <= 0\nreturn 1\nendif\nreturn tree(n - 1) + tree(n - 1)\nendfunc\n"
      "z = tree(60)\nloop:\nbailout:\nfalse");
  ExpectStopEnds(formula);
}

TEST(CompilerBackEnd, AFormulaWithoutInitAndLoopHasNoRoutine) {
  TRunnable formula("bailout:\ntrue");
  EXPECT_FALSE(formula.HasCode);
}

}  // namespace
}  // namespace zv
