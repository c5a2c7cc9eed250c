/*
 * Runs strips of an image through the drawing methods and checks which points are calculated, what
 * each point finds in the run-time context and how a strip stops and goes on. A strip comes from
 * the fixture with a method and a rectangle; Run either finishes it or leaves it interrupted with
 * a pass, a column and a row from which RunToEnd carries on. Most tests look in through the test
 * formula, whose OnPixel hook receives the running number of the call and the context and can stop
 * the strip or throw from there. Later tests use compiled entries with GLOBAL code and the stored
 * form of the resume point.
 */
#include "engine/FracCompute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ComputeTestSupport.h"
#include "compiler/CompErrors.h"
#include "engine/FracFormula.h"
#include "platform/Stream.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::TComputeFixture;

// Linear also stands for any value not listed. The names become part of the test names.
const char* MethodName(uint8_t method) {
  switch (method) {
    case dmGuessing: return "Guessing";
    case dmMultiPass: return "MultiPass";
    default: return "Linear";
  }
}

// Builds a new fixture for each call, so no pixel of an earlier image can hide a point that was
// not calculated. A null rectangle means the whole image.
std::vector<uint8_t> Calculate(uint8_t method, int32_t width, int32_t height, const TRect* rect = nullptr) {
  TComputeFixture f(width, height);
  auto strip = f.Strip(method, rect ? *rect : f.Whole());
  strip->Run();
  EXPECT_FALSE(strip->IsInterrupted());
  return f.Pixels();
}

// ---- the methods agree and calculate each point once

