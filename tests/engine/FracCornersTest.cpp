/*
 * Exercises the three corners that describe a moved, zoomed, turned or skewed image, and the
 * mapping that finds the image pixel behind a view pixel. The first half applies transformations
 * one after another, then reads them back with Decompose or undoes them with Invert. The second
 * half builds a TViewMapping from corners or from a plain size and asks MapRun for one row at a
 * time. The resulting run covers positions from First up to but not including Last, and ColumnAt
 * and RowAt give the image pixel for such a position.
 */
#include "engine/FracCorners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

namespace zv {
namespace {

constexpr double Pi = std::numbers::pi;

// Three corners fix a parallelogram, so the fourth needs no check of its own.
void ExpectCornersNear(const TAnimatedCorners& expected, const TAnimatedCorners& actual) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(expected.GetCorner(i).X, actual.GetCorner(i).X, 1e-9) << "corner " << i;
    EXPECT_NEAR(expected.GetCorner(i).Y, actual.GetCorner(i).Y, 1e-9) << "corner " << i;
  }
}

// The corners of parts, built in the order the parts are taken apart.
TAnimatedCorners Compose(double aspect, const TCornerParts& parts) {
  // Skew, stretch and rotation do not commute: in another order the same numbers would give other
  // corners, and Decompose would not return them.
  TAnimatedCorners corners(aspect);
  corners.Scale(parts.Scale);
  corners.Skew(parts.Skew);
  corners.Stretch(parts.Stretch);
  corners.Rotate(parts.Rotation);
  corners.Translate(parts.CentreX, parts.CentreY);
  return corners;
}

struct TCounter {
  int Changes = 0;
  void Changed(TObject*) { ++Changes; }
};

TEST(AnimatedCorners, TheUntransformedViewIsTheIdentity) {
  TAnimatedCorners corners(1.5);
  EXPECT_TRUE(corners.IsIdentity());
  EXPECT_DOUBLE_EQ(-0.75, corners.GetCorner(0).X);
  EXPECT_DOUBLE_EQ(0.5, corners.GetCorner(2).Y);
  corners.Translate(0.0009, -0.0009);
  EXPECT_TRUE(corners.IsIdentity()) << "within 0.001";
  // The moves add up: 0.0009 + 0.0002 = 0.0011 is just past the tolerance.
  corners.Translate(0.0002, 0);
  EXPECT_FALSE(corners.IsIdentity());
  corners.Reset();
  EXPECT_TRUE(corners.IsIdentity());
}

TEST(AnimatedCorners, EveryChangeFiresOnChange) {
  TAnimatedCorners corners(1);
  TCounter counter;
  corners.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  corners.Scale(2);
  corners.Translate(1, 1);
  corners.Rotate(1);
  corners.Skew(0.1);
  corners.Stretch(2);
  corners.SetCorner(0, {0, 0});
  corners.Reset();
  // The temporary has no handler, yet the target's own must still fire here to bring the count to
  // eight.
  corners.Assign(TAnimatedCorners(2));
  EXPECT_EQ(8, counter.Changes);
}

struct TPartsCase {
  std::string Name;
  double Aspect;
  TCornerParts Parts;
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TPartsCase& c, std::ostream* out) { *out << c.Name; }

class CornerParts : public ::testing::TestWithParam<TPartsCase> {};

TEST_P(CornerParts, DecomposeGivesThePartsBack) {
  const TPartsCase& c = GetParam();
  const TCornerParts parts = Compose(c.Aspect, c.Parts).Decompose();
  EXPECT_NEAR(c.Parts.CentreX, parts.CentreX, 1e-9);
  EXPECT_NEAR(c.Parts.CentreY, parts.CentreY, 1e-9);
  EXPECT_NEAR(c.Parts.Skew, parts.Skew, 1e-9);
  EXPECT_NEAR(c.Parts.Stretch, parts.Stretch, 1e-9);
  EXPECT_NEAR(c.Parts.Rotation, parts.Rotation, 1e-9);
  EXPECT_NEAR(c.Parts.Scale, parts.Scale, 1e-9);
}

