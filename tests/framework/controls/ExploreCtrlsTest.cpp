#include "framework/controls/ExploreCtrls.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cstdint>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

struct TStepsCase {
  const char* Name;
  std::int64_t Length;
  std::int64_t Units;
  std::int64_t Step, Mid, Major;
};

class ComputeRulerStepsTest : public testing::TestWithParam<TStepsCase> {};

TEST_P(ComputeRulerStepsTest, GivesTheOneTwoFiveSpacing) {
  const TStepsCase& c = GetParam();
  const TRulerSteps steps = ComputeRulerSteps(c.Length, c.Units);
  EXPECT_EQ(steps.Step, c.Step);
  EXPECT_EQ(steps.MidStep, c.Mid);
  EXPECT_EQ(steps.MajorStep, c.Major);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeRulerStepsTest,
    testing::Values(TStepsCase{"HundredPixelsThousandUnits", 100, 1000, 50, 100, 500},
                    TStepsCase{"NothingToShow", 0, 1, 1, 5, 10},
                    TStepsCase{"EveryUnitFits", 100, 20, 1, 5, 10},
                    TStepsCase{"OneUnitTooMany", 100, 21, 2, 10, 20},
                    TStepsCase{"StepFive", 100, 100, 5, 10, 50},
                    TStepsCase{"NoUnits", 100, 0, 1, 5, 10},
                    TStepsCase{"NegativeLength", -7, 3, 5, 10, 50},
                    // 32-bit arithmetic overflows here: ceil(U / step) adds step - 1 to U.
                    TStepsCase{"LargestCount", 100, 2147483647, 200000000, 1000000000, 2000000000},
                    TStepsCase{"LargestLengthAndCount", 2147483647, 2147483647, 5, 10, 50}),
    [](const testing::TestParamInfo<TStepsCase>& info) { return std::string(info.param.Name); });

class ExploreRulerTest : public testing::Test {
protected:
  void SetUp() override {
    Ruler = new TExploreRuler(&Window);
    Ruler->setGeometry(0, 0, 400, 30);
    Ruler->SetPixelLength(400);
    Ruler->SetUnitCount(1000);
  }
  test::TTestWindow Window;
  TExploreRuler* Ruler = nullptr;
};

TEST_F(ExploreRulerTest, TicksFollowTheStepsWithMajorAndMidLengths) {
  // 400 pixels for 1000 units: step 20, mid 100, major 200; a unit is 0.4 pixels.
  const auto ticks = Ruler->Ticks();
  ASSERT_EQ(ticks.size(), 50u);
  EXPECT_EQ(ticks[0].Pixel, 0);
  EXPECT_EQ(ticks[0].Length, 8);
  EXPECT_EQ(ticks[1].Pixel, 8);
  EXPECT_EQ(ticks[1].Length, 2);
  EXPECT_EQ(ticks[5].Pixel, 40);
  EXPECT_EQ(ticks[5].Length, 5);
  EXPECT_EQ(ticks[10].Pixel, 80);
  EXPECT_EQ(ticks[10].Length, 8);
}

TEST_F(ExploreRulerTest, PositionShiftsTheFirstTickAndTheMajorTicks) {
  Ruler->SetPosition(30);  // 30 mod 20 = 10: ticks start at unit offset 10, majors where n = 30 mod 200
  const auto ticks = Ruler->Ticks();
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks[0].Pixel, 4);
  EXPECT_EQ(ticks[1].Pixel, 12);
  EXPECT_EQ(ticks[1].Length, 8);  // n = 30
}