TEST(FracCompute, LinearAndMultiPassGiveTheSameImageWithPeriodicityOff) {
  // The sizes cover different block layouts: 97 x 61 and 33 x 300 do not divide into whole blocks,
  // 16 x 8 is one row of coarse blocks, a height of 300 is the first that starts one level higher,
  // and 1 x 1 is a single point.
  for (const auto& [width, height] : {std::pair{97, 61}, std::pair{16, 8}, std::pair{33, 300}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(Calculate(dmLinear, width, height), Calculate(dmMultiPass, width, height));
  }
}

class FracComputeMethod : public testing::TestWithParam<uint8_t> {};

TEST_P(FracComputeMethod, CalculatesEveryPointAtMostOnce) {
  TComputeFixture f(83, 57);
  // Right and bottom are exclusive, so the strip is 64 by 47 and has 3008 points. It keeps clear
  // of all four image borders, which lets the loop below find a write outside the strip on any
  // side.
  const TRect rect{5, 3, 69, 50};
  auto strip = f.Strip(GetParam(), rect);
  strip->Run();
  EXPECT_LE(f.Formula.MostCallsOfOnePixel(), 1);
  // Linear and multi-pass must calculate all 3008 points. Together with the limit of one call per
  // pixel this means exactly once each.
  if (GetParam() != dmGuessing) {
    EXPECT_EQ(f.Formula.Total, rect.Width() * rect.Height());
  } else {
    EXPECT_LT(f.Formula.Total, rect.Width() * rect.Height()) << "guessing guessed nothing";
  }
  // Nothing outside the strip changed, nothing inside is left uncalculated.
  for (int32_t y = 0; y < 57; ++y)
    for (int32_t x = 0; x < 83; ++x) {
      const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
      const uint16_t code = *reinterpret_cast<const uint16_t*>(f.Image.PixelAddress(x, y));
      // Compares two truth values, so it fails for a pixel left uncalculated inside as well as for
      // one written outside.
      ASSERT_EQ(code == ciUncomputed, !inside) << x << "," << y;
    }
  EXPECT_EQ(f.Formula.Prepared, 1);
  EXPECT_EQ(f.Formula.Freed, 1);
}

// A stop at call k, from inside the formula as another thread's Stop would arrive, then runs until
// done: the strip resumes where it stopped and the image equals an unstopped one.
TEST_P(FracComputeMethod, AStoppedStripResumesAtItsBlockAndFinishesTheSameImage) {
  const int32_t width = 45, height = 37;
  const std::vector<uint8_t> expected = Calculate(GetParam(), width, height);
  // Measured with a full run, since guessing calculates fewer points than the image has.
  int32_t total = 0;
  {
    TComputeFixture f(width, height);
    f.Strip(GetParam(), f.Whole())->Run();
    total = f.Formula.Total;
  }
  // Tries each of the first 40 calls, then goes on in steps of 37 (77, 114 and so on), which
  // reaches the later passes without running the image once for each point.
  for (int32_t stopAt = 1; stopAt <= total; stopAt += stopAt < 40 ? 1 : 37) {
    SCOPED_TRACE("stop at call " + std::to_string(stopAt));
    TComputeFixture f(width, height);
    auto strip = f.Strip(GetParam(), f.Whole());
    std::pair<int32_t, int32_t> stoppedAt{-1, -1};
    f.Formula.OnPixel = [&](int32_t call, TRunTimeContext& context) {
      // The count goes on after the strip resumes, so this condition holds once and the second run
      // is not stopped again.
      if (call != stopAt) return;
      stoppedAt = {context.Common.PixelX, context.Common.PixelY};
      strip->Stop();
    };
    strip->Run();
    ASSERT_TRUE(strip->IsInterrupted());
    EXPECT_FALSE(strip->IsStopped()) << "the stop flag is cleared when a run ends";
    const int32_t pass = strip->Pass();
    const int32_t rx = strip->ResumeColumn(), ry = strip->ResumeRow();
    // The block in hand: one pixel in Linear and in the coarse pass, else a block of the pass.
    const bool single = GetParam() == dmLinear || pass == strip->MultiPassStartLevel();
    // A pass below the coarse one fills in blocks twice as wide as its own spacing: pass 0 works
    // on blocks of 2 x 2 and pass 2 on blocks of 8 x 8. A stop inside such a block returns to its
    // corner.
    const int32_t size = single ? 1 : 1 << (pass + 1);
    auto inBlock = [&](std::pair<int32_t, int32_t> p) {
      return p.first >= rx && p.first < rx + size && p.second >= ry && p.second < ry + size;
    };
    EXPECT_TRUE(inBlock(stoppedAt)) << "resume block " << rx << "," << ry << " size " << size;
    // Order is indexed by call from 0, so this count is also the index of the first call made
    // after resuming.
    const int32_t callsBefore = f.Formula.Total;
    TComputeFixture::RunToEnd(*strip);
    {
      // The formula's record can be written by several strips in different threads, so it is read
      // under its lock.
      std::lock_guard<std::mutex> lock(f.Formula.Lock);
      EXPECT_TRUE(inBlock(f.Formula.Order[static_cast<size_t>(callsBefore)]))
          << "the first point after resuming is in the block in hand";
    }
    EXPECT_EQ(f.Pixels(), expected);
  }
}

TEST_P(FracComputeMethod, AFailureInAStripLeavesItInterruptedAtTheBlockAndResumable) {
  const std::vector<uint8_t> expected = Calculate(GetParam(), 40, 30);
  TComputeFixture f(40, 30);
  auto strip = f.Strip(GetParam(), f.Whole());
  f.Formula.OnPixel = [](int32_t call, TRunTimeContext&) {
    // In the linear case call 77 is column 36 of the second row, as 76 = 40 + 36. The failure
    // therefore hits a strip that is partly done.
    if (call == 77) throw std::runtime_error("formula failed");
  };
  // An ordinary exception passes through Run to the caller, but the strip must have noted its
  // position first. Running out of memory is treated differently, as a later test shows.
  EXPECT_THROW(strip->Run(), std::runtime_error);
  EXPECT_TRUE(strip->IsInterrupted());
  EXPECT_EQ(f.Formula.Freed, 1) << "per-run data is released on failure";
  f.Formula.OnPixel = nullptr;
  TComputeFixture::RunToEnd(*strip);
  EXPECT_EQ(f.Pixels(), expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, FracComputeMethod, testing::Values(dmGuessing, dmMultiPass, dmLinear),
                         [](const testing::TestParamInfo<uint8_t>& info) { return MethodName(info.param); });

TEST(FracCompute, OutOfMemoryInAStripBecomesARunTimeMessage) {
  // The error manager is shared by the tests, so it is emptied before the count is checked and
  // again at the end.
  ErrorManager().Clear();
  TComputeFixture f(20, 10);
  auto strip = f.Strip(dmLinear, f.Whole());
  f.Formula.OnPixel = [](int32_t call, TRunTimeContext&) {
    if (call == 5) throw EOutOfMemory();
  };
  // Run returns normally here: the exception is turned into a message, and the interrupted state
  // is what tells the caller that the strip is not done.
  strip->Run();
  EXPECT_TRUE(strip->IsInterrupted());
  // Calls count from 1 and columns from 0, so the fifth point of the first row is column 4.
  EXPECT_EQ(strip->ResumeColumn(), 4);
  EXPECT_EQ(strip->ResumeRow(), 0);
  ASSERT_EQ(ErrorManager().Count(), 1);
  EXPECT_EQ(ErrorManager().GetMessage(0).RunTimeCode, reOutOfMemory);
  ErrorManager().Clear();
}

// ---- multi-pass details

TEST(FracCompute, AStripEightRowsHighIsFilledByItsCoarsePassFirst) {
  // At start level 3 the coarse blocks are 8 x 8, so this strip has 32 / 8 = 4 of them in a single
  // row and the fifth call belongs to the next pass.
  TComputeFixture f(32, 8);
  auto strip = f.Strip(dmMultiPass, f.Whole());
  // Shows that the hook reached its checks; if there were no fifth call, the test would otherwise
  // pass without testing anything.
  bool checked = false;
  f.Formula.OnPixel = [&](int32_t call, TRunTimeContext&) {
    if (call != 5) return;  // the first point after the four coarse blocks
    checked = true;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 32; ++x)
        EXPECT_NE(*reinterpret_cast<const uint16_t*>(f.Image.PixelAddress(x, y)), ciUncomputed) << x << "," << y;
  };
  strip->Run();
  EXPECT_TRUE(checked);
  EXPECT_EQ(strip->MultiPassStartLevel(), 3);
  // The passes count down from the start level, and a finished strip ends on pass 0.
  EXPECT_EQ(strip->Pass(), 0);
}

TEST(FracCompute, StartLevelFollowsTheImageHeight) {
  EXPECT_EQ(MultiPassStartLevel(1), 3);
  // The level changes between 299 and 300 and does not rise further, however high the image is.
  EXPECT_EQ(MultiPassStartLevel(299), 3);
  EXPECT_EQ(MultiPassStartLevel(300), 4);
  EXPECT_EQ(MultiPassStartLevel(100000), 4);
}

// ---- guessing

TEST(FracCompute, GuessingCalculatesEveryPixelOnTheFourStripEdges) {
  TComputeFixture f(96, 72);
  // All four edges lie inside the image, so they are borders of the strip alone. They have to be
  // calculated there too, as the pixels beyond them are not part of this strip.
  const TRect rect{16, 9, 64, 61};
  f.Strip(dmGuessing, rect)->Run();
  // If nothing had been guessed, every pixel would be calculated and the checks of the edges would
  // prove nothing.
  ASSERT_LT(f.Formula.Total, rect.Width() * rect.Height());
  auto calculated = [&](int32_t x, int32_t y) { return f.Formula.Calls.count({x, y}) == 1; };
  for (int32_t x = rect.Left; x < rect.Right; ++x) {
    EXPECT_TRUE(calculated(x, rect.Top)) << "top " << x;
    EXPECT_TRUE(calculated(x, rect.Bottom - 1)) << "bottom " << x;
  }
  for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
    EXPECT_TRUE(calculated(rect.Left, y)) << "left " << y;
    EXPECT_TRUE(calculated(rect.Right - 1, y)) << "right " << y;
  }
}

