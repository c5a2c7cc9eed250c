/*
 * Tests a scrolling container and its bars at three levels: the pure layout function that decides
 * which bars show, the ranges and steps of a live bar, and the timing of smooth scrolling. The
 * live tests build a container through the fixture, drive it through its bar or its own methods,
 * and read back the position. A subclass records each content scroll, so the smooth test can check
 * the single steps as well as the end position.
 */
#include "framework/controls/AdvScrollCtrls.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStyle>
#include <QTest>
#include <string>
#include <vector>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// Records every scroll of the content with the time it happened.
class TRecordingScroller : public TAdvScrollingWinControl {
public:
  using TAdvScrollingWinControl::TAdvScrollingWinControl;
  // A scroll is logged as one number, the horizontal distance if there is one and the vertical
  // otherwise. Moving down the content gives negative values, because the content shifts up.
  std::vector<int> Steps;
  std::vector<qint64> Times;
  QElapsedTimer Clock;

protected:
  void scrollContentsBy(int dx, int dy) override {
    Steps.push_back(dx != 0 ? dx : dy);
    Times.push_back(Clock.nsecsElapsed());
    // The base call does the actual scrolling; without it the recording would stop the content
    // from moving.
    TAdvScrollingWinControl::scrollContentsBy(dx, dy);
  }
};

// The window is the parent of each container and deletes it, so tests never free what Make
// returns.
class AdvScrollingWinControlTest : public ::testing::Test {
protected:
  // A container without a frame whose client is width by height, with one child of the given size.
  TRecordingScroller* Make(int width, int height, QSize child) {
    auto* control = new TRecordingScroller(&window);
    // Without a frame the size set next is wholly available to the content and the bars, which
    // lets the tests calculate with round numbers.
    control->setFrameShape(QFrame::NoFrame);
    control->resize(width, height);
    auto* content = new QWidget(control->Contents());
    content->setGeometry(QRect(QPoint(0, 0), child));
    content->show();
    control->show();
    control->UpdateScrollBars();
    return control;
  }
  int Extent() const { return window.style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

  test::TTestWindow window;
};

TEST_F(AdvScrollingWinControlTest, TheRangeFollowsTheChildrenAndThePositionIsClamped) {
  TRecordingScroller* control = Make(100, 200, QSize(60, 500));
  TAdvControlScrollBar& bar = control->VertScrollBar();
  EXPECT_EQ(bar.Range(), 500);
  // The largest position is the range less the visible height: 500 - 200 = 300. The 400 set below
  // is therefore cut to 300.
  EXPECT_EQ(bar.Maximum(), 300);
  EXPECT_TRUE(bar.IsShown());
  EXPECT_FALSE(control->HorzScrollBar().IsShown());
  bar.SetPosition(400);
  EXPECT_EQ(bar.Position(), 300);
  EXPECT_EQ(control->Contents()->children().size(), 1);
  const auto* child = qobject_cast<QWidget*>(control->Contents()->children().first());
  EXPECT_EQ(child->y(), -300) << "the content moved with the position";
  bar.SetMargin(20);
  // 500 + 20 - 200 = 320.
  EXPECT_EQ(bar.Maximum(), 320) << "the margin adds to the range";
  bar.SetPosition(0);
  bar.SetRange(250);
  // Setting a range by hand turns the automatic one off, and the margin of 20 is then not added:
  // 250 - 200 = 50.
  EXPECT_FALSE(control->AutoRange());
  EXPECT_EQ(bar.Maximum(), 50);
}

TEST_F(AdvScrollingWinControlTest, TheBarsLineAndPageStepsAndEnds) {
  TRecordingScroller* control = Make(100, 200, QSize(60, 1000));
  TAdvControlScrollBar& bar = control->VertScrollBar();
  QScrollBar* qbar = bar.Bar();
  bar.SetIncrement(8);
  qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar.Position(), 8);
  qbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // The bar's own page action moves by the full 200 visible pixels, from 8 to 208, although
  // PageIncrement is only 180.
  EXPECT_EQ(bar.Position(), 208) << "a page is the visible height";
  EXPECT_EQ(bar.PageIncrement(), 180) << "nine tenths of it";
  qbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(bar.Position(), 200);
  qbar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bar.Position(), 800);
  qbar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(bar.Position(), 0);
}

TEST_F(AdvScrollingWinControlTest, TheThumbMovesTheContentOnReleaseUnlessTracking) {
  TRecordingScroller* control = Make(100, 200, QSize(60, 1000));
  TAdvControlScrollBar& bar = control->VertScrollBar();
  QScrollBar* qbar = bar.Bar();
  // Holding the slider down imitates a drag. Without tracking the new slider position reaches the
  // content only on release; with tracking it does so at once.
  qbar->setSliderDown(true);
  qbar->setSliderPosition(300);
  EXPECT_EQ(bar.Position(), 0) << "not tracking";
  qbar->setSliderDown(false);
  EXPECT_EQ(bar.Position(), 300);
  bar.SetTracking(true);
  qbar->setSliderDown(true);
  qbar->setSliderPosition(500);
  EXPECT_EQ(bar.Position(), 500);
  qbar->setSliderDown(false);
}

