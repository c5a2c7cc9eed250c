/*
 * Checks how a colouring index becomes a colour. The mapper scales the index by the density,
 * limits or wraps it, adds the offset and applies a transfer function, which yields a position
 * along the gradient; the interpolator turns that position into a colour. The first tests cover
 * positions alone, from plain floats and then from a run-time context, and compare the position
 * cache with the mapper. The later ones build interpolators from gradients and compare them with
 * known colours, with the gradient's own table and through a mapper. An interpolator has to be
 * built from a gradient before it shows that gradient's colours.
 */
#include "engine/FracColorMapping.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "compiler/CompColorMapping.h"
#include "compiler/CompRunTimeContext.h"
#include "engine/FracGradient.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/engine/GradientTestSupport.h"

namespace zv {
namespace {

using test::GradientFromText;
using test::NewGradient;

// One row of the table below: the mapper's settings, the index put in and the position expected
// out. Name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct MappingCase {
  const char* Name;
  float Density;
  // Counted in steps of 1/400 of the gradient: 100 adds 0.25, and -100 takes 0.1 to -0.15, which
  // wraps to 0.85.
  int32_t Offset;
  // True keeps the fraction of density times index (2 * 0.7 = 1.4 gives 0.4); false holds it at
  // 399/400 = 0.9975, the last step before the end.
  bool Repeat;
  float Index;
  float Position;
};

class ColoringMapper : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ColoringMapper, MapsTheIndexToItsPosition) {
  const MappingCase& c = GetParam();
  const TGradientInterpolator interpolator;
  // The interpolator is left unbuilt because only positions are compared here, not colours.
  const TColoringMapper mapper(c.Density, c.Offset, tfLinear, c.Repeat, 0, &interpolator);
  EXPECT_FLOAT_EQ(mapper.ApplyTransfer(mapper.ApplyDensity(c.Index)), c.Position);
}