TEST(FracCompute, GuessingGivesTheSameImageOverTwentyRunsWithOneStripLayout) {
  // Each strip is 128 / 4 = 32 columns wide. They run at the same time in one image, so a strip
  // that looked at a neighbour's pixels while guessing would give results that depend on timing.
  const int32_t width = 128, height = 96, strips = 4;
  std::vector<uint8_t> first;
  for (int32_t run = 0; run < 20; ++run) {
    TComputeFixture f(width, height);
    std::vector<std::unique_ptr<TCompute>> computes;
    for (int32_t i = 0; i < strips; ++i)
      computes.push_back(f.Strip(dmGuessing, {i * width / strips, 0, (i + 1) * width / strips, height}));
    std::vector<std::thread> threads;
    // Each thread holds a reference to an element of the vector. That is sound because all strips
    // are in it before the first thread starts and nothing is added later.
    for (auto& compute : computes) threads.emplace_back([&compute] { compute->Run(); });
    for (auto& thread : threads) thread.join();
    if (run == 0)
      first = f.Pixels();
    else
      ASSERT_EQ(f.Pixels(), first) << "run " << run;
  }
}

// ---- per point

TEST(FracCompute, PointsStoreCodesPositionsOrColours) {
  // With this format the image stores finished colours, so the colour table has to be set before
  // the strip runs.
  TComputeFixture f(8, 6, ifColor);
  TColorTable table;
  // All entries get a filler colour and only the one for the inside differs, so a wrong index
  // shows as the filler.
  std::vector<TPackedColor> entries(ciTransformSolid, 0xFF112233u);
  entries[ciInsideSolid] = 0xFF0000FFu;
  // The table points into the vector, which therefore must not be resized or destroyed while the
  // image uses the table.
  table.Entries = entries.data();
  table.Count = static_cast<int32_t>(entries.size());
  f.Image.SetColorTable(&table);
  auto strip = f.Strip(dmLinear, f.Whole());
  // Inside the set at the centre; the inside colouring's transfer "none" makes it solid.
  strip->Run();
  EXPECT_EQ(f.Image.GetPackedPixel(4, 3), 0xFF0000FFu);
  // A direct colouring: colours are stored clamped to 0..1, and a NaN channel becomes 0.
  f.Inside.AdoptEntryDefaults(true);
  f.Outside.AdoptEntryDefaults(true);
  // Without an entry the call above leaves the inside transfer at none, and the point would then
  // be solid again and ignore the colour from the hook.
  f.Inside.Transfer().SetValue(tfLinear);
  f.Formula.OnPixel = [](int32_t, TRunTimeContext& context) {
    float* color = context.Common.Color;
    color[0] = std::nanf("");
    color[1] = 2;
    color[2] = -1;
    color[3] = 0.5f;
  };
  f.Strip(dmLinear, f.Whole())->Run();
  // The NaN and the -1 become 0, the 2 is cut to 1 and gives FF for green, and the alpha of 0.5
  // gives 80 in the top byte.
  EXPECT_EQ(f.Image.GetPackedPixel(4, 3), 0x8000FF00u);
}