TEST_F(ExploreRulerTest, LabelsThatOverlapOrRunPastTheEndAreSkippedButTheirTicksStayLong) {
  QString wide;
  const QFontMetrics metrics = Ruler->fontMetrics();
  // A label between 72 and 78 pixels wide: two of them 80 pixels apart leave less than 10 between.
  while (metrics.horizontalAdvance(wide) <= 71)
    wide += metrics.horizontalAdvance(wide + 'W') <= 78 ? 'W' : 'i';
  const int w = metrics.horizontalAdvance(wide);
  ASSERT_LE(w, 78) << "the font is too coarse for this case";
  std::vector<int> asked;
  Ruler->OnLabel = [&](int pos, QString& text) {
    asked.push_back(pos);
    text = wide;
  };
  // Majors every 80 pixels at 0, 80, 160, 240, 320: the one at 0 would start before the ruler, 160
  // and 320 would come closer than 10 pixels to the label before them.
  const auto labels = Ruler->Labels();
  EXPECT_EQ(asked, (std::vector<int>{0, 80, 160, 240, 320}));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].Pixel, 80 - w / 2);
  EXPECT_EQ(labels[1].Pixel, 240 - w / 2);
  for (const auto& tick : Ruler->Ticks())
    if (tick.Pixel % 80 == 0) {
      EXPECT_EQ(tick.Length, 8) << "at " << tick.Pixel;
    }
}

TEST_F(ExploreRulerTest, NegativeMarginShiftsTheLabelPositionsAndTheMarker) {
  Ruler->SetMargin(-10);
  std::vector<int> asked;
  Ruler->OnLabel = [&](int pos, QString&) { asked.push_back(pos); };
  (void)Ruler->Labels();
  // s = (400 + 10) / 2 - 200 - 10 = -5, so the majors are at -5 + 80k; the one at -5 is not drawn.
  EXPECT_EQ(asked, (std::vector<int>{85, 165, 245, 325}));
}

TEST_F(ExploreRulerTest, DragReportsTheDistanceAlongTheRuler) {
  std::vector<int> distances;
  Ruler->OnDrag = [&](int distance) { distances.push_back(distance); };
  Ruler->SetMarker(50);
  QTest::mousePress(Ruler, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
  EXPECT_EQ(Ruler->Marker(), -1);
  QTest::mouseMove(Ruler, QPoint(25, 9));
  QTest::mouseMove(Ruler, QPoint(20, 2));
  QTest::mouseRelease(Ruler, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
  QTest::mouseMove(Ruler, QPoint(40, 2));
  EXPECT_EQ(distances, (std::vector<int>{15, -5}));

  distances.clear();
  Ruler->SetOrientation(erVertical);
  QTest::mousePress(Ruler, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
  QTest::mouseMove(Ruler, QPoint(30, 12));
  QTest::mouseRelease(Ruler, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  EXPECT_EQ(distances, (std::vector<int>{7}));
}

TEST_F(ExploreRulerTest, PaintsTicksInTheBandAndTheGridOnAnotherCanvas) {
  Ruler->SetMarker(100);
  const QImage shot = Ruler->grab().toImage();
  const QColor text = Ruler->palette().color(QPalette::ButtonText);
  const QColor face = Ruler->palette().color(QPalette::Button);
  // The base line along the bottom, a major tick 8 pixels up at x = 80, a short one at x = 8.
  EXPECT_EQ(shot.pixelColor(200, 29), text);
  EXPECT_EQ(shot.pixelColor(80, 22), text);
  EXPECT_EQ(shot.pixelColor(80, 21), face);
  EXPECT_EQ(shot.pixelColor(8, 28), text);
  EXPECT_EQ(shot.pixelColor(8, 27), face);

  QImage grid(400, 50, QImage::Format_RGB32);
  grid.fill(Qt::white);
  QPainter painter(&grid);
  Ruler->PaintGrid(painter, grid.rect(), Qt::black, Qt::red);
  painter.end();
  EXPECT_NE(grid.pixelColor(80, 10), QColor(Qt::white));
  EXPECT_EQ(grid.pixelColor(40, 10), QColor(Qt::white));  // mid ticks make no grid lines
}

}  // namespace
}  // namespace zv
