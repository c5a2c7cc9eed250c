/*
 * Tests the speed button with simulated presses, moves and drags, and the hover timer that the
 * buttons share. Every button made by the fixture appends itself to one list of clicks, so a test
 * can tell a click from a press that led elsewhere. Only one widget at a time owns the hover
 * timer, which is how a button loses its highlight when the mouse reaches another. Tests that open
 * a menu need a TMenuCloser first, because an open menu runs its own loop until something closes
 * it.
 */
#include "framework/controls/AdvButtons.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <memory>

#include "framework/controls/AdvImageList.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// Closes the menu as soon as it is open and notes that it was; the menu's own loop runs meanwhile.
class TMenuCloser {
public:
  // Has to exist before the press that opens the menu, and to be destroyed before the menu, whose
  // pointer the timer's function keeps.
  explicit TMenuCloser(QMenu* menu) {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this, menu] {
      if (!menu->isVisible()) return;
      // Closing hides the menu, so later ticks return above and each opening counts once.
      ++Opened;
      OpenedAfter = Clock.elapsed();
      menu->close();
    });
    Clock.start();
    FTimer.start();
  }
  int Opened = 0;
  qint64 OpenedAfter = -1;
  QElapsedTimer Clock;

private:
  QTimer FTimer;
};

class AdvSpeedButtonTest : public ::testing::Test {
protected:
  // Group 0 leaves the button ungrouped. The window owns the button.
  TAdvSpeedButton* Make(int x, int group = 0) {
    auto* button = new TAdvSpeedButton(&window);
    button->move(x, 10);
    button->SetGroupIndex(group);
    button->OnClick = [this, button] { clicks.push_back(button); };
    button->show();
    return button;
  }
  void Click(TAdvSpeedButton* button, Qt::MouseButton which = Qt::LeftButton) {
    // The middle of a button 24 pixels square.
    QTest::mouseClick(button, which, {}, QPoint(12, 12));
  }

  test::TTestWindow window;
  std::vector<TAdvSpeedButton*> clicks;
};

TEST_F(AdvSpeedButtonTest, IsCreatedTwentyFourSquareAndClicksInsideOnly) {
  TAdvSpeedButton* button = Make(10);
  EXPECT_EQ(button->size(), QSize(24, 24));
  Click(button);
  EXPECT_EQ(clicks.size(), 1u);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(button->VisualState(), vsPressed);
  // At x 40 the mouse is beyond the 24 pixel width, yet the press is still held.
  QTest::mouseMove(button, QPoint(40, 12));
  EXPECT_EQ(button->VisualState(), vsUp) << "dragged outside the button shows up";
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 12));
  EXPECT_EQ(clicks.size(), 1u) << "a release outside does not click";
  EXPECT_FALSE(button->Dragging());
  Click(button, Qt::RightButton);
  EXPECT_EQ(clicks.size(), 1u) << "without a menu only the left button presses";
}

TEST_F(AdvSpeedButtonTest, OnlyOneButtonIsHotAndTheFirstDimsAtOnce) {
  TAdvSpeedButton* first = Make(10);
  TAdvSpeedButton* second = Make(40);
  QTest::mouseMove(first, QPoint(12, 12));
  EXPECT_TRUE(first->Hot());
  // The timer's owner is the hot button, so it moves along with the mouse and is null once the
  // mouse is over neither.
  EXPECT_EQ(HoverTimerOwner(), first);
  QTest::mouseMove(second, QPoint(12, 12));
  EXPECT_FALSE(first->Hot());
  EXPECT_TRUE(second->Hot());
  EXPECT_EQ(HoverTimerOwner(), second);
  QTest::mouseMove(&window, QPoint(200, 200));
  EXPECT_FALSE(second->Hot());
  EXPECT_EQ(HoverTimerOwner(), nullptr);
}

TEST(AdvHoverTimer, AcquiringTellsThePreviousOwnerOnce) {
  test::TTestWindow window;
  QWidget a(&window), b(&window);
  int dropsOfA = 0;
  AcquireHoverTimer([&] { ++dropsOfA; }, &a);
  AcquireHoverTimer([] {}, &b);
  EXPECT_EQ(dropsOfA, 1);
  ReleaseHoverTimer(&a);
  EXPECT_EQ(HoverTimerOwner(), &b) << "only the owner releases";
  ReleaseHoverTimer(&b);
  EXPECT_EQ(HoverTimerOwner(), nullptr);
}

