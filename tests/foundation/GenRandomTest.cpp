/*
 * Seeds the shared random generator and checks repeatable sequences, the bounds of RandInt and
 * RandomFloat, and the 0 given for a range without a choice.
 */
#include "foundation/GenRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zv {
namespace {

std::vector<int32_t> Draw(int count, int32_t range) {
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(RandInt(range));
  return values;
}

TEST(GenRandom, ASeedRepeatsItsSequence) {
  SetRandomSeed(42);
  const auto first = Draw(100, 1000);
  SetRandomSeed(42);
  EXPECT_EQ(Draw(100, 1000), first);
  // Another seed need only differ somewhere in the 100 draws.
  SetRandomSeed(43);
  EXPECT_NE(Draw(100, 1000), first);
}

TEST(GenRandom, RandIntStaysInItsRangeAndReachesBothEnds) {
  SetRandomSeed(7);
  std::set<int32_t> seen;
  for (int32_t value : Draw(2000, 3)) {
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 3);
    seen.insert(value);
  }
  // Three distinct values within 0 to 2 mean that both ends came up.
  EXPECT_EQ(seen.size(), 3u);
  // With the largest range, a signed overflow could show as a negative value.
  for (int32_t value : Draw(1000, 2147483647)) ASSERT_GE(value, 0);
}

TEST(GenRandom, AnEmptyOrNegativeRangeGivesZero) {
  EXPECT_EQ(RandInt(0), 0);
  EXPECT_EQ(RandInt(-5), 0);
  EXPECT_EQ(RandInt(1), 0);
}

TEST(GenRandom, RandomFloatLiesInTheUnitInterval) {
  SetRandomSeed(1);
  for (int i = 0; i < 1000; ++i) {
    const double value = RandomFloat();
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

}  // namespace
}  // namespace zv
