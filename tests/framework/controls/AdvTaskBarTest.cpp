/*
 * Checks how a task panel fits one button per MDI window into a given width, and what clicks on
 * those buttons do. The panel tests add windows, then call RequestBounds, which settles the button
 * width, the first x and the number shown; the mouse events aim at pixels derived from that
 * layout. Windows that do not fit are reached through the overflow menu. The last test places the
 * panel inside a status bar.
 */
#include "framework/controls/AdvTaskBar.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

#include "foundation/CommonUtils.h"
#include "framework/controls/Commands.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// Titles count from 1 and Document() from 0, so "Fractal 8" is Document(7). Window must stay
// declared before Area and Panel, which are created as its children and freed by it.
class TaskPanelTest : public testing::Test {
protected:
  void AddWindows(int count) {
    for (int i = 0; i < count; ++i) {
      QMdiSubWindow* form = Area->addSubWindow(new QWidget);
      form->setWindowTitle(QStringLiteral("Fractal %1").arg(i + 1));
      form->show();
      Panel->AddDocument(form);
    }
  }
  QAction* WindowItem(const char* name) { return Panel->WindowMenu()->findChild<QAction*>(name); }

  test::TTestWindow Window;
  QMdiArea* Area = new QMdiArea(&Window);
  TTaskPanel* Panel = new TTaskPanel(&Window);
};

TEST_F(TaskPanelTest, ThreeWindowsInFourHundredPixelsGetFullButtonsAtTheRight) {
  AddWindows(3);
  Panel->RequestBounds(QRect(0, 280, 400, 18));
  // Three buttons of 100 fill the right 300 of 400 pixels, so the first covers x = 100 to 199. Row
  // 18 is already outside a panel 18 high.
  EXPECT_EQ(Panel->VisibleCount(), 3);
  EXPECT_EQ(Panel->ButtonWidth(), 100);
  EXPECT_EQ(Panel->FirstX(), 100);
  EXPECT_TRUE(Panel->AllVisible());
  EXPECT_EQ(Panel->HitTest(QPoint(99, 5)), -1);
  EXPECT_EQ(Panel->HitTest(QPoint(100, 5)), 0);
  EXPECT_EQ(Panel->HitTest(QPoint(399, 5)), 2);
  EXPECT_EQ(Panel->HitTest(QPoint(250, 18)), -1);
}

TEST_F(TaskPanelTest, TenWindowsInThreeHundredEighteenShowSixAndTheOverflowButton) {
  AddWindows(10);
  Panel->RequestBounds(QRect(0, 280, 318, 18));
  EXPECT_EQ(Panel->VisibleCount(), 6);
  EXPECT_EQ(Panel->ButtonWidth(), 50);
  // The widths add up exactly: 6 + 6 * 50 = 306, and 306 + 12 = 318. The overflow button's hit
  // index equals VisibleCount().
  EXPECT_EQ(Panel->FirstX(), 6);
  EXPECT_EQ(Panel->width(), 318);
  EXPECT_EQ(Panel->HitTest(QPoint(305, 5)), 5);
  EXPECT_EQ(Panel->HitTest(QPoint(306, 5)), 6);  // the overflow button: the last 12 pixels

  QTest::mousePress(Panel, Qt::LeftButton, Qt::NoModifier, QPoint(310, 5));
  const auto items = Panel->OverflowMenu()->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "Fractal 7");
  EXPECT_EQ(items[3]->text(), "Fractal 10");
  Panel->OverflowMenu()->hide();
  items[1]->trigger();
  EXPECT_EQ(Area->activeSubWindow(), Panel->Document(7));
}

TEST_F(TaskPanelTest, TheOverflowListsTheHiddenWindowsAsItemsOfItsRegisteredList) {
  AddWindows(10);
  Panel->RequestBounds(QRect(0, 280, 318, 18));
  // Document(8) is "Fractal 9", the third of the hidden windows 7 to 10, hence the check mark at i
  // == 2. Activating it does not bring it among the visible buttons.
  Area->setActiveSubWindow(Panel->Document(8));
  ASSERT_NE(Commands().Find("TaskPanel.Windows"), nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::mousePress(Panel, Qt::LeftButton, Qt::NoModifier, QPoint(310, 5));
    const QList<QAction*> shown = Panel->OverflowMenu()->actions();
    // Opening it again refills it: the earlier items are gone from the list too.
    const std::vector<QAction*> items = Panel->CommandSet().Items("TaskPanel.Windows");
    EXPECT_EQ(std::vector<QAction*>(shown.begin(), shown.end()), items);
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(CommandIdOf(items[i]), "TaskPanel.Windows");
      EXPECT_EQ(items[i]->text(), QStringLiteral("Fractal %1").arg(i + 7));
      EXPECT_EQ(items[i]->isChecked(), i == 2) << "only the active window is checked";
    }
    Panel->OverflowMenu()->hide();
  }
}