const float Nan = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    TColoringMapper, ColoringMapper,
    ::testing::Values(MappingCase{"DensityDoubles", 2, 0, true, 0.3f, 0.6f},
                      MappingCase{"RepeatWrapsAround", 2, 0, true, 0.7f, 0.4f},
                      MappingCase{"WithoutRepeatStopsBeforeTheEnd", 2, 0, false, 0.7f, 0.9975f},
                      MappingCase{"WithoutRepeatBelowTheEnd", 1, 0, false, 0.5f, 0.5f},
                      MappingCase{"OffsetAddsItsShare", 1, 100, true, 0.1f, 0.35f},
                      MappingCase{"NegativeOffsetCountsBack", 1, -100, true, 0.1f, 0.85f},
                      MappingCase{"OffsetAfterTheEnd", 1, 100, false, 1.5f, 0.2475f},
                      MappingCase{"NegativeIndexIsZero", 1, 0, true, -5.0f, 0.0f},
                      MappingCase{"NaNIsZero", 1, 40, true, Nan, 0.1f},
                      MappingCase{"HugeIndexIsCapped", 1, 0, true, 1e12f, 0.0f},
                      MappingCase{"InfinityIsCapped", 1, 0, false, Infinity, 0.9975f},
                      MappingCase{"ZeroDensityTimesInfinity", 0, 0, true, Infinity, 0.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TColoringMapper, EveryTransferFunctionGivesAPositionInTheUnitIntervalForAnyIndex) {
  const TGradientInterpolator interpolator;
  // Zero, tiny, ordinary and huge values, negatives, both infinities and NaN, so that overflow
  // inside a transfer function shows up as well.
  const float indexes[] = {0, 1e-30f, 0.25f, 1, 3.5f, 100, 101, 1e7f, 1e9f, 3e38f, -1, -Infinity, Infinity, Nan};
  for (uint8_t transfer = 0; transfer < TransferFunctionCount; ++transfer)
    for (bool repeat : {false, true})
      for (int32_t offset : {0, 399, -2147483647}) {
        const TColoringMapper mapper(1.5f, offset, transfer, repeat, 0, &interpolator);
        for (float index : indexes) {
          const float position = mapper.ApplyTransfer(mapper.ApplyDensity(index));
          // A comparison with NaN is false, so these two bounds also fail for a position that is
          // NaN. The upper bound itself is allowed.
          EXPECT_GE(position, 0.0f) << int(transfer) << " " << index;
          EXPECT_LE(position, 1.0f) << int(transfer) << " " << index;
          const TFloatColor color = mapper.MapColor(index);
          EXPECT_FALSE(std::isnan(color.Red) || std::isnan(color.Alpha)) << int(transfer) << " " << index;
        }
      }
}

TEST(TColoringMapper, TransferFunctionsFollowTheirFormulas) {
  const TGradientInterpolator interpolator;
  // Calls ApplyTransfer directly, without ApplyDensity, so a negative y reaches the formula
  // instead of being turned into 0 first.
  auto position = [&](uint8_t transfer, double y) {
    return TColoringMapper(1, 0, transfer, true, 0, &interpolator).ApplyTransfer(y);
  };
  EXPECT_FLOAT_EQ(position(tfNone, 0.25), 0.25f);
  // The powers and roots carry a factor: 0.25^2 * 2 = 0.125, sqrt(0.25) * 0.5 = 0.25, 0.5^3 * 3 =
  // 0.375 and cbrt(0.125) * 0.33 = 0.165.
  EXPECT_FLOAT_EQ(position(tfSqr, 0.25), 0.125f);
  EXPECT_FLOAT_EQ(position(tfSqrt, 0.25), 0.25f);
  EXPECT_FLOAT_EQ(position(tfCube, 0.5), 0.375f);
  EXPECT_FLOAT_EQ(position(tfCubeRoot, 0.125), 0.165f);
  // The logarithm is taken of 1 + y, so y = e^0.5 - 1 gives exactly the exponent 0.5.
  EXPECT_FLOAT_EQ(position(tfLog, std::exp(0.5) - 1), 0.5f);
  EXPECT_FLOAT_EQ(position(tfExp, -3), 0.0f) << "e^0 = 1, whose fraction is 0";
  EXPECT_FLOAT_EQ(position(tfExp, std::log(1.75)), 0.75f);
  EXPECT_FLOAT_EQ(position(tfSin, -M_PI / 6), 0.5f);
  // The sign is dropped, not wrapped: atan(-1) is about -0.785, and its wrapped fraction would be
  // 0.215 instead of the expected 0.785.
  EXPECT_FLOAT_EQ(position(tfArcTan, -1), static_cast<float>(M_PI / 4));
}

TEST(TColoringMapper, ReadsTheIndexOfEveryFloatType) {
  const TGradientInterpolator interpolator;
  for (uint8_t floatType : {0, 1, 2}) {
    TFloatConfiguration configuration;
    configuration.SetFloatType(floatType);
    configuration.SetPrecision(30);
    TRunTimeContext* context = CreateRunTimeContext(configuration);
    THugeFloatMath hugeIndex(30);
    hugeIndex.SetExtended(0.3L);
    if (floatType == 0) context->Vars.Double.Index = 0.3;
    if (floatType == 1) context->Vars.Extended.Index = 0.3L;
    // The context holds only the address of the local number, which therefore has to live until
    // the last MapIndex call on this context.
    if (floatType == 2) context->Vars.Huge.Index = &hugeIndex;
    const TColoringMapper mapper(2, 0, tfLinear, true, floatType, &interpolator);
    EXPECT_FLOAT_EQ(mapper.MapIndex(*context), 0.6f) << int(floatType);
    // The hooks are shared state outside the mapper. Installing the mapper makes them return its
    // 0.6; installing null brings back a fallback that answers 0, and each round ends in that
    // state, so the next has to install again.
    InstallColoringMapper();
    EXPECT_FLOAT_EQ(ColoringMapperHooks().MapIndex(mapper, *context), 0.6f) << "compiled code reaches the mapper";
    InstallColoringMapperHooks(nullptr);
    EXPECT_FLOAT_EQ(ColoringMapperHooks().MapIndex(mapper, *context), 0.0f);
    FreeRunTimeContext(context);
  }
}

// A strip remembers positions by index: whatever it remembers, and in whatever order indexes come
// (again, sharing a slot, or the NaN its slots start with), it gives the mapper's position bit for bit.
TEST(TPositionCache, GivesTheMappersOwnPositionForEveryIndex) {
  const TGradientInterpolator interpolator;
  TFloatConfiguration configuration;
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  // Pairs that a careless lookup would confuse: NaNs that differ in their sign bit, and 0.0 and
  // -0.0, which compare equal although their bits differ.
  std::vector<double> indexes = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                 0.0, -0.0, -1.0, 1e300, std::numeric_limits<double>::infinity()};
  for (int32_t n = 0; n < 3000; ++n) indexes.push_back(n * 0.01);  // more than the slots, so slots are shared
  for (int32_t n = 2999; n >= 0; n -= 7) indexes.push_back(n * 0.01);
  for (uint8_t transfer : {tfLinear, tfSqrt, tfLog})
    for (bool repeat : {false, true}) {
      const TColoringMapper mapper(1.7f, 37, transfer, repeat, ftDouble, &interpolator);
      TPositionCache cache;
      // Ties the cache to this mapper's settings, so it comes before the first Position call.
      cache.Reset(mapper);
      // The second pass meets slots already filled by the first, so remembered positions are
      // tested as well as fresh ones.
      for (int32_t pass = 0; pass < 2; ++pass)
        for (double index : indexes) {
          context->Vars.Double.Index = index;
          // Comparing bits is stricter than comparing floats: it tells 0 from -0 and would accept
          // a NaN only if both sides gave the same one.
          EXPECT_EQ(std::bit_cast<uint32_t>(cache.Position(*context)), std::bit_cast<uint32_t>(mapper.MapIndex(*context)))
              << index << " transfer " << int(transfer);
        }
    }
  FreeRunTimeContext(context);
}

// ---- the interpolator

