/*
 * Runs the generated colour routines on known inputs and compares the colours and floats they
 * return with values worked out by hand or by the C++ colour functions. Most tests go through
 * RunColor, which builds the call, executes it and checks that the x87 stack ends empty and the
 * machine stack has moved by the right amount. Merge is its short form for two colours and no
 * floats. The gradient test instead builds its calls itself, because it needs a context with
 * mappers and a fake hook object installed for its duration.
 */
#include "compiler/CompX86ColorTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompColorMapping.h"
#include "compiler/CompRunTimeContext.h"
#include "tests/compiler/CheckedRoutines.h"

namespace zv {
namespace {

using harness::RunBothWays;
using harness::RunRoutine;
using harness::TRoutineCall;
using harness::TRoutineOutcome;

std::string Text(const TFloatColor& c) {
  return "(" + std::to_string(c.Red) + ", " + std::to_string(c.Green) + ", " + std::to_string(c.Blue) + ", " +
         std::to_string(c.Alpha) + ")";
}

// Stricter than comparing floats: 0 and -0 differ here, and a NaN equals a NaN with the same bits.
bool SameBits(const TFloatColor& a, const TFloatColor& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tolerance is absolute and holds for each channel alone; a NaN channel fails.
void ExpectColor(const TFloatColor& actual, const TFloatColor& expected, const std::string& what,
                 float tolerance = 1e-6f) {
  const float a[4] = {actual.Red, actual.Green, actual.Blue, actual.Alpha};
  const float e[4] = {expected.Red, expected.Green, expected.Blue, expected.Alpha};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(a[i], e[i], tolerance) << what << ": " << Text(actual) << " for " << Text(expected);
}

// Runs a colour routine: floats ST(0) first, colours C1 first.
TRoutineOutcome RunColor(int32_t id, std::vector<long double> floats, std::vector<TFloatColor> colors) {
  // A factory rather than one call object, so that RunBothWays can start each run from fresh
  // arguments.
  const auto make = [&] {
    TRoutineCall call;
    call.Floats = floats;
    call.Colors = colors;
    return call;
  };
  // Routines that call out to C++ take the RunBothWays path; the others run once.
  const TRoutineOutcome outcome = RunTimeRoutines().Item(id).CallsOut ? RunBothWays(id, make) : RunRoutine(id, make());
  // A tag word of FFFF marks all eight x87 registers as empty, so the routine consumed its floats
  // and left nothing behind.
  EXPECT_EQ(outcome.TagWord, 0xFFFF) << RoutineName(id);
  // A colour takes 16 bytes, four floats, on the machine stack. A merge takes two and leaves one,
  // a change of 16; a constructor takes none and leaves one, -16. The cast keeps the difference
  // signed.
  EXPECT_EQ(outcome.StackChange, 16 * (static_cast<int64_t>(colors.size()) - harness::RoutineShape(id).ColorsOut))
      << RoutineName(id);
  return outcome;
}

TFloatColor Merge(int32_t id, const TFloatColor& c1, const TFloatColor& c2) { return RunColor(id, {}, {c1, c2}).Color; }

TEST(ColorConstruction, RgbAndHslTakeTheirArgumentsInOrderAndAlphaOne) {
  ExpectColor(RunColor(rtRgb, {1, 0.5L, 0}, {}).Color, {1, 0.5f, 0, 1}, "rgb");
  ExpectColor(RunColor(rtRgba, {0.25L, 0.5L, 0.75L, 0.125L}, {}).Color, {0.25f, 0.5f, 0.75f, 0.125f}, "rgba");
  ExpectColor(RunColor(rtHsl, {0, 1, 0.5L}, {}).Color, {1, 0, 0, 1}, "hsl of pure red");
  // Hue counts sixths of the circle, so 2 is 120 degrees, pure green.
  ExpectColor(RunColor(rtHsla, {2, 1, 0.5L, 0.25L}, {}).Color, {0, 1, 0, 0.25f}, "hsla of pure green");
  ExpectColor(RunColor(rtPushColorBlack, {}, {}).Color, {0, 0, 0, 1}, "black");
}

// Results are not clamped: -0.75 + 3 stays 2.25, and 0.25 - 1 stays -0.75.
TEST(ColorArithmetic, WorksOnAllFourChannels) {
  const TFloatColor c1{0.25f, 0.5f, -0.75f, 0.5f}, c2{1, 2, 3, 0.25f};
  ExpectColor(Merge(rtColorAdd, c1, c2), {1.25f, 2.5f, 2.25f, 0.75f}, "the alphas add too");
  ExpectColor(Merge(rtColorSubtract, c1, c2), {-0.75f, -1.5f, -3.75f, 0.25f}, "C1 - C2");
  ExpectColor(RunColor(rtColorTimesFloat, {2}, {c1}).Color, {0.5f, 1, -1.5f, 1}, "times");
  ExpectColor(RunColor(rtColorDivFloat, {4}, {c1}).Color, {0.0625f, 0.125f, -0.1875f, 0.125f}, "divided");
}

TEST(ColorQueries, GiveTheChannelAndTheHslPartsAndRemoveTheColor) {
  const TFloatColor c{0.2f, 0.7f, 0.4f, 0.9f};
  float hue = 0, saturation = 0, lightness = 0;
  // The expected hue, saturation and lightness come from the C++ conversions, and the routines
  // must match them exactly, not within a tolerance.
  FloatRgbToHue(c, hue);
  FloatRgbToSatLight(c, saturation, lightness);
  const struct {
    int32_t Id;
    float Expected;
  } cases[] = {{rtColorRed, c.Red},        {rtColorGreen, c.Green}, {rtColorBlue, c.Blue}, {rtColorAlpha, c.Alpha},
               {rtColorHue, hue},          {rtColorSat, saturation}, {rtColorLum, lightness}};
  for (const auto& query : cases) {
    const TRoutineOutcome outcome = RunColor(query.Id, {}, {c});
    ASSERT_EQ(outcome.Floats.size(), 1u);
    EXPECT_EQ(static_cast<float>(outcome.Floats[0]), query.Expected) << RoutineName(query.Id);
  }
}

TEST(ColorBlend, GoesFromTheFirstColorToTheSecondAndBeyond) {
  const TFloatColor c1{0.25f, 0.5f, 0.75f, 1}, c2{1, 0, 0.5f, 0.5f};
  // Both ends must be exact to the bit, so rounding in the interpolation may not show at t = 0 or
  // t = 1.
  EXPECT_TRUE(SameBits(RunColor(rtColorBlend, {0}, {c1, c2}).Color, c1)) << "t = 0 gives C1";
  EXPECT_TRUE(SameBits(RunColor(rtColorBlend, {1}, {c1, c2}).Color, c2)) << "t = 1 gives C2, alpha included";
  // Red goes from 0.25 by twice the difference of 0.75 to 1.75, and alpha from 1 by twice -0.5 to
  // 0; neither is held in range.
  ExpectColor(RunColor(rtColorBlend, {2}, {c1, c2}).Color, {1.75f, -0.5f, 0.25f, 0}, "t = 2 extrapolates");
}

TEST(ColorCompose, LaysTheSecondColorOverTheFirst) {
  const TFloatColor clear1{0.2f, 0.4f, 0.6f, 0}, clear2{0.9f, 0.8f, 0.7f, 0};
  // The weight of the second colour is a quotient by the resulting alpha, which is 0 here, so this
  // case needs an answer of its own.
  EXPECT_TRUE(SameBits(RunColor(rtColorCompose, {1}, {clear1, clear2}).Color, clear1))
      << "two colours of alpha 0 give alpha 0 and the first colour's channels";
  const TFloatColor visible{0.9f, 0.8f, 0.7f, 0.6f};
  // With a first alpha of 0 the resulting alpha is 0.6 and the weight 0.6 / 0.6 = 1, which leaves
  // nothing of the first colour.
  ExpectColor(RunColor(rtColorCompose, {1}, {clear1, visible}).Color, visible,
              "opacity 1 over a clear first colour gives the second");
  // a = 0.5 * 0.6 = 0.3; alpha = 0.5 + 0.3 - 0.15 = 0.65; e = 0.3 / 0.65.
  const TFloatColor half{0.2f, 0.4f, 0.6f, 0.5f};
  const float alpha = 0.65f;
  const float e = 0.3f / alpha;
  ExpectColor(RunColor(rtColorCompose, {0.5L}, {half, visible}).Color,
              {0.2f + (0.9f - 0.2f) * e, 0.4f + (0.8f - 0.4f) * e, 0.6f + (0.7f - 0.6f) * e, alpha},
              "half opacity", 1e-6f);
}

struct TMergeCase {
  const char* Name;
  int32_t Id;
  float C1, C2;  // the red, green and blue channels of each colour
  float Expected;
};

const TMergeCase MergeCases[] = {
    {"NormalIsTheSecond", rtMergeNormal, 0.3f, 0.6f, 0.6f},
    {"Multiply", rtMergeMultiply, 0.5f, 0.6f, 0.3f},
    {"Screen", rtMergeScreen, 0.5f, 0.6f, 0.8f},
    {"OverlayBelowHalf", rtMergeOverlay, 0.25f, 0.6f, 0.3f},
    {"OverlayOfANegativeChannelDoubles", rtMergeOverlay, -0.5f, 0.6f, -0.6f},
    {"OverlayAboveHalf", rtMergeOverlay, 0.75f, 0.6f, 0.8f},
    {"OverlayAtHalfIsNotAbove", rtMergeOverlay, 0.5f, 0.5f, 0.5f},
    {"SoftLightBelowHalf", rtMergeSoftLight, 0.5f, 0.25f, 0.375f},
    {"SoftLightAboveHalf", rtMergeSoftLight, 0.5f, 0.75f, 0.625f},
    {"HardLightBelowHalf", rtMergeHardLight, 0.6f, 0.25f, 0.3f},
    {"HardLightAboveHalf", rtMergeHardLight, 0.6f, 0.75f, 0.8f},
    {"DarkenTakesTheLower", rtMergeDarken, 0.3f, 0.6f, 0.3f},
    {"LightenTakesTheHigher", rtMergeLighten, 0.3f, 0.6f, 0.6f},
    {"DifferenceIsAbsolute", rtMergeDifference, 0.25f, 0.75f, 0.5f},
    {"AdditionStopsAtOne", rtMergeAddition, 0.7f, 0.6f, 1.0f},
    {"AdditionKeepsNegativeSums", rtMergeAddition, -0.5f, 0.2f, -0.5f + 0.2f},
    {"SubtractionStopsAtZero", rtMergeSubtraction, 0.2f, 0.5f, 0.0f},
    {"SubtractionOfEqualChannelsIsZero", rtMergeSubtraction, 0.5f, 0.5f, 0.0f},
    {"SubtractionAboveZero", rtMergeSubtraction, 0.75f, 0.5f, 0.25f},
};

TEST(MergeModes, ComputeEachChannelAndKeepTheSecondAlpha) {
  for (const TMergeCase& m : MergeCases) {
    // The alphas differ, so a result of 0.75 shows that it came from the second colour.
    const TFloatColor result = Merge(m.Id, {m.C1, m.C1, m.C1, 0.25f}, {m.C2, m.C2, m.C2, 0.75f});
    const TFloatColor expected{m.Expected, m.Expected, m.Expected, 0.75f};
    // Limits must be hit exactly: a -0, or a value just under 1, would pass the tolerance but
    // fails the bit comparison.
    if (m.Expected == 0 || m.Expected == 1) {
      EXPECT_TRUE(SameBits(result, expected)) << m.Name << ": " << Text(result);
    } else {
      ExpectColor(result, expected, m.Name);
    }
  }
}

TEST(MergeModes, DarkenAndLightenKeepTheSecondChannelWhenEqualAndDarkenTakesNaN) {
  // 0 and -0 compare as equal but differ in their bits, which reveals whose channel was kept on a
  // tie.
  const TFloatColor zero{0.0f, 0.5f, 1, 1}, negativeZero{-0.0f, 0.5f, 1, 0.5f};
  EXPECT_TRUE(SameBits(Merge(rtMergeDarken, zero, negativeZero), negativeZero));
  EXPECT_TRUE(SameBits(Merge(rtMergeLighten, zero, negativeZero), negativeZero));
  const float nan = std::nanf("");
  const TFloatColor result = Merge(rtMergeDarken, {nan, 0.2f, 0.9f, 1}, {0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_TRUE(std::isnan(result.Red));
  // Red is replaced by 0 on both sides, since a NaN would fail the comparison; the other channels
  // must still take the lower value.
  ExpectColor({0, result.Green, result.Blue, result.Alpha}, {0, 0.2f, 0.5f, 0.5f}, "darken");
  ExpectColor(Merge(rtMergeLighten, {nan, 0.2f, 0.9f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}), {0.5f, 0.5f, 0.9f, 0.5f},
              "lighten keeps C2 where unordered");
}

// -0 minus 0 is -0, and -0 is not below 0, so the limit at zero must leave its sign alone.
TEST(MergeModes, SubtractionKeepsMinusZero) {
  const TFloatColor result = Merge(rtMergeSubtraction, {-0.0f, 0, 0, 1}, {0.0f, 0, 0, 1});
  EXPECT_TRUE(std::signbit(result.Red));
}

TEST(MergeModes, ChannelMergesTakeOneChannelOfTheSecondColor) {
  const TFloatColor c1{0.1f, 0.2f, 0.3f, 0.4f}, c2{0.5f, 0.6f, 0.7f, 0.8f};
  EXPECT_TRUE(SameBits(Merge(rtMergeRed, c1, c2), {0.5f, 0.2f, 0.3f, 0.8f}));
  EXPECT_TRUE(SameBits(Merge(rtMergeGreen, c1, c2), {0.1f, 0.6f, 0.3f, 0.8f}));
  EXPECT_TRUE(SameBits(Merge(rtMergeBlue, c1, c2), {0.1f, 0.2f, 0.7f, 0.8f}));
}

TEST(MergeModes, HslMergesMixHueSaturationAndLightness) {
  // C1: hue 4 (blue-magenta), saturation 0.5, lightness 0.4; C2: hue 3, saturation 1, lightness 0.6.
  TFloatColor c1, c2;
  FloatHslToRgb({4, 0.5f, 0.4f}, c1);
  FloatHslToRgb({3, 1, 0.6f}, c2);
  c1.Alpha = 0.3f;
  c2.Alpha = 0.7f;
  // The addition case shows the wrap and the limit: hues 4 + 3 = 7 come round the circle of six to
  // 1, saturations 0.5 + 1 stop at 1, and lightnesses 0.4 and 0.6 give 0.5.
  const struct {
    int32_t Id;
    TFloatHsl Expected;
  } cases[] = {{rtMergeHue, {3, 0.5f, 0.4f}},
               {rtMergeSaturation, {4, 1, 0.4f}},
               {rtMergeColor, {3, 1, 0.4f}},
               {rtMergeLuminance, {4, 0.5f, 0.6f}},
               {rtMergeHslAddition, {1, 1, 0.5f}}};
  for (const auto& merge : cases) {
    const TFloatColor result = Merge(merge.Id, c1, c2);
    TFloatHsl hsl;
    // The merged colour is converted back to HSL, so the parts can be compared directly; the
    // tolerance allows for both conversions.
    FloatRgbToHsl(result, hsl);
    EXPECT_NEAR(hsl.Hue, merge.Expected.Hue, 1e-5f) << RoutineName(merge.Id);
    EXPECT_NEAR(hsl.Saturation, merge.Expected.Saturation, 1e-5f) << RoutineName(merge.Id);
    EXPECT_NEAR(hsl.Lightness, merge.Expected.Lightness, 1e-5f) << RoutineName(merge.Id);
    EXPECT_EQ(result.Alpha, 0.7f) << RoutineName(merge.Id);
  }
}

TEST(MergeModes, EveryModeKeepsTheSecondAlpha) {
  // Relies on the merge ids being consecutive from rtMergeNormal to rtMergeBlue; a mode added
  // between them is tested without a change here.
  for (int32_t id = rtMergeNormal; id <= rtMergeBlue; ++id)
    EXPECT_EQ(Merge(id, {0.3f, 0.6f, 0.9f, 0.25f}, {0.8f, 0.1f, 0.4f, 0.625f}).Alpha, 0.625f) << RoutineName(id);
}

// The engine's mapper, faked: it reports which mapper and index it was asked for.
class TFakeMapperHooks : public TColoringMapperHooks {
public:
  // The colour is computed from the index, so the routine's result also proves that the returned
  // colour travelled back intact.
  TFloatColor MapColorSafe(const TColoringMapper& mapper, float index) override {
    Mapper = &mapper;
    Index = index;
    return {index, 2 * index, 0.5f, 1};
  }
  const TColoringMapper* Mapper = nullptr;
  float Index = 0;
};

TEST(GradientColor, TheInsideAndOutsideRoutinesAskTheirMapper) {
  TFakeMapperHooks hooks;
  InstallColoringMapperHooks(&hooks);
  // The two ints only provide distinct addresses to stand as mappers; the fake compares and
  // records pointers and does not look behind them.
  int inside = 0, outside = 0;
  const struct {
    int32_t Id;
    const void* Mapper;
  } cases[] = {{rtGradientInside, &inside}, {rtGradientOutside, &outside}};
  for (const auto& c : cases) {
    TFloatConfiguration configuration;
    TRunTimeContext* context = CreateRunTimeContext(configuration);
    // Both mappers are set in both cases, so a routine that read the wrong field would report the
    // other address.
    context->Common.InsideMapper = reinterpret_cast<TColoringMapper*>(&inside);
    context->Common.OutsideMapper = reinterpret_cast<TColoringMapper*>(&outside);
    const TRoutineOutcome outcome = RunBothWays(c.Id, [&] {
      TRoutineCall call;
      call.Context = context;
      call.Floats = {0.375L};
      return call;
    });
    EXPECT_EQ(hooks.Mapper, c.Mapper) << RoutineName(c.Id);
    // 0.375 is exact in binary, so narrowing the argument from long double to float loses nothing
    // and equality can be demanded.
    EXPECT_EQ(hooks.Index, 0.375f);
    EXPECT_TRUE(SameBits(outcome.Color, {0.375f, 0.75f, 0.5f, 1})) << Text(outcome.Color);
    FreeRunTimeContext(context);
  }
  // The hooks object is local to the test, so the global pointer must be cleared before it goes
  // out of scope.
  InstallColoringMapperHooks(nullptr);
}

TEST(GradientColor, WithoutAMapperTheColorIsTransparentBlack) {
  const TRoutineOutcome outcome = RunColor(rtGradientOutside, {0.5L}, {});
  // Here alpha is 0 too, unlike the black that rtPushColorBlack pushes, whose alpha is 1.
  EXPECT_TRUE(SameBits(outcome.Color, {0, 0, 0, 0}));
}

}  // namespace
}  // namespace zv
