/*
 * Pins the colour conversions to literal values. Two 32-bit layouts meet here: a packed colour has
 * alpha in the top byte, then red, green and blue, while a TColorRef has a zero top byte and red
 * in the lowest one. Integer results are compared exactly, and the float hue and accumulator tests
 * allow for rounding error. Both accumulators need their Init call first, then the Add calls, then
 * Result.
 */
#include "foundation/GenColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Exception.h"

namespace zv {
namespace {

constexpr TColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

TEST(GenColor, PackedAndWindowsColoursSwapRedAndBlue) {
  EXPECT_EQ(PackColor(kRed, 0x80), 0x80FF0000u);
  EXPECT_EQ(PackedToColor(0x80FF0000u), kRed);
  EXPECT_EQ(SwapRedBlue(0xAA112233u), 0x00332211u);
  EXPECT_EQ(PackGray(0x40, 0xFF), 0xFF404040u);
  EXPECT_EQ(PackedAlpha(0x7F000000u), 0x7F);
  uint8_t rgb[3];
  PackedToRgbBytes(0xFF102030u, rgb);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0x10, 0x20, 0x30}));
}

// A row of any length, its tail beyond whole vectors too, each pixel as red, green, blue, alpha.
TEST(GenColor, PackedRowsBecomeRgbaBytes) {
  // The count 0 checks that an empty row writes nothing, and 37 leaves a remainder after steps of
  // 4, 8, 16 or 32 pixels.
  for (const int64_t count : {0, 1, 7, 37}) {
    std::vector<TPackedColor> pixels;
    std::vector<uint8_t> expected;
    for (int64_t i = 0; i < count; ++i) {
      const auto n = static_cast<uint8_t>(i);
      // The four channels of a pixel all differ, so a swapped pair shows: pixel 0 is 0x80010203
      // and must come out as the bytes 01 02 03 80.
      pixels.push_back(uint32_t{uint8_t(n ^ 0x80)} << 24 | uint32_t{uint8_t(n + 1)} << 16 | uint32_t{uint8_t(n + 2)} << 8 |
                       uint8_t(n + 3));
      expected.insert(expected.end(), {uint8_t(n + 1), uint8_t(n + 2), uint8_t(n + 3), uint8_t(n ^ 0x80)});
    }
    // One guard byte past the end keeps its 0xEE unless the conversion writes too far; it also
    // keeps the vector non-empty when count is 0.
    std::vector<uint8_t> bytes(expected.size() + 1, 0xEE);
    PackedToRgbaBytes(pixels.data(), bytes.data(), count);
    EXPECT_EQ(bytes.back(), 0xEE) << "written past " << count << " pixels";
    bytes.pop_back();
    EXPECT_EQ(bytes, expected) << count << " pixels";
  }
}

TEST(GenColor, FloatConversionClampsAndRoundsHalvesToEven) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Infinity becomes 0 and not 1, although the finite 7 is clamped to 1: non-finite input counts
  // as no colour at all.
  struct Case {
    float in;
    float clamped;
  } cases[] = {{nan, 0}, {inf, 0}, {-inf, 0}, {-0.5f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {7, 1}};
  for (const auto& c : cases) EXPECT_EQ(ClampUnitSingle(c.in), c.clamped) << c.in;
  EXPECT_EQ(FloatColorToPacked({0.5f, nan, 1.5f, 1}), 0xFF800000u | 0xFFu) << "127.5 rounds to 128";
  EXPECT_EQ(FloatColorToPacked({2.5f / 255, 0, 0, 0}), 0x00020000u) << "2.5 rounds to 2";
  const TFloatColor back = PackedToFloatColor(0x80FF4000u);
  EXPECT_FLOAT_EQ(back.Red, 1);
  EXPECT_FLOAT_EQ(back.Green, 64 / 255.0f);
  EXPECT_FLOAT_EQ(back.Alpha, 128 / 255.0f);
  EXPECT_EQ(FloatColorToPacked(back), 0x80FF4000u);
}