TEST(TGradientInterpolator, OneColourNodeIsThatColourEverywhere) {
  // The colour is 0xFF4080FF, with red, green and blue in the lower three bytes from high to low.
  // Opacity comes from its own node: 51 / 255 = 0.2.
  auto gradient = GradientFromText("gradient:\r\n  index=250 color=4282417407\r\nopacity:\r\n  index=3 opacity=51");
  TGradientInterpolator interpolator;
  interpolator.Build(*gradient);
  // From a single node round to itself is a whole turn, so the width is 1 and not 0.
  EXPECT_FLOAT_EQ(TGradientInterpolator::SegmentWidth(250, 250), 1.0f);
  for (float position : {0.0f, 0.1f, 0.625f, 0.99f}) {
    const TFloatColor color = interpolator.Evaluate(position);
    EXPECT_NEAR(color.Red, 0x40 / 255.0f, 1e-6) << position;
    EXPECT_NEAR(color.Green, 0x80 / 255.0f, 1e-6);
    EXPECT_NEAR(color.Blue, 1.0f, 1e-6);
    EXPECT_NEAR(color.Alpha, 0.2f, 1e-6);
  }
}

TEST(TGradientInterpolator, WithoutNodesIsBlackAndOpaque) {
  auto gradient = NewGradient();
  gradient->ColorNodes().Clear();
  gradient->OpacityNodes().Clear();
  TGradientInterpolator interpolator;
  interpolator.Build(*gradient);
  const TFloatColor color = interpolator.Evaluate(0.4f);
  EXPECT_EQ(color.Red, 0.0f);
  EXPECT_EQ(color.Blue, 0.0f);
  EXPECT_EQ(color.Alpha, 1.0f);
  // An interpolator that was never built is opaque too.
  const TGradientInterpolator unbuilt;
  EXPECT_EQ(unbuilt.Evaluate(0.4f).Alpha, 1.0f);
}

TEST(TGradientInterpolator, FollowsTheTableOfTheSameCurves) {
  for (const char* smooth : {"yes", "no"}) {
    // No colour node lies at 0, so entry 0 falls in the segment that runs from the last node at
    // 380 round the end to the first at 30.
    auto gradient = GradientFromText(std::string("gradient:\r\n  smooth=") + smooth +
                                     " index=30 color=4278190335 index=120 color=4294901760 index=200 "
                                     "color=4278255360 index=380 color=4294967295\r\nopacity:\r\n  smooth=" +
                                     smooth + " index=50 opacity=0 index=300 opacity=255");
    TGradientInterpolator interpolator;
    interpolator.Build(*gradient);
    for (int32_t entry = 0; entry < GradientEntryCount; entry += 37) {
      const TFloatColor color = interpolator.Evaluate(static_cast<float>(entry) / GradientEntryCount);
      const TPackedColor packed = gradient->TableEntry(entry);
      // The table holds whole bytes while the interpolator returns fractions, hence the tolerance
      // of one byte step.
      EXPECT_NEAR(color.Red * 255, packed >> 16 & 0xFF, 1.0) << smooth << " entry " << entry;
      EXPECT_NEAR(color.Green * 255, packed >> 8 & 0xFF, 1.0) << smooth << " entry " << entry;
      EXPECT_NEAR(color.Blue * 255, packed & 0xFF, 1.0) << smooth << " entry " << entry;
      EXPECT_NEAR(color.Alpha * 255, packed >> 24, 1.0) << smooth << " entry " << entry;
    }
  }
}

TEST(TGradientInterpolator, IsTheLayerImagesGradientEvaluator) {
  auto gradient = GradientFromText("gradient:\r\n  index=0 color=4294901760");
  auto interpolator = std::make_unique<TGradientInterpolator>();
  interpolator->Build(*gradient);
  TLayerImage image;
  // The image takes over ownership, and the local pointer is null from here on.
  image.SetInterpolator(std::move(interpolator));
  EXPECT_FLOAT_EQ(image.GetInterpolator()->Evaluate(0.3f).Red, 1.0f);
}

TEST(TGradientInterpolator, AMapperEvaluatesTheGradientAtItsPosition) {
  auto gradient = GradientFromText("gradient:\r\n  smooth=no index=0 color=4278190080 index=200 color=4294967295");
  TGradientInterpolator interpolator;
  interpolator.Build(*gradient);
  const TColoringMapper mapper(0.5f, 0, tfLinear, true, 0, &interpolator);
  // 0.5 * 0.5 = 0.25 is index 100 of 400, halfway from black at 0 to white at 200.
  EXPECT_NEAR(mapper.MapColor(0.5f).Red, 0.5f, 1e-6);
  EXPECT_NEAR(mapper.MapColorSafe(0.5f).Green, 0.5f, 1e-6);
  // 1.2 * 0.5 = 0.6 is index 240, which is 40 of the 200 steps from white back round to black,
  // leaving 0.8.
  EXPECT_NEAR(mapper.MapColor(1.2f).Blue, 0.8f, 1e-6) << "0.6 lies on the way back from white to black";
}

}  // namespace
}  // namespace zv
