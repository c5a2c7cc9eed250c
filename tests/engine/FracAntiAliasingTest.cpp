/*
 * Checks the anti-aliasing pass by counting the samples it asks of the test formula and by
 * comparing the averaged pixels. A test fills the corner samples of a float image, directly or
 * with a plain strip, then turns the pass on through a strip's settings and runs it. Each result
 * pixel is a cell between four corners, so a W x H image yields (W - 1) x (H - 1) results. The
 * formula's hook gives access to single samples, to check their positions or to stop the strip at
 * a chosen one.
 */
#include "engine/FracAntiAliasing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ComputeTestSupport.h"

namespace zv {
namespace {

using test::SameColor;
using test::TComputeFixture;

// Corner samples that all differ, and a threshold of 0, so that every square is subdivided.
void FillDistinctCorners(TLayerImage& image) {
  // Steps of 1/8 are exact in a float, so neighbouring corners differ by a clear 0.125 in red or
  // green.
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x)
      image.SetColor(x, y, {static_cast<float>(x) / 8, static_cast<float>(y) / 8, 0.5f, 1});
}

// Settings belong to the strip, so this comes after the strip is made and before it runs. The
// tests use a threshold of 0 to subdivide wherever corners differ and a large one to accept them
// all as close.
void SetPass(TCompute& strip, int32_t depth, bool byThree, double threshold) {
  TAntiAliasingSettings& settings = strip.Settings();
  settings.PassOn = true;
  settings.Depth = depth;
  settings.SubdivideByThree = byThree;
  settings.Threshold = threshold;
}

struct TSampleCase {
  const char* Name;
  int32_t Depth;
  bool ByThree;
  int32_t Width, Height;  // corner samples: one more than the result pixels each way
  // With S steps a cell, 2 or 3 to the power of the depth, this is ((Width - 1) * S + 1) *
  // ((Height - 1) * S + 1) less the Width * Height corners. Depth 1 by 2 on one cell gives 3 * 3 -
  // 4 = 5.
  int32_t Samples;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the raw bytes
// of the struct.
void PrintTo(const TSampleCase& c, std::ostream* os) { *os << c.Name; }

class FracAntiAliasingSamples : public testing::TestWithParam<TSampleCase> {};

// A cell calculates every grid point that the image does not hold, once: its top edge comes from
// the cell above and its left column from the cell to its left.
TEST_P(FracAntiAliasingSamples, EachGridPointIsCalculatedOnce) {
  const TSampleCase& c = GetParam();
  TComputeFixture f(c.Width, c.Height, ifFloat);
  f.Statistics.SetCountingOff(true);  // as the layer does while the pass runs
  f.Formula.DirectColor = true;
  FillDistinctCorners(f.Image);
  auto strip = f.Strip(dmLinear, f.Whole());
  SetPass(*strip, c.Depth, c.ByThree, 0);
  strip->Run();
  EXPECT_FALSE(strip->IsInterrupted());
  EXPECT_EQ(f.Formula.Total, c.Samples);
  // Progress counts result pixels, not samples: 5 x 4 corners give 12, whatever the depth.
  EXPECT_EQ(f.Statistics.GetPixelsDone(), (c.Width - 1) * (c.Height - 1));
}

// Depths outside 1 to 4 are expected to act as the nearest bound. The two-cell cases show the
// sharing: the second cell adds 4 samples instead of 5, because the middle of the common edge is
// already there.
INSTANTIATE_TEST_SUITE_P(
    Cells, FracAntiAliasingSamples,
    testing::Values(TSampleCase{"Depth1By2", 1, false, 2, 2, 5}, TSampleCase{"Depth1By3", 1, true, 2, 2, 12},
                    TSampleCase{"Depth2By2", 2, false, 2, 2, 21}, TSampleCase{"Depth2By3", 2, true, 2, 2, 96},
                    TSampleCase{"Depth0CountsAs1", 0, false, 2, 2, 5},
                    TSampleCase{"Depth0CountsAs1By3", 0, true, 2, 2, 12},
                    TSampleCase{"Depth9CountsAs4", 9, false, 2, 2, 17 * 17 - 4},
                    TSampleCase{"Depth9CountsAs4By3", 9, true, 2, 2, 82 * 82 - 4},
                    TSampleCase{"TwoCellsSideBySide", 1, false, 3, 2, 5 + 4},
                    TSampleCase{"TwoCellsAboveEachOther", 1, false, 2, 3, 5 + 4},
                    TSampleCase{"TwelveCellsDepth2By3", 2, true, 5, 4, 37 * 28 - 20}),
    [](const testing::TestParamInfo<TSampleCase>& info) { return std::string(info.param.Name); });

// Samples lie on the grid of subsamples: pixel position x / S plus the image offset, with the
// pixel its floor.
TEST(FracAntiAliasing, SamplesLieOnTheSubsampleGrid) {
  TComputeFixture f(3, 2, ifFloat);
  f.Formula.DirectColor = true;
  FillDistinctCorners(f.Image);
  // Offsets that are not zero, and differ, reveal a sample that leaves them out or swaps them.
  f.Mapping.SetOffsets(5, 7);
  std::set<std::pair<int32_t, int32_t>> seen;
  f.Formula.OnPixel = [&](int32_t, TRunTimeContext& context) {
    long double position[2];
    test::TTestMandelbrot::ReadScreenPixel(context, position);
    // Undoes the offset and scales by the 3 steps of a cell, so a sample at 5 1/3 becomes 1;
    // anything off the grid gives a fraction.
    const long double sx = (position[0] - 5) * 3, sy = (position[1] - 7) * 3;
    EXPECT_NEAR(static_cast<double>(sx), std::round(static_cast<double>(sx)), 1e-9);
    EXPECT_NEAR(static_cast<double>(sy), std::round(static_cast<double>(sy)), 1e-9);
    EXPECT_EQ(context.Common.PixelX, static_cast<int32_t>(std::floor(position[0])));
    EXPECT_EQ(context.Common.PixelY, static_cast<int32_t>(std::floor(position[1])));
    // Rounding gives whole grid coordinates as the key, so floating-point noise cannot hide a
    // point that comes twice.
    EXPECT_TRUE(seen.insert({static_cast<int32_t>(std::lround(static_cast<double>(sx))),
                             static_cast<int32_t>(std::lround(static_cast<double>(sy)))})
                    .second)
        << "sampled twice";
  };
  auto strip = f.Strip(dmLinear, f.Whole());
  SetPass(*strip, 1, true, 0);
  strip->Run();
  // Two cells by one at 3 steps span 7 x 4 grid points, of which 6 are corners: 22 samples.
  EXPECT_EQ(seen.size(), 7u * 4u - 6u);
  EXPECT_EQ(seen.count({0, 0}), 0u) << "corners come from the image";
}

TEST(FracAntiAliasing, CloseCornersTakeNoExtraSamples) {
  TComputeFixture f(9, 7, ifFloat);
  f.Formula.DirectColor = true;
  // These values are exact in binary and the alpha is 1, so averaging four equal corners can
  // return them bit for bit, as the comparison below demands.
  const TFloatColor flat{0.25f, 0.5f, 0.75f, 1};
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) f.Image.SetColor(x, y, flat);
  auto strip = f.Strip(dmGuessing, f.Whole());
  SetPass(*strip, 2, true, 0.1);
  strip->Run();
  EXPECT_EQ(f.Formula.Total, 0);
  for (const TFloatColor& pixel : f.AAPixels()) EXPECT_TRUE(SameColor(pixel, flat));
}

TEST(FracAntiAliasing, WeightsFallFromTheCentre) {
  EXPECT_DOUBLE_EQ(AntiAliasingWeight(0), 0.918);
  EXPECT_NEAR(AntiAliasingWeight(1), 0, 1e-12);
  // In a cell of side 1, 0.5 is the distance from the centre to the middle of an edge and the root
  // of 0.5 that to a corner.
  EXPECT_GT(AntiAliasingWeight(0.5), AntiAliasingWeight(std::sqrt(0.5)));
}

// Transparent samples add no colour to a layer that is not opaque; an opaque layer averages
// straight.
TEST(FracAntiAliasing, AveragesAreWeightedByAlphaUnlessTheLayerIsOpaque) {
  for (const bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque" : "transparent");
    TComputeFixture f(2, 2, ifFloat);
    f.Image.SetColor(0, 0, {1, 0, 0, 1});
    f.Image.SetColor(1, 0, {0, 1, 0, 0});
    f.Image.SetColor(0, 1, {1, 0, 0, 1});
    f.Image.SetColor(1, 1, {0, 1, 0, 0});
    auto strip = f.Strip(dmLinear, f.Whole());
    strip->SetOpaque(opaque);
    SetPass(*strip, 1, false, 100);  // corners count as close: their plain average
    strip->Run();
    // Two red samples have alpha 1 and two green ones alpha 0. Weighted by alpha, red is 2 / 2 = 1
    // and green 0; averaged straight, both are 2 / 4 = 0.5. Alpha is 0.5 either way.
    const TFloatColor pixel = f.Image.GetAAPixel(0, 0);
    EXPECT_FLOAT_EQ(pixel.Red, opaque ? 0.5f : 1.0f);
    EXPECT_FLOAT_EQ(pixel.Green, opaque ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(pixel.Alpha, 0.5f);
  }
}

// The corner grid of a view, calculated as the render engine does before the pass, which then
// counts no iterations.
void CalculateCorners(TComputeFixture& f) {
  f.Formula.DirectColor = true;
  f.Inside.AdoptEntryDefaults(true);
  f.Outside.AdoptEntryDefaults(true);
  f.Strip(dmLinear, f.Whole())->Run();
  // Forgets the corner calls, so that call 1 is the first sample of the pass.
  f.Formula.ResetCounts();
  f.Statistics.SetCountingOff(true);
}

// One uninterrupted run supplies the expected pixels and the number of samples; each later round
// stops a fresh fixture at another sample and lets it resume.
TEST(FracAntiAliasing, AnInterruptedPassResumesAtItsCellAndFinishesTheSameResult) {
  const int32_t width = 21, height = 15;
  std::vector<TFloatColor> expected;
  int32_t total = 0;
  {
    TComputeFixture f(width, height, ifFloat);
    CalculateCorners(f);
    auto strip = f.Strip(dmMultiPass, f.Whole());
    SetPass(*strip, 1, false, 0.05);
    strip->Run();
    expected = f.AAPixels();
    total = f.Formula.Total;
    ASSERT_GT(total, 0);
  }
  // Tries each of the first 30 samples, then every 23rd (53, 76 and so on), which limits the
  // running time.
  for (int32_t stopAt = 1; stopAt <= total; stopAt += stopAt < 30 ? 1 : 23) {
    SCOPED_TRACE("stop at sample " + std::to_string(stopAt));
    TComputeFixture f(width, height, ifFloat);
    CalculateCorners(f);
    auto strip = f.Strip(dmMultiPass, f.Whole());
    SetPass(*strip, 1, false, 0.05);
    f.Formula.OnPixel = [&](int32_t call, TRunTimeContext&) {
      // Total keeps counting through the resumed runs, so this matches once and the strip is not
      // stopped again.
      if (call == stopAt) strip->Stop();
    };
    strip->Run();
    ASSERT_TRUE(strip->IsInterrupted());
    // Read before RunToEnd, which moves the strip on from this cell.
    const int32_t cx = strip->ResumeColumn(), cy = strip->ResumeRow();
    std::pair<int32_t, int32_t> stoppedAt;
    {
      std::lock_guard<std::mutex> lock(f.Formula.Lock);
      stoppedAt = f.Formula.Order.back();
    }
    // A sample of a cell lies on or inside its corners.
    auto inCell = [&](std::pair<int32_t, int32_t> p) {
      // Both upper bounds are inclusive because the log holds whole pixels: a sample on the right
      // edge of cell 4 is logged in column 5.
      return p.first >= cx && p.first <= cx + 1 && p.second >= cy && p.second <= cy + 1;
    };
    EXPECT_TRUE(inCell(stoppedAt)) << "resume cell " << cx << "," << cy;
    // Total and Order were reset together, so this count is also the index in Order of the first
    // sample after the resume.
    const int32_t samplesBefore = f.Formula.Total;
    TComputeFixture::RunToEnd(*strip);
    {
      std::lock_guard<std::mutex> lock(f.Formula.Lock);
      ASSERT_GT(f.Formula.Order.size(), static_cast<size_t>(samplesBefore));
      EXPECT_TRUE(inCell(f.Formula.Order[static_cast<size_t>(samplesBefore)]));
    }
    const std::vector<TFloatColor> result = f.AAPixels();
    ASSERT_EQ(result.size(), expected.size());
    for (size_t i = 0; i < result.size(); ++i) ASSERT_TRUE(SameColor(result[i], expected[i])) << "pixel " << i;
  }
}

TEST(FracAntiAliasing, AStripCoversOnlyItsOwnCells) {
  TComputeFixture f(12, 9, ifFloat);
  CalculateCorners(f);
  // Columns 4 to 7 over the full height of the corners. The ninth row of corners closes the last
  // cells but starts none, so the strip has 4 * 8 = 32 pixels, not 36.
  auto strip = f.Strip(dmLinear, {4, 0, 8, 9});
  SetPass(*strip, 1, true, 0);
  strip->Run();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      // Results outside the strip must still equal a default colour, which shows that the pass did
      // not write there.
      if (x < 4 || x >= 8) {
        EXPECT_TRUE(SameColor(f.Image.GetAAPixel(x, y), TFloatColor{})) << x << "," << y;
      }
    }
  EXPECT_EQ(strip->Statistics().GetPixels(), 4 * 8);
}

}  // namespace
}  // namespace zv