TEST(GenColor, BlendTruncatesPerChannel) {
  // The mask leaves the alpha byte of the result out of the comparison.
  EXPECT_EQ(BlendPackedColors(0xFF102030u, 0x00FFFFFFu) & 0xFFFFFF, 0x102030u) << "opaque fore wins";
  EXPECT_EQ(BlendPackedColors(0x00102030u, 0x00405060u) & 0xFFFFFF, 0x405060u) << "clear fore leaves back";
  // back + (fore - back) * 128 / 255: 255 + (0 - 255) * 128 / 255 = 255 - 128 = 127.
  EXPECT_EQ(BlendPackedColors(0x80000000u, 0x00FFFFFFu) & 0xFFFFFF, 0x7F7F7Fu);
}

TEST(GenColor, TextFormIsUnsignedAndReadsSignedToo) {
  EXPECT_EQ(PackedColorToText(0xFFFFFFFFu), "4294967295");
  EXPECT_EQ(PackedColorToText(0xFF000000u), "4278190080");
  EXPECT_EQ(TextToPackedColor("4278190080"), 0xFF000000u);
  EXPECT_EQ(TextToPackedColor("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(TextToPackedColor("4294967296"), 0u) << "the low 32 bits";
  for (const char* bad : {"", "12a", "0x10", " 5", "1.0", "-"}) EXPECT_THROW(TextToPackedColor(bad), EConvertError) << bad;
}

TEST(GenColor, IntegerHslOfThePrimaries) {
  struct Case {
    TColorRef color;
    int hue, saturation, lightness;
  } cases[] = {
      {kRed, 0, 255, 127},   {kGreen, 120, 255, 127}, {kBlue, 240, 255, 127},       {0, 0, 0, 0},
      {0xFFFFFF, 0, 0, 255}, {0xFF00FF, 300, 255, 127}, {0x808080, 0, 0, 128},     {0x00FFFF, 60, 255, 127},
  };
  // Hue is in degrees, and lightness is half the sum of the largest and smallest channel,
  // truncated: (255 + 0) / 2 = 127 for a pure colour. The input is a TColorRef, so 0x00FFFF is red
  // plus green, hue 60.
  for (const auto& c : cases) EXPECT_EQ(PackedToHsl(c.color), MakePackedHsl(c.hue, c.saturation, c.lightness)) << std::hex << c.color;
  EXPECT_EQ(HslToPacked(MakePackedHsl(0, 255, 127)), 0x0000FEu) << "the truncating divisions lose one step";
  EXPECT_EQ(HslToPacked(MakePackedHsl(120, 0, 200)), 0xC8C8C8u);
  EXPECT_EQ(HslToPacked(MakePackedHsl(0, 0, 0)), 0u);
}

TEST(GenColor, IntegerHsvRoundTripsThePrimaries) {
  EXPECT_EQ(PackedToHsv(kBlue), MakePackedHsl(240, 255, 255));
  EXPECT_EQ(HsvToPacked(MakePackedHsl(240, 255, 255)), kBlue);
  // Here the third part is the largest channel itself, with no halving, so these colours survive
  // the trip exactly, unlike red through HSL above.
  for (const TColorRef c : {kRed, kGreen, kBlue, TColorRef{0xFFFF00}, TColorRef{0xFF00FF}, TColorRef{0x00FFFF}, TColorRef{0xFFFFFF}})
    EXPECT_EQ(HsvToPacked(PackedToHsv(c)), c) << std::hex << c;
  EXPECT_EQ(PackedToHsv(0), 0u);
  EXPECT_EQ(PackedToHsv(0x404040), MakePackedHsl(0, 0, 0x40));
}

TEST(GenColor, FloatHslHuesInSixths) {
  // Hue runs in steps of 60 degrees, so blue is 4 and magenta 5. For {1, 0.5, 0.5} lightness is
  // 1.5 / 2 = 0.75 and saturation is 0.5 / (2 - 1.5) = 1.
  struct Case {
    TFloatColor rgb;
    float hue, saturation, lightness;
  } cases[] = {
      {{1, 0, 0, 0}, 0, 1, 0.5f},     {{0, 0, 1, 0}, 4, 1, 0.5f},    {{1, 0, 1, 0}, 5, 1, 0.5f},
      {{0, 1, 0, 0}, 2, 1, 0.5f},     {{1, 1, 0, 0}, 1, 1, 0.5f},    {{0.5f, 0.5f, 0.5f, 0}, 0, 0, 0.5f},
      {{0, 0, 0, 0}, 0, 0, 0},        {{1, 0.5f, 0.5f, 0}, 0, 1, 0.75f},
  };
  for (const auto& c : cases) {
    TFloatHsl hsl;
    FloatRgbToHsl(c.rgb, hsl);
    EXPECT_FLOAT_EQ(hsl.Hue, c.hue) << c.rgb.Red << c.rgb.Green << c.rgb.Blue;
    EXPECT_FLOAT_EQ(hsl.Saturation, c.saturation);
    EXPECT_FLOAT_EQ(hsl.Lightness, c.lightness);
    // The 9s lie outside the channel range, so a channel left unwritten fails the checks below.
    TFloatColor back{9, 9, 9, 0.25f};
    FloatHslToRgb(hsl, back);
    EXPECT_NEAR(back.Red, c.rgb.Red, 1e-6);
    EXPECT_NEAR(back.Green, c.rgb.Green, 1e-6);
    EXPECT_NEAR(back.Blue, c.rgb.Blue, 1e-6);
    EXPECT_EQ(back.Alpha, 0.25f) << "alpha is never touched";
  }
}

TEST(GenColor, ColorAccumulatorAveragesPremultipliedOrStraight) {
  TColorAccumulator acc;
  InitColorAccumulator(acc, false);
  // Colour is weighed by alpha as well as by weight: red is 1 / 1 = 1, while alpha is 1 / (1 + 3)
  // = 0.25.
  AddToColorAccumulator(acc, {1, 0, 0, 1}, 1);
  AddToColorAccumulator(acc, {0, 1, 0, 0}, 3);  // clear: adds weight, no colour
  TFloatColor result;
  ColorAccumulatorResult(acc, result);
  EXPECT_FLOAT_EQ(result.Red, 1);
  EXPECT_FLOAT_EQ(result.Green, 0);
  EXPECT_FLOAT_EQ(result.Alpha, 0.25f);
  InitColorAccumulator(acc, false);
  AddToColorAccumulator(acc, {0.5f, 0.5f, 0.5f, 0}, 1);
  ColorAccumulatorResult(acc, result);
  EXPECT_EQ(result.Red, 0);
  EXPECT_EQ(result.Alpha, 0) << "only clear colours: zero channels and alpha 0";
  // With true the channels are averaged as they are, so the clear green counts in full: (0 + 1) /
  // 2 = 0.5.
  InitColorAccumulator(acc, true);
  AddToColorAccumulator(acc, {1, 0, 0, 1}, 1);
  AddToColorAccumulator(acc, {0, 1, 0, 0}, 1);
  ColorAccumulatorResult(acc, result);
  EXPECT_FLOAT_EQ(result.Red, 0.5f);
  EXPECT_FLOAT_EQ(result.Green, 0.5f);
  EXPECT_FLOAT_EQ(result.Alpha, 0.5f);
}

TEST(GenColor, ArgbAccumulatorWeighsByAlpha) {
  TArgbAccumulator acc;
  InitArgbAccumulator(acc, false);
  AddToArgbAccumulator(acc, 0xFFFF0000u, 255);
  AddToArgbAccumulator(acc, 0x000000FFu, 255);  // clear blue adds no colour
  // Mean alpha is 255 / 2 = 127.5, truncated to 7F, while red stays FF because the clear pixel has
  // no say in the colour.
  EXPECT_EQ(ArgbAccumulatorResult(acc), 0x7FFF0000u);
  InitArgbAccumulator(acc, false);
  EXPECT_EQ(ArgbAccumulatorResult(acc), 0u) << "nothing added: all zero";
}

}  // namespace
}  // namespace zv