TEST(FracCompute, PeriodicityIsPreparedFromMaximumIterations) {
  struct TCase {
    int32_t MaxIter;
    uint8_t Mode;
    bool InsideEnabled;
    int32_t Interval;
    long double Factor;
    uint8_t RunMode;
  };
  // The interval grows with the maximum, from 4 at 1000 iterations to 6 at a million, and the mode
  // sets the factor of the tolerance. The last case asks for normal and gets off.
  for (const TCase& c : {TCase{1000, pmNormal, false, 4, 0.5L, pmNormal}, TCase{1000000, pmRough, false, 6, 1, pmRough},
                         TCase{100, pmConservative, false, 4, 0.25L, pmConservative},
                         TCase{1000, pmNormal, true, 4, 0, pmOff}}) {
    SCOPED_TRACE(std::to_string(c.MaxIter) + " mode " + std::to_string(c.Mode));
    TComputeFixture f(4, 3);
    f.Formula.MaxIter = c.MaxIter;
    f.Formula.Periodicity = c.Mode;
    // An inside colouring whose transfer is not none turns periodicity off, whatever mode the
    // formula asks for.
    f.Inside.Transfer().SetValue(c.InsideEnabled ? tfLinear : tfNone);
    // The values are copied at each point, because the context is used again for the next one.
    struct TSeen {
      uint8_t PeriodicityMode;
      int32_t PeriodicityInterval, PeriodicityBound, PeriodicityHint;
      uint32_t PeriodicityMask, PeriodicityReload;
      float PeriodicityTolerance;
    };
    std::vector<TSeen> seen;
    f.Formula.OnPixel = [&](int32_t, TRunTimeContext& context) {
      const TCommonFractalVars& v = context.Common;
      seen.push_back({v.PeriodicityMode, v.PeriodicityInterval, v.PeriodicityBound, v.PeriodicityHint,
                      v.PeriodicityMask, v.PeriodicityReload, v.PeriodicityTolerance});
    };
    // Two points are enough: the first shows the starting hint and the second the hint that the
    // first left behind.
    f.Strip(dmLinear, {0, 0, 2, 1})->Run();
    ASSERT_EQ(seen.size(), 2u);
    const TSeen& p = seen[1];
    EXPECT_EQ(p.PeriodicityMode, c.RunMode);
    EXPECT_EQ(p.PeriodicityInterval, c.Interval);
    // For an interval of 4 the bound is 9 and the mask 15; for 6 they are 13 and 63.
    EXPECT_EQ(p.PeriodicityBound, 2 * c.Interval + 1);
    EXPECT_EQ(p.PeriodicityMask, (1u << c.Interval) - 1);
    EXPECT_EQ(p.PeriodicityReload, static_cast<uint32_t>(2 * c.Interval + 1));
    EXPECT_FLOAT_EQ(p.PeriodicityTolerance, static_cast<float>(f.Mapping.Scale() * c.Factor / 1024));
    // The first point is outside the set (corner of the view): the hint of the next one follows it.
    EXPECT_EQ(seen[0].PeriodicityHint, 0);
    if (c.RunMode != pmOff) {
      EXPECT_GT(p.PeriodicityHint, 0);
    }
  }
}

