/*
 * Checks the arithmetic beneath the merge one step at a time: the lookup tables, the conversion
 * between RGB and HSL, the blend modes, and the operations that join alphas or fill the
 * background. ApplyMode and Composite take the pixels below and overwrite the top ones with the
 * result, so the tests copy or rebuild the top pixel before each call. Expected values are mostly
 * formulas written out with their numbers. The last two tests repeat the delicate cases for float
 * pixels, where a zero division would yield NaN.
 */
#include "engine/FracMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/FracMergeFloat.h"
#include "tests/engine/MergeTestSupport.h"

namespace zv {
namespace {

using test::AlphaOf;
using test::Argb;
using test::BlueOf;
using test::GreenOf;
using test::Product;
using test::RedOf;

TEST(MergeTables, ProductsRoundToTheNearestInteger) {
  const TMergeTables& t = MergeTables();
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(a, t.Product[a][255]);
    EXPECT_EQ(0, t.Product[a][0]);
    // Steps of 17 reach both 0 and 255, as 15 x 17 is 255.
    for (int b = 0; b < 256; b += 17) {
      EXPECT_EQ(t.Product[a][b], t.Product[b][a]);
      // An error of at most 127 out of 255 means the nearest integer, and as 255 is odd there are
      // no ties. For 100 x 17 = 1700 the nearest is 7, and 7 x 255 = 1785 is off by 85.
      EXPECT_LE(std::abs(255 * t.Product[a][b] - a * b), 127) << a << " x " << b;
    }
  }
}

TEST(MergeTables, UnionWeightsAtTheEdges) {
  const TMergeTables& t = MergeTables();
  for (int n = 0; n < 256; ++n) {
    // The first index is the alpha below, the second the alpha on top. With n = 0 this also fixes
    // the 0 / 0 case to 0.
    EXPECT_EQ(0, t.Union[n][0]) << "nothing on top weighs nothing";
    // Both alphas 0 is already settled as 0 by the line above, so 1 stands in for the top's alpha
    // when n is 0.
    EXPECT_EQ(255, t.Union[0][n == 0 ? 1 : n]) << "over nothing the top is all";
    EXPECT_EQ(n, t.Union[255][n]) << "over an opaque pixel the top weighs its alpha";
  }
  // 128 / (128 + 128 - 64.25) x 255 = 170.2
  EXPECT_EQ(170, t.Union[128][128]);
}

TEST(MergeTables, SixtiesTables) {
  const TMergeTables& t = MergeTables();
  // Hue 359 splits into sector 5 and offset 59. The larger inputs split the same way: 511 is 8 x
  // 60 + 31 and 16383 is 273 x 60 + 3.
  EXPECT_EQ(59, t.Mod60[359]);
  EXPECT_EQ(31, t.Mod60[511]);
  EXPECT_EQ(5, t.Div60[359]);
  EXPECT_EQ(273, t.Div60[16383]);
}

// ---- 8-bit HSL

struct THslCase {
  std::string Name;
  int Red, Green, Blue;
  // Hue is in degrees, with red at 0, green at 120 and blue at 240; the other two reach up to 255.
  int Hue, Saturation, Lightness;
};
void PrintTo(const THslCase& c, std::ostream* out) { *out << c.Name; }

class Hsl8 : public ::testing::TestWithParam<THslCase> {};

TEST_P(Hsl8, ConvertsAsTheIntegerFormulasGive) {
  const THslCase& c = GetParam();
  const THsl8 hsl = RgbToHsl8(c.Red, c.Green, c.Blue);
  EXPECT_EQ(c.Hue, hsl.Hue);
  EXPECT_EQ(c.Saturation, hsl.Saturation);
  EXPECT_EQ(c.Lightness, hsl.Lightness);
}

// Violet in full: the largest channel is 220, the smallest 20, so d is 200 and the sum 240.
// Lightness is 240 / 2 = 120, saturation 200 x 255 / 240 cut to 212, hue 300 - 120 x 60 / 200 =
// 264. For Pink the sum is 455, lightness 227, and saturation 55 x 255 / 55 = 255.
INSTANTIATE_TEST_SUITE_P(
    Colours, Hsl8,
    ::testing::Values(THslCase{"White", 255, 255, 255, 0, 0, 255}, THslCase{"Black", 0, 0, 0, 0, 0, 0},
                      THslCase{"Grey", 128, 128, 128, 0, 0, 128}, THslCase{"Red", 255, 0, 0, 0, 255, 127},
                      THslCase{"Green", 0, 255, 0, 120, 255, 127}, THslCase{"Blue", 0, 0, 255, 240, 255, 127},
                      THslCase{"Magenta", 255, 0, 255, 300, 255, 127},
                      // Red largest, green smallest: (r - b) x 60 div d + 300.
                      THslCase{"Rose", 255, 0, 128, 329, 255, 127},
                      // Light colours divide by 510 - mx - mn.
                      THslCase{"Pink", 255, 200, 200, 0, 255, 227},
                      // Blue largest, red not smallest: 300 - (b - r) x 60 div d.
                      THslCase{"Violet", 100, 20, 220, 264, 212, 120}),
    [](const auto& info) { return info.param.Name; });

TEST(Hsl8Back, PrimaryColoursAndGreys) {
  EXPECT_EQ(Argb(7, 255, 255, 255), Hsl8ToRgb({0, 0, 255}, 7));
  EXPECT_EQ(Argb(255, 0, 0, 0), Hsl8ToRgb({200, 255, 0}, 255));
  EXPECT_EQ(Argb(255, 128, 128, 128), Hsl8ToRgb({0, 0, 128}, 255));
  // Full red has lightness 127 because 255 / 2 is cut, and twice 127 is 254. A colour sent to HSL
  // and back can therefore lose one step.
  EXPECT_EQ(Argb(255, 254, 0, 0), Hsl8ToRgb({0, 255, 127}, 255));
  EXPECT_EQ(Argb(255, 0, 254, 0), Hsl8ToRgb({120, 255, 127}, 255));
  EXPECT_EQ(Argb(255, 0, 0, 254), Hsl8ToRgb({240, 255, 127}, 255));
}

// ---- the modes on greys: nothing divides by zero, greys have neither hue nor saturation

TEST(MergeModes, HslModesOnWhiteBlackAndGreyGiveTheGreysFormulas) {
  const std::vector<TPackedColor> greys = {Argb(255, 255, 255, 255), Argb(255, 0, 0, 0), Argb(255, 128, 128, 128)};
  for (int mode = 10; mode <= 16; ++mode) {
    // 14 and 15 are addition and subtraction, which work per channel and are covered by
    // ChannelModes.
    if (mode == 14 || mode == 15) continue;
    for (TPackedColor below : greys)
      for (TPackedColor top : greys) {
        TPackedColor result = top;
        ApplyMode(&below, &result, mode, 1);
        // Both sides have hue 0 and saturation 0: the result is a grey of the chosen lightness.
        const uint32_t ls = RedOf(top), ld = RedOf(below);
        // Mode 13 takes the top's lightness; 10, 11 and 12 keep the one below.
        uint32_t lightness = mode == 13 ? ls : ld;
        // The sum is centred on 128, so grey on grey stays 128, white on white gives 382 and is
        // clamped to 255, and black on black gives -128 and is clamped to 0. The signed type is
        // needed for that last case.
        if (mode == 16) lightness = static_cast<uint32_t>(std::clamp<int>(static_cast<int>(ld + ls) - 128, 0, 255));
        EXPECT_EQ(Argb(255, lightness, lightness, lightness), result) << "mode " << mode << " below " << ld << " top " << ls;
      }
  }
}

struct TChannelCase {
  std::string Name;
  int Mode;
  uint32_t Top, Below, Expected;
};
void PrintTo(const TChannelCase& c, std::ostream* out) { *out << c.Name; }

class ChannelModes : public ::testing::TestWithParam<TChannelCase> {};

TEST_P(ChannelModes, OneChannel) {
  const TChannelCase& c = GetParam();
  // The two alphas differ so that taking the wrong one would be noticed.
  const TPackedColor below = Argb(10, c.Below, c.Below, c.Below);
  TPackedColor top = Argb(99, c.Top, c.Top, c.Top);
  ApplyMode(&below, &top, c.Mode, 1);
  EXPECT_EQ(Argb(99, c.Expected, c.Expected, c.Expected), top) << "alpha stays the top's";
}

// Overlay chooses its branch by the value below, hard light by the top: below 60 doubles to 120
// and multiplies, while below 200 uses 2 x (255 - 200) = 110 on the inverted values. Soft light
// chooses by the top too, with factor 100 + 127 = 227 for the dark case and 255 - (200 - 127) =
// 182 for the light one. Subtraction takes the top from what is below, so 100 - 60 is 40 and 100 -
// 200 stops at 0. A mode past the last one leaves the top as it is.
INSTANTIATE_TEST_SUITE_P(
    Formulas, ChannelModes,
    ::testing::Values(TChannelCase{"PassThrough", 0, 30, 200, 30}, TChannelCase{"Normal", 1, 30, 200, 30},
                      TChannelCase{"Multiply", 2, 128, 200, Product(128, 200)},
                      TChannelCase{"Screen", 3, 128, 200, 255 - Product(127, 55)},
                      TChannelCase{"OverlayDark", 4, 100, 60, Product(120, 100)},
                      TChannelCase{"OverlayLight", 4, 100, 200, 255 - Product(110, 155)},
                      TChannelCase{"SoftLightDark", 5, 100, 60, Product(60, 227)},
                      TChannelCase{"SoftLightLight", 5, 200, 60, 255 - Product(195, 182)},
                      TChannelCase{"HardLightDark", 6, 100, 60, Product(200, 60)},
                      TChannelCase{"HardLightLight", 6, 200, 60, 255 - Product(110, 195)},
                      TChannelCase{"Darken", 7, 100, 60, 60}, TChannelCase{"Lighten", 8, 100, 60, 100},
                      TChannelCase{"Difference", 9, 60, 100, 40}, TChannelCase{"AdditionClamps", 14, 200, 100, 255},
                      TChannelCase{"SubtractionClamps", 15, 200, 100, 0},
                      TChannelCase{"Subtraction", 15, 60, 100, 40}, TChannelCase{"OutOfRange", 20, 30, 200, 30}),
    [](const auto& info) { return info.param.Name; });

TEST(MergeModes, RedGreenAndBlueKeepTheirChannel) {
  const TPackedColor below = Argb(1, 10, 20, 30);
  const TPackedColor top = Argb(200, 40, 50, 60);
  const TPackedColor expected[3] = {Argb(200, 40, 20, 30), Argb(200, 10, 50, 30), Argb(200, 10, 20, 60)};
  for (int k = 0; k < 3; ++k) {
    // Starts again from the untouched top, since ApplyMode overwrites its second argument. One
    // channel comes from the top, the other two from below.
    TPackedColor result = top;
    ApplyMode(&below, &result, 17 + k, 1);
    EXPECT_EQ(expected[k], result) << "mode " << 17 + k;
  }
}

// ---- the alpha operations

TEST(MergeOperations, CompositeOfTwoHalfTransparentPixels) {
  const TPackedColor below = Argb(128, 200, 0, 100);
  TPackedColor top = Argb(128, 0, 200, 100);
  // Below gets the remaining weight of 85. Blue is 100 on both sides and must stay 100, so the two
  // rounded products may not lose a step.
  Composite(&below, &top, 1);
  // The union has alpha 128 + 128 - 64 = 192, the top weighs 170 of it.
  EXPECT_EQ(Argb(192, Product(85, 200), Product(170, 200), 100), top);
}

TEST(MergeOperations, CompositeOverNothingKeepsTheTop) {
  const TPackedColor below = Argb(0, 1, 2, 3);
  TPackedColor top = Argb(77, 90, 91, 92);
  Composite(&below, &top, 1);
  EXPECT_EQ(Argb(77, 90, 91, 92), top);
}

TEST(MergeOperations, MaskToGreyShowsTheAlpha) {
  TPackedColor pixel = Argb(77, 1, 2, 3);
  // The alpha moves into all three channels and the pixel becomes opaque; its former colour is
  // discarded.
  MaskToGrey(&pixel, 1);
  EXPECT_EQ(Argb(255, 77, 77, 77), pixel);
}

TEST(MergeOperations, CheckerboardSquaresAndPhase) {
  std::vector<TPackedColor> row(16);
  // The arguments after the buffer are first column, small squares, pixel count and row. The
  // background colours carry alpha 0.
  FillBackground(row.data(), 0, false, 16, 0);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(x < 8 ? 0x00FFFFFFu : 0x00C0C0C0u, row[x]) << x;
  FillBackground(row.data(), 0, false, 16, 8);
  EXPECT_EQ(0x00C0C0C0u, row[0]) << "the next band of rows starts grey";
  // Only eight pixels are written here, starting at column 4, so index 4 is column 8, where the
  // next small square begins.
  FillBackground(row.data(), 4, true, 8, 8);
  EXPECT_EQ(0x00FFFFFFu, row[0]) << "small squares: rows 8 and 9 shift by 4, column 4 turns white";
  EXPECT_EQ(0x00C0C0C0u, row[4]);
}

TEST(MergeOperationsFloat, CompositeOverNothingAndOfNothing) {
  TFloatColor top{0.5f, 0.25f, 1, 0};
  const TFloatColor below{0, 0, 0, 0};
  // The union of two zero alphas is 0, so dividing by it unguarded would give NaN instead of a
  // weight.
  Composite(&below, &top, 1);
  EXPECT_FLOAT_EQ(0, top.Alpha);
  EXPECT_FLOAT_EQ(0, top.Red) << "without any alpha the weight is 0, so below's colour stays";
}

TEST(MergeOperationsFloat, HslModesOnGreysDoNotDivideByZero) {
  const TFloatColor greys[3] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}};
  for (int mode = 10; mode <= 16; ++mode)
    for (const TFloatColor& below : greys)
      for (const TFloatColor& top : greys) {
        TFloatColor result = top;
        ApplyMode(&below, &result, mode, 1);
        // A NaN fails this as well, because it compares unequal even to itself. Unlike the 8-bit
        // test, modes 14 and 15 are included here.
        EXPECT_TRUE(result.Red == result.Green && result.Green == result.Blue) << "mode " << mode;
        EXPECT_TRUE(result.Red >= 0 && result.Red <= 1) << "mode " << mode;
      }
}

}  // namespace
}  // namespace zv
