/*
 * Drives two splitters with simulated mouse input: a free bar inside a plain parent widget, and a
 * QSplitter with two panes. Both keep the same contract: while the button is down nothing moves,
 * and the release applies the move and calls OnMoved. The free bar's tests share one drag routine
 * that also checks the state halfway; the pane splitter has one test with its own window.
 */
#include "framework/controls/AdvSplitter.h"

#include <gtest/gtest.h>

#include <QTest>

#include "framework/controls/AdvGraphics.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// The bar is 4 wide in a parent of 300, so with a minimum of 30 its left edge may range from 30 to
// 266. window owns parent, which owns the bar.
class AdvFreeSplitterTest : public ::testing::Test {
protected:
  void SetUp() override {
    parent = new QWidget(&window);
    parent->setGeometry(0, 0, 300, 100);
    splitter = new TAdvFreeSplitter(parent);
    splitter->setGeometry(124, 0, 4, 100);
    splitter->SetMinSize(30);
    splitter->OnMoved = [this] { ++moves; };
    parent->show();
  }
  // A left drag of the splitter by dx pixels, in steps.
  void Drag(int dx) {
    const int startX = splitter->x();
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(2, 50));
    const int steps = 4;
    // Positions are relative to the bar, which works because it stays at startX until the release.
    // For dx = -40 the moves go to x = -8, -18, -28 and -38.
    for (int i = 1; i <= steps; ++i) {
      QMouseEvent move(QEvent::MouseMove, QPointF(2 + dx * i / steps, 50),
                       splitter->mapToGlobal(QPointF(2 + dx * i / steps, 50)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(splitter, &move);
      // By the second step half of dx is covered, -20 of -40; a drag within the threshold has no
      // preview to check.
      if (i == 2 && std::abs(dx) > QApplication::startDragDistance()) {
        EXPECT_EQ(splitter->DragState(), 2);
        EXPECT_EQ(PatternOverlayCount(parent), 1) << "one preview while dragging";
        EXPECT_EQ(splitter->x(), startX) << "the bar moves only on release";
      }
    }
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(2 + dx, 50));
  }

  test::TTestWindow window;
  QWidget* parent = nullptr;
  TAdvFreeSplitter* splitter = nullptr;
  int moves = 0;
};

TEST_F(AdvFreeSplitterTest, ADragMovesTheBarOnRelease) {
  Drag(-40);
  EXPECT_EQ(splitter->x(), 84);
  EXPECT_EQ(splitter->DragState(), 0);
  EXPECT_EQ(PatternOverlayCount(parent), 0) << "the preview is gone";
  EXPECT_EQ(moves, 1);
}

TEST_F(AdvFreeSplitterTest, TheBarStaysMinSizeAwayFromBothSides) {
  Drag(-200);
  EXPECT_EQ(splitter->x(), 30);
  Drag(400);
  EXPECT_EQ(splitter->x() + splitter->width(), 300 - 30);
  EXPECT_EQ(moves, 2);
}

TEST_F(AdvFreeSplitterTest, APressWithinTheDragThresholdDoesNotMoveButStillReports) {
  // A distance equal to the threshold is not yet a drag. The release still calls OnMoved, so a
  // call does not prove that the bar moved.
  Drag(QApplication::startDragDistance());
  EXPECT_EQ(splitter->x(), 124);
  EXPECT_EQ(moves, 1);
  QTest::mousePress(splitter, Qt::RightButton, {}, QPoint(2, 50));
  EXPECT_EQ(splitter->DragState(), 0) << "other buttons do not drag";
  QTest::mouseRelease(splitter, Qt::RightButton, {}, QPoint(2, 50));
  int doubleClicks = 0;
  splitter->OnDblClick = [&] { ++doubleClicks; };
  QTest::mouseDClick(splitter, Qt::LeftButton, {}, QPoint(2, 50));
  EXPECT_EQ(doubleClicks, 1);
}

TEST(AdvSplitter, PanesKeepTheirMinimumUnlessTheyMayDisappear) {
  test::TTestWindow window;
  auto* splitter = new TAdvSplitter(Qt::Horizontal, &window);
  splitter->resize(300, 100);
  auto* left = new QWidget;
  auto* right = new QWidget;
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->SetMinSize(40);
  splitter->show();
  EXPECT_FALSE(splitter->opaqueResize()) << "a preview, and the move on release";
  EXPECT_TRUE(splitter->isCollapsible(0));
  EXPECT_EQ(left->minimumWidth(), 40);
  splitter->SetCanDisappear(false);
  EXPECT_FALSE(splitter->isCollapsible(0));
  // When panes may not disappear, the minimum is one more than SetMinSize asked for, 40 + 1, and
  // the 10 requested below is raised to it.
  EXPECT_EQ(left->minimumWidth(), 41);
  splitter->setSizes({10, 290});
  EXPECT_GE(splitter->sizes()[0], 41);

  std::vector<int> moved, doubleClicked;
  splitter->OnMoved = [&](int handle) { moved.push_back(handle); };
  splitter->OnDblClick = [&](int handle) { doubleClicked.push_back(handle); };
  // QSplitter keeps handle 0 hidden, so handle 1 is the one between the panes; both callbacks
  // receive this index.
  QSplitterHandle* handle = splitter->handle(1);
  QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(1, 50));
  EXPECT_EQ(doubleClicked, std::vector<int>{1});
  const int before = splitter->sizes()[0];
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(1, 50));
  QMouseEvent move(QEvent::MouseMove, QPointF(31, 50), handle->mapToGlobal(QPointF(31, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  EXPECT_EQ(splitter->sizes()[0], before) << "nothing moves before the release";
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(31, 50));
  EXPECT_EQ(splitter->sizes()[0], before + 30);
  EXPECT_EQ(moved, std::vector<int>{1});
}

}  // namespace
}  // namespace zv