TEST(FracCompute, RandomNumbersDependOnlyOnThePoint) {
  TComputeFixture f(6, 4);
  std::map<std::pair<int32_t, int32_t>, std::pair<double, double>> first, second;
  // Returns a hook that stores into the given map, so both runs are recorded by the same code. The
  // map is held by reference and has to outlive the run.
  auto record = [](auto& map) {
    return [&map](int32_t, TRunTimeContext& context) {
      const auto& r = context.Vars.Double.Random;
      EXPECT_TRUE(r[0] >= 0 && r[0] < 1 && r[1] >= 0 && r[1] < 1);
      map[{context.Common.PixelX, context.Common.PixelY}] = {r[0], r[1]};
    };
  };
  f.Formula.OnPixel = record(first);
  f.Strip(dmLinear, f.Whole())->Run();
  f.Formula.OnPixel = record(second);
  // Multi-pass visits the points in another order than linear, so equal maps mean that the numbers
  // do not come from a running sequence.
  f.Strip(dmMultiPass, f.Whole())->Run();
  EXPECT_EQ(first, second);
  // Two neighbours must differ, since a generator that gave every point the same numbers would
  // pass the comparison above.
  EXPECT_NE(first[std::pair(0, 0)], first[std::pair(1, 0)]);
}

// The strip hands the mapping the pixel plus the image offset at the formula's precision; the
// locations agree across precisions.
TEST(FracCompute, PointsReachTheMappingAtEveryPrecision) {
  struct TPoint {
    int32_t PixelX, PixelY;
    long double X, Y, Re, Im;
  };
  std::vector<TPoint> reference;
  for (const uint8_t floatType : {ftDouble, ftExtended, ftArbitrary}) {
    SCOPED_TRACE("float type " + std::to_string(floatType));
    TComputeFixture f(30, 20);
    f.Formula.Configuration.SetFloatType(floatType);
    f.Formula.Configuration.SetPrecision(40);
    // The mapping has a float type of its own. It must match the formula's, because the mapping
    // writes its result into the part of the context that the formula reads.
    f.Mapping.SetFloatType(floatType, 40);
    f.Mapping.SetOffsets(10, 20);
    std::vector<TPoint> points;
    f.Formula.OnPixel = [&](int32_t, TRunTimeContext& context) {
      long double position[2], location[2];
      test::TTestMandelbrot::ReadScreenPixel(context, position);
      test::TTestMandelbrot::ReadLocation(context, location);
      points.push_back({context.Common.PixelX, context.Common.PixelY, position[0], position[1], location[0],
                        location[1]});
    };
    auto strip = f.Strip(dmLinear, {3, 4, 6, 6});
    strip->Run();
    // The rectangle has 3 columns and 2 rows. An ASSERT is needed because the points are then
    // compared by index with those of the first float type.
    ASSERT_EQ(points.size(), 6u);
    for (size_t i = 0; i < points.size(); ++i) {
      // Linear order gives the pixel back from the index: point 4 is x = 3 + 1 and y = 4 + 1, and
      // with the offsets of 10 and 20 the context must hold 14 and 25.
      const int32_t x = 3 + static_cast<int32_t>(i % 3), y = 4 + static_cast<int32_t>(i / 3);
      EXPECT_EQ(points[i].PixelX, x + 10);
      EXPECT_EQ(points[i].PixelY, y + 20);
      EXPECT_EQ(points[i].X, x + 10);
      EXPECT_EQ(points[i].Y, y + 20);
      // The first type in the list supplies the reference. The others are compared with a
      // tolerance, as each precision rounds the location in its own way.
      if (!reference.empty()) {
        EXPECT_NEAR(static_cast<double>(points[i].Re), static_cast<double>(reference[i].Re), 1e-14);
        EXPECT_NEAR(static_cast<double>(points[i].Im), static_cast<double>(reference[i].Im), 1e-14);
      }
    }
    if (reference.empty()) reference = points;
  }
}

