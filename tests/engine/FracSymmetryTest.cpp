/*
 * Checks that an image calculated from only some of its points and completed by mirroring equals
 * the image calculated whole. Reduce turns the whole rectangle into one or two areas to calculate,
 * the layer runs them on its threads, and Mirror then fills in the rest and reports the regions it
 * wrote. The formula records which pixels it was asked for, so the tests can also measure how much
 * work was spared. The later tests pin down the exact rectangles and the views for which a
 * symmetry is dropped.
 */
#include "engine/FracSymmetry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/FracFormula.h"
#include "tests/engine/CalculateTestSupport.h"

namespace zv::test {
namespace {

// A Julia set of a real parameter: its images are symmetric about both axes and the origin, and
// its orbits of mirrored points are exact mirrors in floating point.
class TTestJulia : public TComputeFormula {
public:
  TFloatConfiguration& FloatConfiguration() override { return Configuration; }
  void PrepareCompute(TRunTimeContext& context) override {
    context.Common.MaxIter = 80;
    context.Common.PeriodicityMode = pmOff;
  }
  void RunGlobal(TRunTimeContext&) override {}
  void FreeComputeData(TRunTimeContext&) override {}
  // Negating both parts of z leaves the next z unchanged, and negating one part only flips the
  // sign of the next zi, so mirrored points escape at the same n. The point (2, 0) passes the
  // first test with 4 <= 4, moves to 3.25 and ends with n = 1, Index 0.01.
  void RunPixel(TRunTimeContext& context) override {
    {
      std::lock_guard guard(Lock);
      // Several threads arrive here at once, hence the lock; the set counts a pixel once even if a
      // split strip calculates it again.
      Points.insert({context.Common.PixelX, context.Common.PixelY});
    }
    long double location[2];
    TTestMandelbrot::ReadLocation(context, location);
    double zr = static_cast<double>(location[0]), zi = static_cast<double>(location[1]);
    int32_t n = 0;
    while (n < context.Common.MaxIter && zr * zr + zi * zi <= 4) {
      const double t = zr * zr - zi * zi - 0.75;
      zi = 2 * zr * zi;
      zr = t;
      ++n;
    }
    context.Common.NumIter = n;
    context.Vars.Double.Index = n * 0.01;
  }

