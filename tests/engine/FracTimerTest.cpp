/*
 * Checks how calculation times are printed and how a calculation timer derives elapsed time,
 * progress, speed and remaining time. Times are fractions of a day, so 1.5 stands for 36 hours.
 * The plain timer is driven through a subclass whose clock and pixel counts are fields, so a test
 * moves time by adding to a field and then reads the result. The fractal timer takes its counts
 * from a document's layer tree, and its tests set the elapsed time directly instead of running it.
 */
#include "engine/FracTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "tests/engine/LayerTestSupport.h"

namespace zv {
namespace {

constexpr double Second = 1.0 / 86400;

TEST(CalculationTime, PrintsHoursMinutesSecondsAndHundredths) {
  EXPECT_EQ("0:00:00.00", FormatCalculationTime(0));
  EXPECT_EQ("0:01:01.00", FormatCalculationTime(61 * Second));
  EXPECT_EQ("36:00:00.00", FormatCalculationTime(1.5));
  // 3723 seconds are 3600 + 120 + 3, hence 1:02:03; minutes and seconds are padded to two digits,
  // hours are not.
  EXPECT_EQ("1:02:03.45", FormatCalculationTime((3723 + 0.45) * Second));
  EXPECT_EQ("0:00:00.01", FormatCalculationTime(0.006 * Second));
  EXPECT_EQ("0:00:59.99", FormatCalculationTime(59.994 * Second));
  // 59.994 s rounds to 5999 hundredths, 59.996 s to 6000. Rounding must come before the split into
  // fields, or this would print 60 seconds.
  EXPECT_EQ("0:01:00.00", FormatCalculationTime(59.996 * Second)) << "rounding carries into the minutes";
}

TEST(CalculationTime, EveryWholeSecondOfTwoHoursPrintsWithoutHundredths) {
  for (int s = 0; s < 7200; ++s) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d:%.2d:%.2d.00", s / 3600, s / 60 % 60, s % 60);
    // Most of these quotients have no exact binary form, so cutting off instead of rounding could
    // print a second as .99 of the one before.
    ASSERT_EQ(expected, FormatCalculationTime(s / 86400.0)) << s << " seconds";
  }
}

TEST(CalculationTime, TimesThatAreNoDurationPrintAsZero) {
  EXPECT_EQ("0:00:00.00", FormatCalculationTime(-1));
  EXPECT_EQ("0:00:00.00", FormatCalculationTime(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("0:00:00.00", FormatCalculationTime(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ("0:00:00.00", FormatCalculationTime(std::numeric_limits<double>::infinity()));
  // A huge finite time is capped, unlike infinity, which prints as zero. The cap is 24000000000000
  // hours, or 8.64e18 hundredths, just below the 64-bit limit of about 9.22e18.
  EXPECT_EQ("24000000000000:00:00.00", FormatCalculationTime(1e300)) << "kept within 64-bit hundredths";
}

// A timer on a clock the test moves, with progress the test sets.
class TTestTimer : public TCalculationTimer {
public:
  double Clock = 100;
  int64_t Done = 0;
  int64_t Total = 0;
  void GetProgress(int64_t& done, int64_t& total) override {
    done = Done;
    total = Total;
  }

protected:
  double Now() const override { return Clock; }
};

TEST(CalculationTimer, StartsStopsAndResumes) {
  TTestTimer timer;
  timer.Start();
  timer.Clock += 0.25;
  EXPECT_DOUBLE_EQ(0.25, timer.Elapsed());
  timer.Start();  // running: nothing
  timer.Clock += 0.25;
  timer.Stop();
  // Time that passes while the timer is stopped must not count: the elapsed time stays at 0.25 +
  // 0.25.
  timer.Clock += 5;
  EXPECT_DOUBLE_EQ(0.5, timer.Elapsed());
  EXPECT_FALSE(timer.IsRunning());
  timer.Resume();
  timer.Clock += 0.5;
  EXPECT_DOUBLE_EQ(1.0, timer.Elapsed());
  timer.Resume();  // running: nothing
  EXPECT_DOUBLE_EQ(1.0, timer.Elapsed());
  timer.Stop();
  timer.Start();
  EXPECT_DOUBLE_EQ(0, timer.Elapsed()) << "a start begins from 0";
}

TEST(CalculationTimer, SetElapsedContinuesFromTheGivenTime) {
  TTestTimer timer;
  timer.SetElapsed(2);
  EXPECT_DOUBLE_EQ(2, timer.Elapsed());
  timer.Resume();
  timer.Clock += 1;
  EXPECT_DOUBLE_EQ(3, timer.Elapsed());
  EXPECT_EQ("72:00:00.00", timer.ElapsedText());
}

TEST(CalculationTimer, ProgressAndSpeed) {
  TTestTimer timer;
  // Total is still 0 here, so progress has to be 0 rather than the result of a division by zero.
  EXPECT_EQ(0, timer.Progress());
  EXPECT_EQ(0, timer.PixelsPerSecond()) << "no time has passed";
  timer.Done = 1;
  timer.Total = 3;
  EXPECT_DOUBLE_EQ(1.0 / 3, timer.Progress());
  EXPECT_EQ(33, timer.ProgressPercent());
  timer.Done = 2;
  // Percentages round to the nearest: 1/3 gives 33 and 2/3 gives 67, not 66.
  EXPECT_EQ(67, timer.ProgressPercent());
  timer.Done = 5;
  EXPECT_EQ(1, timer.Progress()) << "clamped";
  timer.Done = -1;
  EXPECT_EQ(0, timer.Progress());
  timer.Done = 500;
  timer.SetElapsed(10 * Second);
  // Speed uses the raw count, 500 pixels in 10 seconds, although Total is 3 and progress is
  // clamped.
  EXPECT_DOUBLE_EQ(50, timer.PixelsPerSecond());
}

TEST(FractalTimer, AddsTheStatisticsOfEveryLayerOfTheTree) {
  test::TTestDocument document;
  auto group = document.NewGroup("Group");
  auto inner = document.NewLayer("Inner");
  // The first number is the layer's total and the third its done count: 300 + 100 gives 400, 100 +
  // 50 gives 150. The second numbers would add up to 200.
  inner->GetStatistics().Assign({300, 100, 100, 0, 0, 0, 0, {}});
  group->GetItems().Add(std::move(inner));
  auto top = document.NewLayer("Top");
  top->GetStatistics().Assign({100, 100, 50, 0, 0, 0, 0, {}});
  document.Layers.Add(std::move(top));
  document.Layers.Add(std::move(group));

  class TFixedClockTimer : public TFractalTimer {
  public:
    using TFractalTimer::TFractalTimer;
    double Clock = 0;

  protected:
    double Now() const override { return Clock; }
  } timer(document.Layers);

  int64_t done = 0;
  int64_t total = 0;
  timer.GetProgress(done, total);
  EXPECT_EQ(150, done);
  EXPECT_EQ(400, total);
  // 150 / 400 is 37.5 percent, which rounds up to 38.
  EXPECT_EQ(38, timer.ProgressPercent());
  EXPECT_EQ(0, timer.Remaining()) << "no time yet";
  timer.SetElapsed(30 * Second);
  // 150 pixels took 30 seconds, so the 250 left need 30 * 250 / 150 = 50 seconds.
  EXPECT_DOUBLE_EQ(50 * Second, timer.Remaining());
  EXPECT_EQ("0:00:50.00", timer.RemainingText());
  EXPECT_EQ("0:00:30.00", timer.ElapsedText());
}

TEST(FractalTimer, NoPixelsDoneLeavesNothingToEstimate) {
  test::TTestDocument document;
  TFractalTimer timer(document.Layers);
  timer.SetElapsed(1);
  // Time has passed but no pixel is done, so there is no rate to extrapolate from and the estimate
  // is 0.
  EXPECT_EQ(0, timer.Remaining());
  EXPECT_EQ(0, timer.Progress());
}

}  // namespace
}  // namespace zv