TEST_F(AdvScrollingWinControlTest, ASmoothLineStepMovesInFourStepsTenMillisecondsApart) {
  // A visible height of 90 gives a page increment of 81 and a smooth increment of 8.
  TRecordingScroller* control = Make(100, 90, QSize(60, 1000));
  TAdvControlScrollBar& bar = control->VertScrollBar();
  bar.SetSmooth(true);
  ASSERT_EQ(bar.Increment(), 8);
  control->Clock.start();
  bar.Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // The steps run from the event loop, so the test has to keep it running until the scroll is
  // over.
  QTRY_VERIFY(!bar.SmoothScrolling());
  EXPECT_EQ(control->Steps, (std::vector<int>{-2, -2, -2, -2}));
  EXPECT_EQ(bar.Position(), 8);
  // The times are in nanoseconds; the limit of 9.5 milliseconds leaves half a millisecond for a
  // timer that fires slightly early.
  for (size_t i = 1; i < control->Times.size(); ++i)
    EXPECT_GE(control->Times[i] - control->Times[i - 1], 9'500'000) << "step " << i;
  // A page goes in twelve steps, the remainder last.
  control->Steps.clear();
  // The page here is the page increment of 81, not the visible 90. 81 / 12 is 6, so twelve steps
  // cover 72 and a last one the remaining 9; from 8 the position ends at 89.
  bar.ScrollMessage(scPageDown);
  QTRY_VERIFY(!bar.SmoothScrolling());
  std::vector<int> page(12, -6);
  page.push_back(-9);
  EXPECT_EQ(control->Steps, page);
  EXPECT_EQ(bar.Position(), 89);
}

TEST_F(AdvScrollingWinControlTest, ScrollInViewShowsTheControlWithItsMargin) {
  TRecordingScroller* control = Make(100, 100, QSize(300, 300));
  auto* target = new QWidget(control->Contents());
  target->setGeometry(40, 250, 20, 20);
  control->UpdateScrollBars();
  control->VertScrollBar().SetMargin(5);
  // Read from the control instead of assumed to be 100: the content is also 300 wide, so a
  // horizontal bar takes some height, and how much depends on the style.
  const int visible = control->Contents()->height();
  control->ScrollInView(target);
  // The target's bottom edge plus the margin lands on the bottom of the view, which is the
  // shortest scroll that shows it.
  EXPECT_EQ(control->VertScrollBar().Position(), 250 + 20 + 5 - visible);
  // The first child is the 300 by 300 widget from Make, created before the target.
  control->ScrollInView(control->Contents()->findChildren<QWidget*>().first());
  EXPECT_EQ(control->VertScrollBar().Position(), 0) << "a control taller than the view shows its top";
}

// Horz and Vert are the bars expected to show for that content size.
struct TLayoutCase {
  const char* Name;
  QSize Content;
  bool Horz, Vert;
};

// GoogleTest requires these names to be unique within the suite and free of spaces and
// punctuation.
std::string LayoutName(const ::testing::TestParamInfo<TLayoutCase>& info) { return info.param.Name; }

class LayOutScrollBarsTest : public ::testing::TestWithParam<TLayoutCase> {};

// An area of 100 by 100 with bars 10 thick.
TEST_P(LayOutScrollBarsTest, EachBarAllowsForTheOther) {
  const TLayoutCase& c = GetParam();
  const TScrollBarsLayout layout =
      LayOutScrollBars(QSize(100, 100), 10, 10, c.Content.width(), true, c.Content.height(), true);
  EXPECT_EQ(layout.HorzShown, c.Horz);
  EXPECT_EQ(layout.VertShown, c.Vert);
  // A bar that shows takes its 10 pixels from the other direction. Content 95 wide fits in 100 but
  // not in the 90 left beside a vertical bar, so it needs both bars; content 90 high still fits
  // exactly above a horizontal one.
  EXPECT_EQ(layout.HorzControlSize, c.Vert ? 90 : 100);
  EXPECT_EQ(layout.VertControlSize, c.Horz ? 90 : 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayOutScrollBarsTest,
                         ::testing::Values(TLayoutCase{"Fits", {100, 100}, false, false},
                                           TLayoutCase{"Taller", {50, 300}, false, true},
                                           TLayoutCase{"Wider", {300, 50}, true, false},
                                           TLayoutCase{"TallerAndTooWideBesideTheBar", {95, 300}, true, true},
                                           TLayoutCase{"WiderAndTooTallAboveTheBar", {300, 95}, true, true},
                                           TLayoutCase{"WiderAndFitsAboveTheBar", {300, 90}, true, false}),
                         LayoutName);

// Both directions overflow, but the flag after the horizontal range is false. The width is still
// cut to 90, since the vertical bar takes its space regardless.
TEST(LayOutScrollBars, AnInvisibleBarNeverShows) {
  const TScrollBarsLayout layout = LayOutScrollBars(QSize(100, 100), 10, 10, 500, false, 500, true);
  EXPECT_FALSE(layout.HorzShown);
  EXPECT_TRUE(layout.VertShown);
  EXPECT_EQ(layout.HorzControlSize, 90);
}

TEST_F(AdvScrollingWinControlTest, ASizedBarTakesItsThickness) {
  TRecordingScroller* control = Make(100, 100, QSize(60, 500));
  control->VertScrollBar().SetSize(7);
  // The new thickness applies at once, without another UpdateScrollBars call. The child's 60
  // pixels fit in the remaining 93, so no horizontal bar appears and the vertical control size
  // stays 100.
  EXPECT_EQ(control->Contents()->width(), 93);
  EXPECT_EQ(control->VertScrollBar().ControlSize(), 100);
  TRecordingScroller* other = Make(100, 100, QSize(60, 500));
  // A bar with no size of its own uses the style's thickness.
  EXPECT_EQ(other->Contents()->width(), 100 - Extent());
}

}  // namespace
}  // namespace zv