TEST_F(TaskPanelTest, APanelTooNarrowForOneButtonWidensToTheLeft) {
  AddWindows(2);
  Panel->RequestBounds(QRect(300, 280, 40, 18));
  // (40 - 18) div 50 = 0 buttons of 100: the panel needs 18 pixels and keeps its right edge.
  EXPECT_EQ(Panel->VisibleCount(), 0);
  // right() is the last pixel inside a QRect: 300 + 40 - 1 = 339.
  EXPECT_EQ(Panel->geometry().right(), 339);
}

TEST_F(TaskPanelTest, ClickActivatesAndRestoresAWindow) {
  AddWindows(3);
  Panel->RequestBounds(QRect(0, 280, 400, 18));
  Panel->Document(0)->showMinimized();
  QTest::mouseClick(Panel, Qt::LeftButton, Qt::NoModifier, QPoint(150, 9));
  EXPECT_EQ(Area->activeSubWindow(), Panel->Document(0));
  EXPECT_FALSE(Panel->Document(0)->isMinimized());
}

TEST_F(TaskPanelTest, WindowMenuOffersRestoreOnlyForAMinimizedWindow) {
  AddWindows(3);
  Panel->RequestBounds(QRect(0, 280, 400, 18));
  Panel->Document(1)->showMinimized();
  // x = 250 is the second button and 350 the third. The items are enabled afresh for the window
  // clicked, and the menu's target outlasts hiding it, so RestoreItem still works below.
  QTest::mouseClick(Panel, Qt::RightButton, Qt::NoModifier, QPoint(250, 9));
  EXPECT_EQ(Panel->MenuWindow(), Panel->Document(1));
  EXPECT_TRUE(WindowItem("RestoreItem")->isEnabled());
  EXPECT_FALSE(WindowItem("MinimizeItem")->isEnabled());
  EXPECT_EQ(WindowItem("CloseItem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
  Panel->WindowMenu()->hide();
  WindowItem("RestoreItem")->trigger();
  EXPECT_FALSE(Panel->Document(1)->isMinimized());

  QTest::mouseClick(Panel, Qt::RightButton, Qt::NoModifier, QPoint(350, 9));
  EXPECT_FALSE(WindowItem("RestoreItem")->isEnabled());
  EXPECT_TRUE(WindowItem("MinimizeItem")->isEnabled());
  Panel->WindowMenu()->hide();
}

TEST_F(TaskPanelTest, AClosedWindowLeavesThePanel) {
  AddWindows(3);
  Panel->RequestBounds(QRect(0, 280, 400, 18));
  // The panel drops a destroyed window at once, without the event loop running, and the windows
  // after it move down one index.
  delete Panel->Document(1);
  EXPECT_EQ(Panel->DocumentCount(), 2);
  EXPECT_EQ(Panel->Document(1)->windowTitle(), "Fractal 3");
}

TEST(TaskStatusBarTest, PlacesThePanelAfterTheFixedPanels) {
  test::TTestWindow window;
  auto* bar = new TTaskStatusBar(&window);
  bar->setSizeGripEnabled(false);
  bar->AddPanel(120);
  bar->AddPanel(80);
  bar->AddPanel(10);
  bar->setGeometry(0, 270, 400, 24);
  bar->LayoutTaskPanel();
  const QRect placed = bar->TaskPanel()->geometry();
  // 120 + 80 = 200: the last panel's width of 10 is not counted, so the task panel begins where
  // that one does. The bar's last pixel is 399, so a right edge of 398 leaves one free.
  EXPECT_EQ(placed.left(), 200);
  EXPECT_EQ(placed.right(), 398);
  EXPECT_EQ(placed.height(), ScaleForDpi(18));
  bar->SetTaskPanelVisible(false);
  EXPECT_FALSE(bar->TaskPanel()->isVisible());
}

}  // namespace
}  // namespace zv