// A row maps each point's location ahead of the point, from terms of the row: every point still holds
// the location that the mapper gives its own screen pixel, to the last bit, on a turned, stretched and
// skewed view at both hardware precisions.
TEST(FracCompute, RowsGiveEachPointTheLocationOfItsScreenPixel) {
  for (const uint8_t floatType : {ftDouble, ftExtended}) {
    SCOPED_TRACE("float type " + std::to_string(floatType));
    TComputeFixture f(37, 9);
    f.Formula.Configuration.SetFloatType(floatType);
    f.Mapping.SetFloatType(floatType, 18);
    f.Mapping.Center().SetTexts("-0.7453", "0.1127");
    f.Mapping.Magnification().SetText("37.5");
    f.Mapping.Angle().SetText("31.7");
    f.Mapping.Stretch().SetText("1.3");
    f.Mapping.Skew().SetText("-12.25");
    f.Mapping.SetOffsets(5, 7);
    int32_t points = 0;
    f.Formula.OnPixel = [&](int32_t, TRunTimeContext& context) {
      long double placed[2], mapped[2];
      test::TTestMandelbrot::ReadLocation(context, placed);
      // Writes its result over the location in the context, so the location that the row prepared
      // has been read before this.
      f.Mapping.Mapper().Map(context);
      test::TTestMandelbrot::ReadLocation(context, mapped);
      EXPECT_EQ(placed[0], mapped[0]) << "pixel " << context.Common.PixelX << "," << context.Common.PixelY;
      EXPECT_EQ(placed[1], mapped[1]) << "pixel " << context.Common.PixelX << "," << context.Common.PixelY;
      ++points;
    };
    auto strip = f.Strip(dmLinear, {3, 1, 29, 9});
    strip->Run();
    // The strip has 29 - 3 = 26 columns and 9 - 1 = 8 rows. The count shows that the comparison
    // ran for each point and not just for the first of a row.
    EXPECT_EQ(points, 26 * 8);
  }
}

// ---- GLOBAL code and a stop

// Entries whose GLOBAL makes the object that every iteration calls: a class of the entry's own file,
// or the class a parameter selects from an imported library (as orbit traps measure their shape). The
// constructor's call is where a stop ends GLOBAL early.
const char TrapLibrary[] =
    "class Shape {\npublic:\n  func Shape()\n  endfunc\n  float func Distance(complex z)\n    return cabs(z)\n"
    "  endfunc\n}\n\n"
    "class Ring(Shape) {\npublic:\n  func Ring()\n  endfunc\n  float func Distance(complex z)\n"
    "    return abs(cabs(z) - @radius)\n  endfunc\ndefault:\n  float param radius\n    default = 0.5\n"
    "  endparam\n}\n";

// Both colourings call trap.Distance in each iteration, so no point can be calculated before
// GLOBAL has made the object. Point is declared in the same file; Shape comes from the imported
// library and may be replaced through the parameter.
const char TrapColorings[] =
    "OwnClass {\nglobal:\n  Point trap = new Point\ninit:\n  float best = 1e300\nloop:\n"
    "  float d = trap.Distance(#z)\n  if d < best\n    best = d\n  endif\nfinal:\n  #index = best\n}\n\n"
    "class Point {\npublic:\n  func Point()\n  endfunc\n  float func Distance(complex z)\n"
    "    return cabs(z - (0.25, 0))\n  endfunc\n}\n\n"
    "SelectedClass {\nglobal:\n  import \"traps.zlb\"\n  Shape trap = new @shape\ninit:\n  float best = 1e300\n"
    "loop:\n  float d = trap.Distance(#z)\n  if d < best\n    best = d\n  endif\nfinal:\n  #index = best\n"
    "default:\n  Shape param shape\n    default = Shape\n  endparam\n}\n";

// Puts the object into the formula itself, so its own loop would be the first to fail without it.
const char TrapFormulas[] =
    "Stepped {\nglobal:\n  Step step = new Step\ninit:\n  z = 0\nloop:\n  z = step.Next(z, #pixel)\n"
    "bailout:\n  |z| <= 4\n}\n\n"
    "class Step {\npublic:\n  func Step()\n  endfunc\n  complex func Next(complex z, complex c)\n"
    "    return sqr(z) + c\n  endfunc\n}\n";

// A strip over a slot layer whose formula, inside or outside colouring is read from a section.
struct TGlobalObjectLayer {
  TGlobalObjectLayer(const std::string& folder, const std::string& section, uint8_t method) : Hooks(folder) {
    // The colouring sections need a formula to colour, so the built-in Mandelbrot is selected
    // first. A formula section then replaces it.
    Formula.SelectBuiltIn(biMandelbrot, TBuiltInValues{});
    const auto reader = TParReader::CreateFromText("Test {\n" + section + "\n}\n");
    const std::string label = section.substr(0, section.find(':'));
    // The label is the text before the first colon, and anything other than formula or inside goes
    // to the outside slot. The casts give the three branches a common type.
    TAbstractFormula& slot = label == "formula"  ? static_cast<TAbstractFormula&>(Formula)
                             : label == "inside" ? static_cast<TAbstractFormula&>(Layer.Inside)
                                                 : static_cast<TAbstractFormula&>(Layer.Outside);
    slot.LoadFromPar(*reader);
    // An ASSERT returns from its function and cannot be used in a constructor, so this records the
    // failure and goes on.
    EXPECT_TRUE(slot.HasEntry() && !slot.HasError()) << section;
    Strip = CreateCompute(method, Layer.Mapping, Formula, Layer.Inside, Layer.Outside, Layer.Image, Layer.Updates,
                          Layer.Statistics);
    Strip->SetRect(Layer.Whole());
  }

