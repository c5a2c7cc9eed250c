#pragma once
// Runs out-calling routines twice: with the program's templates and with templates whose out-calls pass
// through the harness's check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/compiler/AbiHarness.h"
#include "tests/compiler/RoutineHarness.h"

namespace zv::harness {

// The same templates, made while the check is installed.
inline const TRoutineTemplates& CheckedRoutines() {
  StartRunTimeRoutines();
  static const TRoutineTemplates* checked = [] {
    TCallCheckScope scope;
    return new TRoutineTemplates;
  }();
  return *checked;
}

inline void ExpectNoBrokenCallRule() {
  const TCallCheckCounts& counts = zv_test_CallCheckCounts;
  EXPECT_EQ(counts.Misaligned, 0) << "RSP + 8 not a multiple of 16 at an out-call";
  EXPECT_EQ(counts.WrongMxcsr, 0) << "MXCSR not 0x1F80 at an out-call";
  EXPECT_EQ(counts.FilledX87, 0) << "x87 registers in use at an out-call";
  EXPECT_EQ(counts.DirectionSet, 0) << "DF set at an out-call";
}

// Runs the routine with the program's templates, then with the checked ones, each time on fresh operands
// from make: the check finds no broken rule, sees the expected number of calls, and the outcome is the
// same although the check scrambles every XMM register around each call. Returns the checked outcome.
inline TRoutineOutcome RunBothWays(int32_t id, const std::function<TRoutineCall()>& make, int32_t expectedCalls = 1) {
  const TRoutineOutcome plain = RunRoutine(id, make());
  zv_test_CallCheckCounts = {};
  const TRoutineOutcome checked = RunRoutine(id, make(), rfComparisonFcomi, &CheckedRoutines());
  EXPECT_EQ(zv_test_CallCheckCounts.Calls, expectedCalls) << RoutineName(id);
  ExpectNoBrokenCallRule();
  if (RoutineShape(id).IntegerOut) {
    EXPECT_EQ(plain.Rax, checked.Rax);
  }
  EXPECT_EQ(0, std::memcmp(&plain.Color, &checked.Color, sizeof(TFloatColor)));
  EXPECT_EQ(plain.Floats.size(), checked.Floats.size());
  for (size_t i = 0; i < plain.Floats.size() && i < checked.Floats.size(); ++i)
    EXPECT_TRUE(plain.Floats[i] == checked.Floats[i] || (std::isnan(plain.Floats[i]) && std::isnan(checked.Floats[i])));
  EXPECT_EQ(plain.StackChange, checked.StackChange);
  return checked;
}

}  // namespace zv::harness