TEST_P(CornerParts, InvertingTwiceGivesTheCornersBack) {
  const TPartsCase& c = GetParam();
  const TAnimatedCorners original = Compose(c.Aspect, c.Parts);
  TAnimatedCorners corners(c.Aspect);
  corners.Assign(original);
  corners.Invert();
  corners.Invert();
  ExpectCornersNear(original, corners);
}

// Corners cannot tell an angle from the same angle plus a full turn, so the rotations here stay
// between -Pi and Pi; a larger one could not be compared directly.
INSTANTIATE_TEST_SUITE_P(
    Views, CornerParts,
    ::testing::Values(TPartsCase{"Plain", 1.5, {}}, TPartsCase{"Zoom", 1.5, {0, 0, 0, 1, 0, 4}},
                      TPartsCase{"Move", 1, {0.25, -0.1, 0, 1, 0, 1}},
                      TPartsCase{"Rotate", 0.75, {0, 0, 0, 1, Pi / 3, 1}},
                      TPartsCase{"Everything", 1.25, {0.3, 0.2, 0.4, 1.5, -2.0, 0.25}}),
    [](const auto& info) { return info.param.Name; });

TEST(AnimatedCorners, InvertUndoesAZoomAndAMove) {
  TAnimatedCorners corners(1);
  corners.Scale(2);
  corners.Translate(0.5, 0.25);
  corners.Invert();
  const TCornerParts parts = corners.Decompose();
  // The view maps p to 2p + (0.5, 0.25), so the inverse is p/2 - (0.25, 0.125): the move is halved
  // as well as negated.
  EXPECT_NEAR(0.5, parts.Scale, 1e-12);
  EXPECT_NEAR(-0.25, parts.CentreX, 1e-12);
  EXPECT_NEAR(-0.125, parts.CentreY, 1e-12);
}

// ---- the mapping of view pixels onto image pixels

TEST(ViewMapping, TheUntransformedViewSeesEachPixelItself) {
  const TViewMapping mapping(TAnimatedCorners(640.0 / 480), 640, 480);
  for (int row : {0, 1, 239, 479}) {
    const TSampleRun run = mapping.MapRun(0, row, 640, 1, 640, 480);
    ASSERT_EQ(0, run.First);
    ASSERT_EQ(640, run.Last);
    for (int k = 0; k < 640; ++k) {
      ASSERT_EQ(k, run.ColumnAt(k)) << "row " << row;
      ASSERT_EQ(row, run.RowAt(k));
    }
  }
}

TEST(ViewMapping, AnImageOfAnotherSizeIsScaledNearestNeighbour) {
  const TViewMapping mapping = TViewMapping::Untransformed(64, 48);
  const TSampleRun run = mapping.MapRun(0, 47, 64, 1, 32, 24);
  ASSERT_EQ(64, run.Last);
  // Pixel centres are mapped, then rounded down: view row 47 lies at 47.5 / 2 = 23.75 and reads
  // image row 23.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(k / 2, run.ColumnAt(k));
  EXPECT_EQ(23, run.RowAt(0));
}

TEST(ViewMapping, AHalfResolutionGridSamplesItsBlocks) {
  const TViewMapping mapping = TViewMapping::Untransformed(64, 48);
  // The fourth argument is the grid step: row 3 of two-pixel blocks covers pixel rows 6 and 7,
  // with its centre at 7.0.
  const TSampleRun run = mapping.MapRun(0, 3, 32, 2, 64, 48);
  ASSERT_EQ(32, run.Last);
  // A block's centre lies between its pixels: either one will do.
  for (int k = 0; k < 32; ++k) {
    EXPECT_GE(run.ColumnAt(k), 2 * k);
    EXPECT_LE(run.ColumnAt(k), 2 * k + 1);
  }
  EXPECT_GE(run.RowAt(0), 6);
  EXPECT_LE(run.RowAt(0), 7);
}

TEST(ViewMapping, AZoomedImageShowsItsMiddle) {
  TAnimatedCorners corners(1);
  corners.Scale(2);  // the image is twice as large as the view
  const TViewMapping mapping(corners, 100, 100);
  const TSampleRun run = mapping.MapRun(0, 0, 100, 1, 100, 100);
  ASSERT_EQ(100, run.Last);
  // Distances from the middle are halved: (0.5 - 50) / 2 + 50 = 25.25 for the first pixel and
  // 74.75 for the last.
  EXPECT_EQ(25, run.ColumnAt(0));
  EXPECT_EQ(74, run.ColumnAt(99));
  EXPECT_EQ(25, run.RowAt(0));
}