  test::FormulaFolderHooks Hooks;
  TComputeFixture Layer{40, 30};
  TFormula Formula{&Layer.Container, Layer.Configuration};
  // Declared last, so the strip is destroyed before the layer and the formula it was created from.
  std::unique_ptr<TCompute> Strip;
};

int32_t RunTimeMessageCount() {
  int32_t count = 0;
  // The comparison adds 0 or 1. Messages of other kinds, such as those of a compile, are not
  // counted.
  for (int32_t i = 0; i < ErrorManager().Count(); ++i) count += ErrorManager().GetMessage(i).Kind == TCompilerMessage::mkRunTime;
  return count;
}

struct TGlobalStopCase {
  const char* Name;
  const char* Section;
  uint8_t Method;
};

// GoogleTest finds this function by its name and the argument's type and shows the case by name;
// otherwise it would print the bytes of the struct.
void PrintTo(const TGlobalStopCase& c, std::ostream* out) { *out << c.Name; }

class FracComputeGlobalStop : public testing::TestWithParam<TGlobalStopCase> {};

// A strip stopped before its run starts (the scheduler stops a strip it has just handed out when the
// layer stops or halves its strips): GLOBAL ends at the constructor's call, and no point may run on
// the object it never made. The strip is left interrupted at its start and then finishes the image of
// an unstopped strip, with no run-time message on either way.
TEST_P(FracComputeGlobalStop, NoPointRunsOnWhatAStoppedGlobalLeft) {
  const TGlobalStopCase& c = GetParam();
  test::TempFolder folder;
  // The files must be there before a layer is built, because its constructor reads the section and
  // compiles the entry.
  test::WriteFile(folder / "traps.zlb", TrapLibrary);
  test::WriteFile(folder / "traps.ucl", TrapColorings);
  test::WriteFile(folder / "traps.zfm", TrapFormulas);
  ErrorManager().Clear();
  std::vector<uint8_t> expected;
  {
    // Lives in a block of its own, so its strip and its folder hooks are gone before the second
    // layer is built.
    TGlobalObjectLayer unstopped(folder.Path(), c.Section, c.Method);
    unstopped.Strip->Run();
    ASSERT_FALSE(unstopped.Strip->IsInterrupted());
    expected = unstopped.Layer.Pixels();
  }
  // Shows that the entry runs without messages when it is not stopped, so a message later on can
  // only come from the stop.
  ASSERT_EQ(RunTimeMessageCount(), 0);
  TGlobalObjectLayer layer(folder.Path(), c.Section, c.Method);
  const std::vector<uint8_t> before = layer.Layer.Pixels();
  // The flag is cleared when a run ends, not when it begins, so a stop that arrives before Run
  // still takes effect.
  layer.Strip->Stop();
  layer.Strip->Run();
  EXPECT_EQ(RunTimeMessageCount(), 0) << (ErrorManager().Count() > 0 ? ErrorManager().GetMessage(0).Text : "");
  EXPECT_TRUE(layer.Strip->IsInterrupted());
  EXPECT_EQ(layer.Strip->ResumeColumn(), 0);
  EXPECT_EQ(layer.Strip->ResumeRow(), 0);
  EXPECT_EQ(layer.Layer.Pixels(), before) << "no point was stored";
  // The earlier run made no object, so this one has to start GLOBAL afresh before the first point.
  TComputeFixture::RunToEnd(*layer.Strip);
  EXPECT_FALSE(layer.Strip->IsInterrupted());
  EXPECT_EQ(RunTimeMessageCount(), 0);
  EXPECT_EQ(layer.Layer.Pixels(), expected);
  ErrorManager().Clear();
}

// The cases cover an object in each of the three slots and all three drawing methods.
// SelectedClass appears twice, once with the class Ring chosen through its parameter and once with
// the default Shape.
const TGlobalStopCase GlobalStopCases[] = {
    {"OwnClassInside", "inside:\n  filename=\"traps.ucl\" entry=\"OwnClass\"", dmGuessing},
    {"SelectedClassOutside", "outside:\n  filename=\"traps.ucl\" entry=\"SelectedClass\" p_shape=\"traps.zlb:Ring\"",
     dmMultiPass},
    {"DefaultClassInside", "inside:\n  filename=\"traps.ucl\" entry=\"SelectedClass\"", dmLinear},
    {"Formula", "formula:\n  filename=\"traps.zfm\" entry=\"Stepped\" maxiter=60", dmLinear},
};