TEST_F(AdvSpeedButtonTest, AQuickClickClicksAndAHoldOpensTheMenuInstead) {
  TAdvSpeedButton* button = Make(10);
  QMenu menu;
  menu.addAction(QStringLiteral("Item"));
  button->SetMenu(&menu);
  Click(button);
  EXPECT_EQ(clicks.size(), 1u);

  TMenuCloser closer(&menu);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(button->PressState(), 1) << "the menu is pending";
  QTRY_COMPARE(closer.Opened, 1);
  // The closer's clock starts before the press, so the measured time is not shorter than the real
  // wait; the 10 ms taken off leave room for a timer that fires early.
  EXPECT_GE(closer.OpenedAfter, SpeedButtonMenuDelay - 10);
  EXPECT_EQ(button->PressState(), 0);
  EXPECT_FALSE(button->Dragging());
  EXPECT_EQ(clicks.size(), 1u) << "the held press opened the menu and did not click";
  // The release comes after the menu has closed and must not complete the press as a click.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(AdvSpeedButtonTest, TheRightButtonOrAMissingClickHandlerOpensTheMenuAtOnce) {
  TAdvSpeedButton* button = Make(10);
  QMenu menu;
  menu.addAction(QStringLiteral("Item"));
  button->SetMenu(&menu);
  TMenuCloser closer(&menu);
  QTest::mousePress(button, Qt::RightButton, {}, QPoint(12, 12));
  EXPECT_EQ(closer.Opened, 1) << "the menu showed during the press";
  EXPECT_EQ(button->PressState(), 0);
  QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(12, 12));
  // With no click handler there is no click to tell from a hold, so the left button needs no delay
  // either.
  button->OnClick = nullptr;
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(closer.Opened, 2);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_TRUE(clicks.empty());
}

TEST_F(AdvSpeedButtonTest, AGroupKeepsOneButtonDown) {
  TAdvSpeedButton* a = Make(10, 1);
  TAdvSpeedButton* b = Make(40, 1);
  TAdvSpeedButton* other = Make(70, 2);
  Click(a);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->VisualState(), vsDown);
  Click(other);
  EXPECT_TRUE(a->Down()) << "another group leaves it alone";
  Click(b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_EQ(a->VisualState(), vsUp);
  Click(b);
  EXPECT_TRUE(b->Down()) << "without AllowAllUp the down button stays down";
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp()) << "the group takes the setting";
  Click(b);
  EXPECT_FALSE(b->Down());
  // All five clicks count, including the one that left b down and the one that let it up.
  EXPECT_EQ(clicks.size(), 5u);
}

TEST_F(AdvSpeedButtonTest, AnUngroupedButtonNeverGoesDown) {
  TAdvSpeedButton* button = Make(10);
  button->SetDown(true);
  EXPECT_FALSE(button->Down());
  Click(button);
  EXPECT_FALSE(button->Down());
}

TEST_F(AdvSpeedButtonTest, DisablingShowsTheDisabledStateAndEnablingRestoresDown) {
  TAdvSpeedButton* button = Make(10, 1);
  // The down state is kept while the button is disabled; only the picture changes, which is why it
  // returns as vsDown.
  button->SetDown(true);
  button->setEnabled(false);
  EXPECT_EQ(button->VisualState(), vsDisabled);
  Click(button);
  EXPECT_TRUE(clicks.empty());
  button->setEnabled(true);
  EXPECT_EQ(button->VisualState(), vsDown);
}

TEST_F(AdvSpeedButtonTest, ADragItAcceptsHighlightsIt) {
  TAdvSpeedButton* button = Make(10);
  // The handler reads this by reference, so the same handler can first accept and later refuse.
  bool accept = true;
  button->OnDragOver = [&](QObject*, const QPoint&, TDragState, bool& accepted) { accepted = accept; };
  TAdvDragObject object;
  TAdvDragMimeData data(&object);
  QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->DropHighlight());
  QDragLeaveEvent leave;
  QApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->DropHighlight());
  accept = false;
  QDragEnterEvent refused(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &refused);
  EXPECT_FALSE(button->DropHighlight());
}

TEST_F(AdvSpeedButtonTest, AnImageListThatGoesClearsItself) {
  TAdvSpeedButton* button = Make(10);
  auto images = TAdvImageList::CreateFromResource(16, 16, QStringLiteral("ADVCTRLS_MENU"));
  button->SetImages(images.get());
  button->SetImageIndex(1);
  (void)button->grab();
  // The button does not own the list. Its pointer has to become null when the list goes, or the
  // next painting would use a destroyed object.
  images.reset();
  EXPECT_EQ(button->Images(), nullptr);
  (void)button->grab();
}

TEST_F(AdvSpeedButtonTest, TheHintSplitsIntoToolTipAndStatusTip) {
  TAdvSpeedButton* button = Make(10);
  button->SetHint(QStringLiteral("Zoom|Zooms into the picture"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Zoom"));
  EXPECT_EQ(button->statusTip(), QStringLiteral("Zooms into the picture"));
  // Empties the tool tip but keeps the stored hint whole.
  button->SetShowHint(false);
  EXPECT_TRUE(button->toolTip().isEmpty());
  EXPECT_EQ(button->Hint(), QStringLiteral("Zoom|Zooms into the picture"));
}

}  // namespace
}  // namespace zv
