/*
 * Checks the calculations behind gradient editing: the gamma scale, colour adjustment, and the
 * ranges, keys and spacing used to randomize points. Pure functions are tested against worked
 * numbers. The fixture tests instead take a text snapshot of a real gradient, save its point
 * selection, open an edit with BeginEdit, apply adjustments and close it with EndEdit. They then
 * compare a new snapshot or the undo history with the earlier state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/FracGradient.h"
#include "framework/GenSetup.h"
#include "ui/gradient/core/ColorAdjust.h"
#include "ui/gradient/core/Randomizer.h"

namespace zv {
namespace {

TEST(GammaTest, PositionsAndValuesAreInverse) {
  EXPECT_NEAR(GammaValue(0), 0.1, 1e-6);
  EXPECT_NEAR(GammaValue(50), 1.0, 1e-6);
  EXPECT_NEAR(GammaValue(100), 10.0, 1e-5);
  for (int p = GammaPositionMin; p <= GammaPositionMax; ++p) {
    EXPECT_EQ(GammaPosition(GammaValue(p)), p) << p;
    // The value as the input shows it, with two decimals, also lands on its position.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", GammaValue(p));
    // Two decimals may be off by 0.005, which is 5% of 0.1 but only 1% of 0.5, so the round trip
    // is asked only of the larger values.
    if (GammaValue(p) >= 0.5) {
      EXPECT_EQ(GammaPosition(std::atof(text)), p) << text;
    }
  }
  // Typed values beyond the slider stay on it.
  EXPECT_EQ(GammaPosition(1e6), GammaPositionMax);
  EXPECT_EQ(GammaPosition(1e-6), GammaPositionMin);
  // atof returns 0 for text it cannot read, so zero needs a defined position just as NaN does.
  EXPECT_EQ(GammaPosition(0), GammaPositionMin);
  EXPECT_EQ(GammaPosition(std::nan("")), GammaPositionMin);
}

// Preserving luminosity subtracts the mean of the three shifts from each, then clamps to
// -100..100. For 100, 100, -100 the mean is 100 / 3 = 33, giving 67, 67 and -133, which is clamped
// to -100. The division must truncate toward zero: a mean of -34 would turn -67 into -66.
TEST(ColorAdjustTest, BalanceWithLuminosityPreserved) {
  const struct {
    int R, G, B;
    bool Preserve;
    int WantR, WantG, WantB;
  } cases[] = {
      {60, 0, 0, true, 40, -20, -20},
      {60, 0, 0, false, 60, 0, 0},
      {100, 100, -100, true, 67, 67, -100},    // mean 33
      {-100, -100, 100, true, -67, -67, 100},  // mean -33 (toward zero)
      {100, -100, -100, true, 100, -67, -67},  // 100 - (-33) clamped
  };
  for (const auto& c : cases) {
    TColorAdjustSettings s;
    s.Red = c.R, s.Green = c.G, s.Blue = c.B, s.PreserveLuminosity = c.Preserve;
    int r, g, b;
    EffectiveBalance(s, r, g, b);
    EXPECT_EQ(r, c.WantR) << c.R << " " << c.G << " " << c.B;
    EXPECT_EQ(g, c.WantG);
    EXPECT_EQ(b, c.WantB);
  }
}

// Equality is exact over all 32 bits, so a neutral pass may neither lose a step to rounding nor
// alter the top byte.
TEST(ColorAdjustTest, NeutralSettingsKeepEveryColour) {
  const TColorAdjustSettings neutral;
  for (TPackedColor color : {0x00000000u, 0x12345678u, 0xFFFFFFFFu, 0x7F80FF01u})
    EXPECT_EQ(AdjustColor(color, neutral), color);
}

class GradientFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // Must precede the constructor call below, so that the new gradient sees no configured default
    // file.
    ConfigManager().Gradient->DefaultFile.clear();
    gradient = std::make_unique<TGradient>();
  }
  // The active and selected flags are written too, so comparing two texts also catches a changed
  // selection.
  std::string Text() {
    TParWriter writer;
    gradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected);
    writer.Finish();
    return writer.ToString();
  }
  std::unique_ptr<TGradient> gradient;
};

TEST_F(GradientFixture, AdjustmentStartsFromTheSavedStateAndSparesOpacities) {
  gradient->OpacityNodes().OpacityNodes(0)->SetOpacity(77);
  const std::string before = Text();
  const TPackedColor before1 = gradient->ColorNodes().ColorNodes(1)->GetColor();
  const TPointSelection selection = SavePointSelection(*gradient);
  gradient->BeginEdit();
  TColorAdjustSettings dark;
  dark.Brightness = -50;
  ApplyColorAdjustment(*gradient, dark, false, selection);
  ApplyColorAdjustment(*gradient, dark, false, selection);  // not compounded
  EXPECT_EQ(gradient->ColorNodes().ColorNodes(1)->GetColor(), AdjustColor(before1, dark));
  // Selection only: node 0 alone is selected by default.
  ApplyColorAdjustment(*gradient, dark, true, selection);
  // Node 1 was dark after the calls above. Its old colour returns because each call works from the
  // saved state, and an unselected point gets no adjustment.
  EXPECT_EQ(gradient->ColorNodes().ColorNodes(1)->GetColor(), before1);
  // Opacity points are never touched.
  const std::string text = Text();
  // Compares everything from the opacity section to the end of the text, leaving out the colours,
  // which may differ.
  EXPECT_EQ(text.substr(text.find("opacity:")), before.substr(before.find("opacity:")));
  gradient->EndEdit(geCancel, {});
}

TEST_F(GradientFixture, SelectionOnlyWithoutSelectionChangesNothing) {
  gradient->ColorNodes().SelectNone();
  const std::string before = Text();
  const TPointSelection selection = SavePointSelection(*gradient);
  gradient->BeginEdit();
  TColorAdjustSettings s;
  s.Hue = 90;
  s.Contrast = 40;
  ApplyColorAdjustment(*gradient, s, true, selection);
  EXPECT_EQ(Text(), before);
  gradient->EndEdit(geCancel, {});
  // Runs after the cancelled edit has ended; the saved selection was taken after SelectNone, so it
  // restores an empty one.
  RestorePointSelection(*gradient, selection);
  EXPECT_EQ(Text(), before) << "Cancel keeps the selection too";
}

TEST_F(GradientFixture, ApplyThenOkIsOneUndoStep) {
  const std::string before = Text();
  const int32_t items = gradient->History().Count();
  const TPointSelection selection = SavePointSelection(*gradient);
  gradient->BeginEdit();
  TColorAdjustSettings red;
  red.Red = 80;
  for (int i = 0; i < 5; ++i) ApplyColorAdjustment(*gradient, red, false, selection);
  gradient->EndEdit(geApply, "Adjust colors");
  // Five applications inside one edit add a single history item. The assertion also guards the
  // next line, where the old count is the index of the new item.
  ASSERT_EQ(gradient->History().Count(), items + 1);
  EXPECT_EQ(gradient->History().Items(items).Caption, "Adjust colors");
  gradient->History().Undo();
  EXPECT_EQ(Text(), before);
}

// Moving one limit past the other drags the other along: {4, 10} with maximum 2 becomes {2, 2}. A
// move within the range leaves the other limit alone.
TEST(RandomRangeTest, MinimumNeverAboveMaximum) {
  TRandomRange range{4, 10};
  range.SetMax(2);
  EXPECT_EQ(range, (TRandomRange{2, 2}));
  range.SetMin(9);
  EXPECT_EQ(range, (TRandomRange{9, 9}));
  range.SetMax(20);
  range.SetMin(12);
  EXPECT_EQ(range, (TRandomRange{12, 20}));
}

TEST(RandomizeSettingsTest, KeysAndLimits) {
  TRandomizeSettings s;
  EXPECT_TRUE(SetRandomizeSetting(s, "MaxCount", 3));
  EXPECT_EQ(s.Count, (TRandomRange{3, 3}));
  EXPECT_TRUE(SetRandomizeSetting(s, "MinHue", 359));
  EXPECT_EQ(s.HueRange, (TRandomRange{359, 359}));
  // 359 is the highest hue accepted; out-of-range values and unknown keys are reported by
  // returning false.
  EXPECT_FALSE(SetRandomizeSetting(s, "MaxHue", 360));
  EXPECT_FALSE(SetRandomizeSetting(s, "MinCount", 0));
  EXPECT_FALSE(SetRandomizeSetting(s, "Opacity", 2));
  EXPECT_FALSE(SetRandomizeSetting(s, "Nothing", 1));
  EXPECT_TRUE(SetRandomizeSetting(s, "SpaceRandomly", 0));
  EXPECT_FALSE(s.SpaceRandomly);
}

TEST_F(GradientFixture, FullRebuildNeedsEveryComponentOfTheActiveLists) {
  TRandomizeSettings s;
  EXPECT_TRUE(IsFullRebuild(s, *gradient));
  s.Hue = false;
  EXPECT_FALSE(IsFullRebuild(s, *gradient));
  // Switching the active list changes which components count: Hue is still off here, yet only
  // Opacity matters now.
  gradient->OpacityNodes().SetActive(true);  // the colour list goes inactive
  EXPECT_TRUE(IsFullRebuild(s, *gradient)) << "hue is ignored for the opacity list";
  s.Opacity = false;
  EXPECT_FALSE(IsFullRebuild(s, *gradient));
}

TEST_F(GradientFixture, EvenSpacing) {
  TRandomizeSettings s;
  s.SpaceRandomly = false;
  int32_t p[3];
  SpacePositions(s, 3, p);
  EXPECT_EQ(p[0], 0);
  // With random spacing off, the points start at 0 and stand a constant 133 apart in whole
  // numbers.
  EXPECT_EQ(p[1], 133);
  EXPECT_EQ(p[2], 266);
}

}  // namespace
}  // namespace zv