INSTANTIATE_TEST_SUITE_P(Slots, FracComputeGlobalStop, testing::ValuesIn(GlobalStopCases),
                         [](const testing::TestParamInfo<TGlobalStopCase>& info) { return std::string(info.param.Name); });

// ---- resume state

std::string RecordOf(int32_t version, TRect rect, uint8_t state, int32_t pass, int32_t rx, int32_t ry) {
  TMemoryStream stream;
  // The fields follow the order in which ReadResumeState takes them, so a change of the stored
  // form has to be made here as well.
  stream.WriteInt32(version);
  for (int32_t v : {rect.Left, rect.Top, rect.Right, rect.Bottom}) stream.WriteInt32(v);
  stream.WriteByte(state);
  for (int32_t v : {pass, rx, ry}) stream.WriteInt32(v);
  return stream.ToString();
}

TEST(FracCompute, ResumeStateRoundTrips) {
  TComputeFixture f(64, 48);
  auto strip = f.Strip(dmMultiPass, {16, 0, 32, 48});
  strip->SetState(ssInterrupted);
  strip->SetResumePoint(2, 20, 8);
  TMemoryStream stream;
  strip->WriteResumeState(stream);
  // 4 bytes for the version, 16 for the rectangle, 1 for the state and 12 for the pass and the
  // resume point.
  EXPECT_EQ(stream.GetSize(), 33);
  // Starts with another rectangle and no resume point, so the values checked below can only come
  // from the stream.
  auto other = f.Strip(dmMultiPass, {0, 0, 16, 48});
  stream.SetPosition(0);
  other->ReadResumeState(stream);
  EXPECT_EQ(other->Rect(), (TRect{16, 0, 32, 48}));
  EXPECT_EQ(other->State(), ssInterrupted);
  EXPECT_TRUE(other->IsInterrupted());
  EXPECT_EQ(other->Pass(), 2);
  EXPECT_EQ(other->ResumeColumn(), 20);
  EXPECT_EQ(other->ResumeRow(), 8);
}

TEST(FracCompute, DamagedResumeStatesAreRefusedAndChangeNothing) {
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const TRect good{16, 0, 32, 48};
  // Each record has one field out of range for an image of 64 x 48. Right and bottom are
  // exclusive, so a resume column of 32 or a row of 48 is already outside the rectangle.
  std::vector<TCase> cases = {
      {"version 1", RecordOf(1, good, ssInterrupted, 2, 20, 8)},
      {"rectangle past the right", RecordOf(0, {16, 0, 65, 48}, ssDone, 0, 0, 0)},
      {"rectangle above the top", RecordOf(0, {16, -1, 32, 48}, ssDone, 0, 0, 0)},
      {"state 4", RecordOf(0, good, 4, 0, 16, 0)},
      {"pass 5", RecordOf(0, good, ssInterrupted, 5, 16, 0)},
      {"pass -2", RecordOf(0, good, ssInterrupted, -2, 16, 0)},
      {"resume column outside", RecordOf(0, good, ssInterrupted, 1, 32, 0)},
      {"resume row outside", RecordOf(0, good, ssInterrupted, 1, 16, 48)},
  };
  const std::string whole = RecordOf(0, good, ssInterrupted, 2, 20, 8);
  // Adds every shorter beginning of a good record, from 0 to 32 bytes, so the data ends once at
  // each possible position.
  for (size_t length = 0; length < whole.size(); ++length)
    cases.push_back({"cut short", whole.substr(0, length)});
  TComputeFixture f(64, 48);
  auto strip = f.Strip(dmMultiPass, {0, 0, 16, 48});
  // A resume point other than the initial one, so that a refused read which reset the fields would
  // be noticed too.
  strip->SetResumePoint(1, 4, 6);
  TMemoryStream before;
  strip->WriteResumeState(before);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " (" + std::to_string(c.Bytes.size()) + " bytes)");
    TMemoryStream stream;
    stream.WriteBuffer(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    stream.SetPosition(0);
    try {
      strip->ReadResumeState(stream);
      // Reached only if the read did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const EResumeStateError& e) {
      EXPECT_STREQ(e.what(), "Invalid resume state");
    }
    TMemoryStream after;
    // Writing the state out again compares all stored fields at once. For a record that is cut
    // short this means that nothing may be taken over until the whole record has been read and
    // checked.
    strip->WriteResumeState(after);
    EXPECT_EQ(after.ToString(), before.ToString());
    EXPECT_FALSE(strip->IsInterrupted());
  }
}

}  // namespace
}  // namespace zv
