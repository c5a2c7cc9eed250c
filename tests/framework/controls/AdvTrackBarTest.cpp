/*
 * Sends synthetic mouse events to a track bar 65 pixels wide and checks how pixels become
 * positions, when OnChange fires and when the interior is painted. The fixture stores the
 * positions reported through OnChange in Changes, so a test can tell a drag, which fires, from a
 * change made in code, which does not. The repaint in SetUp has to come before the mouse events,
 * because the mapping starts at an inset that the bar learns while painting.
 */
#include "framework/controls/AdvTrackBar.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

class AdvTrackBarTest : public testing::Test {
protected:
  void SetUp() override {
    Bar = new TAdvTrackBar(&Window);
    Bar->setGeometry(10, 10, 65, 17);
    Bar->OnChange = [this] { Changes.push_back(Bar->Position()); };
    Bar->show();
    Bar->repaint();  // learns the inset
  }
  test::TTestWindow Window;
  TAdvTrackBar* Bar = nullptr;
  std::vector<int> Changes;
};

// With an inset of 4 and a width of 65 the thumb travels from x 4 to x 60, 56 pixels for the range
// 0 to 100. The move to x 32 is 28 pixels along, hence 50.
TEST_F(AdvTrackBarTest, MapsTheInsetToMinAndTheFarEndToMax) {
  ASSERT_EQ(Bar->TrackInset(), 4);
  QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
  EXPECT_EQ(Bar->Position(), 100);
  QTest::mouseMove(Bar, QPoint(4, 8));
  EXPECT_EQ(Bar->Position(), 0);
  QTest::mouseMove(Bar, QPoint(-20, 8));  // clamped to the inset: no change
  QTest::mouseMove(Bar, QPoint(32, 8));
  QTest::mouseRelease(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(32, 8));
  EXPECT_EQ(Changes, (std::vector<int>{100, 0, 50}));
}

TEST_F(AdvTrackBarTest, DraggingFiresOnceForEveryThumbPixel) {
  QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 8));
  // A pixel is worth 100 / 56, about 1.8 positions, so a new x gives a new position. x 4 keeps the
  // starting 0; x 5 to 9 give the five changes.
  for (int x = 4; x <= 9; ++x) {
    QTest::mouseMove(Bar, QPoint(x, 8));
    QTest::mouseMove(Bar, QPoint(x, 3));  // across the bar only: same pixel, no change
  }
  QTest::mouseRelease(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(9, 8));
  EXPECT_EQ(Changes.size(), 5u);
  EXPECT_EQ(Bar->ThumbX(), 9);
}

TEST_F(AdvTrackBarTest, PositionFromCodeMovesTheThumbWithoutFiring) {
  Bar->SetPosition(100);
  EXPECT_EQ(Bar->ThumbX(), 60);
  Bar->SetPosition(250);
  EXPECT_EQ(Bar->Position(), 100);
  Bar->SetPosition(-3);
  EXPECT_EQ(Bar->Position(), 0);
  EXPECT_EQ(Bar->ThumbX(), 4);
  EXPECT_TRUE(Changes.empty());
}

TEST_F(AdvTrackBarTest, MinAndMaxPushEachOtherAndThePosition) {
  Bar->SetPosition(80);
  Bar->SetMax(50);
  EXPECT_EQ(Bar->Position(), 50);
  Bar->SetMax(-10);
  EXPECT_EQ(Bar->Min(), -10);
  EXPECT_EQ(Bar->Position(), -10);
  // The range is now the single value -10, so raising Min to 20 must carry Max and the position up
  // with it.
  Bar->SetMin(20);
  EXPECT_EQ(Bar->Max(), 20);
  EXPECT_EQ(Bar->Position(), 20);
  EXPECT_TRUE(Changes.empty());
}

TEST_F(AdvTrackBarTest, AnEmptyRangeOrANarrowBarNeverDividesByZero) {
  Bar->SetMax(5);
  Bar->SetMin(5);
  Bar->resize(2 * Bar->TrackInset() + 1, 17);  // no pixels to move over
  Bar->repaint();
  QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(0, 8));
  QTest::mouseMove(Bar, QPoint(8, 8));
  QTest::mouseRelease(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
  EXPECT_EQ(Bar->Position(), 5);
  EXPECT_EQ(Bar->ThumbX(), Bar->TrackInset());
  Bar->resize(65, 17);
  QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 8));
  EXPECT_EQ(Bar->Position(), 5);
}

TEST_F(AdvTrackBarTest, OwnerPaintsTheInteriorAndInteriorChangedWaitsForOnChange) {
  QRect painted;
  int paints = 0;
  Bar->OnPaintInterior = [&](QPainter& painter, const QRect& interior) {
    painted = interior;
    ++paints;
    painter.fillRect(interior, Qt::red);
  };
  Bar->OnChange = [&] {
    // Runs during the press at the end of the test; the count taken here shows whether
    // InteriorChanged painted at once.
    const int before = paints;
    Bar->InteriorChanged();
    EXPECT_EQ(paints, before) << "no repaint from inside OnChange";
  };
  const QImage shot = Bar->grab().toImage();
  EXPECT_EQ(painted.left(), 4);
  EXPECT_EQ(shot.pixelColor(30, 5), QColor(Qt::red));
  const int before = paints;
  Bar->InteriorChanged();
  EXPECT_GT(paints, before);
  QTest::mousePress(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
}

}  // namespace
}  // namespace zv