TEST(ViewMapping, AShrunkenImageLeavesAMarginAround) {
  TAnimatedCorners corners(1);
  corners.Scale(0.4);
  const TViewMapping mapping(corners, 100, 100);
  const TSampleRun above = mapping.MapRun(0, 10, 100, 1, 100, 100);
  EXPECT_EQ(above.First, above.Last);
  // View pixel k sees image column 2.5 k - 73.75.
  const TSampleRun run = mapping.MapRun(0, 50, 100, 1, 100, 100);
  // Position 29 would land at -1.25 and position 70 at 101.25, both off the image, while 30 gives
  // 1.25 and 69 gives 98.75.
  EXPECT_EQ(30, run.First);
  EXPECT_EQ(70, run.Last);
  EXPECT_EQ(1, run.ColumnAt(30));
  EXPECT_EQ(98, run.ColumnAt(69));
}

TEST(ViewMapping, ARotatedImageSeesColumnsAsRows) {
  TAnimatedCorners corners(1);
  corners.Rotate(Pi / 2);
  const TViewMapping mapping(corners, 10, 10);
  const TSampleRun run = mapping.MapRun(0, 2, 10, 1, 10, 10);
  ASSERT_EQ(10, run.Last);
  for (int k = 0; k < 10; ++k) {
    // This also pins the direction of the turn: the opposite one would give column 7 and row k.
    EXPECT_EQ(2, run.ColumnAt(k));
    EXPECT_EQ(9 - k, run.RowAt(k));
  }
}

TEST(ViewMapping, AVeryWideLayerDuringAZoomStaysExact) {
  // 70000 columns need more than 16 bits before the point.
  TAnimatedCorners corners(70000.0 / 2);
  corners.Scale(1.6);
  const TViewMapping mapping(corners, 70000, 2);
  const TSampleRun run = mapping.MapRun(0, 1, 70000, 1, 70000, 2);
  ASSERT_EQ(70000, run.Last);
  EXPECT_EQ(1, run.RowAt(0));
  for (int k : {0, 1, 35000, 69998, 69999}) {
    // The same centre-based formula in double precision: k = 0 gives 13125.3125 and so column
    // 13125, k = 69999 gives 56874.6875 and so column 56874.
    const double expected = ((k + 0.5) - 35000) / 1.6 + 35000;
    EXPECT_EQ(static_cast<int>(std::floor(expected)), run.ColumnAt(k)) << k;
  }
}

TEST(ViewMapping, FlatOrBrokenCornersShowNothing) {
  TAnimatedCorners flat(1);
  flat.Scale(0);
  TAnimatedCorners broken(1);
  broken.SetCorner(1, {std::numeric_limits<double>::quiet_NaN(), 0});
  TAnimatedCorners infinite(1);
  infinite.Scale(std::numeric_limits<double>::infinity());
  // Corners scaled to a single point have no inverse, and neither do those with NaN or infinite
  // coordinates. MapRun may still be called on such a mapping and must answer with an empty run.
  for (const TAnimatedCorners* corners : {&flat, &broken, &infinite}) {
    const TViewMapping mapping(*corners, 10, 10);
    EXPECT_FALSE(mapping.IsValid());
    const TSampleRun run = mapping.MapRun(0, 5, 10, 1, 10, 10);
    EXPECT_EQ(run.First, run.Last);
  }
}

TEST(ViewMapping, SkewIsHeldWithin81Degrees) {
  TAnimatedCorners corners(1);
  // 0.499 Pi is about 89.8 degrees, so close to a right angle that the image would be almost flat
  // if the skew were taken as given.
  corners.Skew(0.499 * Pi);
  const TViewMapping mapping(corners, 100, 100);
  ASSERT_TRUE(mapping.IsValid());
  // At 81 degrees the middle row still sees the image's middle row across a span.
  const TSampleRun run = mapping.MapRun(0, 50, 100, 1, 100, 100);
  EXPECT_LT(run.First, run.Last);
  EXPECT_EQ(50, run.RowAt(run.First));
}

}  // namespace
}  // namespace zv