  TFloatConfiguration Configuration;
  std::mutex Lock;
  std::set<std::pair<int32_t, int32_t>> Points;  // calculated at least once
};

// 64 x 48 pixels at magnification 1: a pixel is 1/16 wide, so centres at whole pixels keep
// every location exact.
struct TView {
  const char* Name;
  uint8_t Kind;
  const char* CenterReal;
  const char* CenterImag;
  double Stretch;
  double Skew;
  int32_t Width;
  int32_t Height;
  double CalculatedShare;  // of all pixels, about
};

std::string ViewName(const testing::TestParamInfo<TView>& info) { return info.param.Name; }

void SetView(TComputeFixture& fixture, const TView& view) {
  fixture.Mapping.Center().SetTexts(view.CenterReal, view.CenterImag);
  fixture.Mapping.Stretch().SetValue(view.Stretch);
  fixture.Mapping.Skew().SetValue(view.Skew);
  fixture.Mapping.SetImageSize(view.Width, view.Height);
  fixture.Image.SetSize(view.Width, view.Height);
  fixture.Statistics.Reset(view.Width * view.Height, 80);
}

// The whole image through the scheduler, with the symmetry of the view.
std::vector<uint8_t> Calculate(const TView& view, uint8_t kind, int32_t& points) {
  TThreadCount threads(3);
  TComputeFixture fixture(view.Width, view.Height);
  SetView(fixture, view);
  TTestJulia formula;
  TCalculatingLayer layer(fixture, &formula);
  TFractalSymmetry symmetry(fixture.Image, fixture.Mapping);
  // LayerSymmetryKind may turn the kind into syNone, which is how the skewed views come to be
  // calculated whole.
  symmetry.SetKind(LayerSymmetryKind(kind, fixture.Mapping, view.Width, view.Height, false));
  TRect a, b, region1, region2;
  symmetry.Reduce(fixture.Whole(), a, b);
  layer.Start(a, b);
  layer.WaitFinished();
  // Mirror needs finished source pixels, so it must come after WaitFinished.
  symmetry.Mirror(fixture.Whole(), region1, region2);
  points = static_cast<int32_t>(formula.Points.size());
  return fixture.Pixels();
}

class Symmetry : public testing::TestWithParam<TView> {};

TEST_P(Symmetry, GivesTheImageOfSymmetryOffFromPartOfThePoints) {
  const TView view = GetParam();
  int32_t allPoints = 0, symmetricPoints = 0;
  const std::vector<uint8_t> expected = Calculate(view, syNone, allPoints);
  const std::vector<uint8_t> image = Calculate(view, view.Kind, symmetricPoints);
  EXPECT_EQ(allPoints, view.Width * view.Height);
  EXPECT_EQ(image, expected);
  // The tolerance absorbs the axis row or column, which has to be calculated too: a centred X axis
  // takes 25 of 48 rows, 0.52 instead of 0.5.
  EXPECT_NEAR(static_cast<double>(symmetricPoints) / allPoints, view.CalculatedShare, 0.05);
}

// The shares follow from the larger side of the axis. For XAxisAbove the axis lies 2 pixels above
// the middle, on row 22, leaving rows 22 to 47, which is 26. YAxisStretched has pixels 1/32 wide,
// so its axis is column 24 and 40 columns remain. OriginOffCentre turns about column 28, row 26:
// 27 full rows, plus columns 57 to 63 in the 21 rows below, whose partners fall outside the image.
INSTANTIATE_TEST_SUITE_P(
    Views, Symmetry,
    testing::Values(TView{"XAxisCentred", syXAxis, "0", "0", 1, 0, 64, 48, 0.5},
                    TView{"XAxisAbove", syXAxis, "0", "-0.125", 1, 0, 64, 48, 26.0 / 48},
                    TView{"XAxisBelow", syXAxis, "0.3", "0.5", 1, 0, 64, 48, 33.0 / 48},
                    TView{"YAxisCentred", syYAxis, "0", "0", 1, 0, 64, 48, 0.5},
                    TView{"YAxisStretched", syYAxis, "0.25", "0", 2, 0, 64, 48, 40.0 / 64},
                    TView{"XYAxis", syXYAxis, "0", "0", 1, 0, 64, 48, 0.25},
                    TView{"XYAxisOffCentre", syXYAxis, "-0.125", "0.25", 1, 0, 64, 48, (35.0 * 29) / (64 * 48)},
                    TView{"Origin", syOrigin, "0", "0", 1, 0, 64, 48, 0.5},
                    TView{"OriginOffCentre", syOrigin, "0.25", "0.125", 1, 0, 64, 48, (27.0 * 64 + 7 * 21) / (64 * 48)},
                    TView{"OddWidthOrigin", syOrigin, "0", "0", 1, 0, 63, 48, 0.5},
                    // Symmetry must not apply to a skewed view: it is calculated whole.
                    TView{"XAxisSkewed", syXAxis, "0", "0", 1, 10, 64, 48, 1.0},
                    TView{"YAxisSkewed", syYAxis, "0", "0", 1, 10, 64, 48, 1.0},
                    // The axis outside the image: nothing to mirror.
                    TView{"XAxisOutside", syXAxis, "0", "3", 1, 0, 64, 48, 1.0}),
    ViewName);

// Row y pairs with row 600 - y, so rows 301 to 599 come from 299 to 1, while row 0 has no partner.
// Right and Bottom are exclusive.
TEST(Symmetry, KeepsTheUpperPartWithTheAxisRowOnTheMiddleRow) {
  TComputeFixture fixture(8, 600);
  TFractalSymmetry symmetry(fixture.Image, fixture.Mapping);
  symmetry.SetKind(syXAxis);
  EXPECT_EQ(symmetry.AxisRow(), 300);
  TRect a, b;
  symmetry.Reduce(fixture.Whole(), a, b);
  EXPECT_EQ(a, (TRect{0, 0, 8, 301}));
  EXPECT_EQ(b, TRect{});
  TRect region1, region2;
  symmetry.Mirror(fixture.Whole(), region1, region2);
  EXPECT_EQ(region1, (TRect{0, 301, 8, 600}));
  EXPECT_EQ(region2, TRect{});
}

// The turn takes column x to 64 - x, so column 0 would need column 64, which does not exist; below
// the axis row it is calculated as area b.
TEST(Symmetry, HalfTurnAboutTheCentreOfAnEvenWidthNeedsOneColumnMore) {
  TComputeFixture fixture(64, 48);
  TFractalSymmetry symmetry(fixture.Image, fixture.Mapping);
  symmetry.SetKind(syOrigin);
  TRect a, b;
  symmetry.Reduce(fixture.Whole(), a, b);
  EXPECT_EQ(a, (TRect{0, 0, 64, 25}));
  EXPECT_EQ(b, (TRect{0, 25, 1, 48}));
}

// The real axis lies 48 pixels below the middle, outside the image, but the imaginary axis is
// still column 32, so columns 33 to 63 are mirrored.
TEST(Symmetry, XYAxisWithOnlyTheImaginaryAxisCalculatesAllAndMirrorsColumns) {
  TComputeFixture fixture(64, 48);
  fixture.Mapping.Center().SetTexts("0", "3");
  TFractalSymmetry symmetry(fixture.Image, fixture.Mapping);
  symmetry.SetKind(syXYAxis);
  TRect a, b, region1, region2;
  symmetry.Reduce(fixture.Whole(), a, b);
  EXPECT_EQ(a, fixture.Whole());
  symmetry.Mirror(fixture.Whole(), region1, region2);
  EXPECT_EQ(region1, TRect{});
  EXPECT_EQ(region2, (TRect{33, 0, 64, 48}));
}

TEST(Symmetry, AppliesOnlyToViewsThatKeepIt) {
  TComputeFixture fixture(64, 48);
  TMapping& mapping = fixture.Mapping;
  EXPECT_EQ(LayerSymmetryKind(syXYAxis, mapping, 64, 48, false), syXYAxis);
  EXPECT_EQ(LayerSymmetryKind(syPi, mapping, 64, 48, false), syNone);
  EXPECT_EQ(LayerSymmetryKind(syXAxisNoParm, mapping, 64, 48, false), syNone);
  EXPECT_EQ(LayerSymmetryKind(syXAxis, mapping, 64, 48, true), syNone);
  // A width other than the fixture's 64 drops the symmetry.
  EXPECT_EQ(LayerSymmetryKind(syXAxis, mapping, 65, 48, false), syNone);
  mapping.Angle().SetValue(0.0009);
  EXPECT_EQ(LayerSymmetryKind(syXAxis, mapping, 64, 48, false), syXAxis);
  mapping.Angle().SetValue(0.002);
  EXPECT_EQ(LayerSymmetryKind(syXAxis, mapping, 64, 48, false), syNone);
  // Back to 0 first, or the angle alone would already give syNone and the skew would go untested.
  mapping.Angle().SetValue(0);
  mapping.Skew().SetValue(-0.002);
  EXPECT_EQ(LayerSymmetryKind(syXAxis, mapping, 64, 48, false), syNone);
}

}  // namespace
}  // namespace zv::test
