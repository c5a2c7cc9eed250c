/*
 * Drives the roll-up bars and the dock bar with its stacked tool panels through simulated clicks,
 * drags and direct calls, then reads back sizes, hints, visibility and fired callbacks. The plain
 * bars roll up to the height of their grip, while the dock bar rolls in sideways to a narrow
 * strip. In the dock bar tests a fixture owns the window, and panels come from AddToolForm. A
 * change to one panel, such as a collapse or a drag of its lower strip, moves the panels below it
 * and alters the total height that decides whether a scroll bar shows.
 */
#include "framework/controls/AdvBars.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QWhatsThis>

#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvToolPanel.h"
#include "platform/Exception.h"
#include "tests/framework/controls/ToolFormTestSupport.h"

namespace zv {
namespace {

// ---- roll-up bars

TEST(AdvBar, RollingUpAndBackRestoresTheHeightAndTheChildren) {
  test::TTestWindow window;
  auto* bar = new TAdvBar(&window);
  bar->setGeometry(0, 0, 300, 40);
  auto* shown = new QLabel(QStringLiteral("shown"), bar);
  auto* hidden = new QLabel(QStringLiteral("hidden"), bar);
  hidden->hide();
  bar->show();
  std::vector<std::string> events;
  bar->OnRollChanging = [&] { events.push_back("changing"); };
  bar->OnRollChange = [&] { events.push_back("change"); };

  // A click on the grip toggles the bar, so two clicks bring it back. Each toggle fires
  // OnRollChanging and then OnRollChange.
  bar->Grip()->Click();
  EXPECT_TRUE(bar->RolledUp());
  EXPECT_EQ(bar->height(), bar->Grip()->height());
  EXPECT_EQ(bar->Grip()->size(), QSize(24 + 2, 7 + 2)) << "the horizontal grip";
  EXPECT_TRUE(shown->isHidden());
  EXPECT_TRUE(bar->Grip()->isVisible());

  bar->Grip()->Click();
  EXPECT_FALSE(bar->RolledUp());
  EXPECT_EQ(bar->height(), 40);
  EXPECT_EQ(bar->Grip()->size(), QSize(10 + 2, 26 + 2)) << "the vertical grip";
  EXPECT_FALSE(shown->isHidden());
  // The bar has to remember which children it hid itself; showing all of them on the way back
  // would reveal this one.
  EXPECT_TRUE(hidden->isHidden()) << "a child hidden before stays hidden";
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "change", "changing", "change"}));
  bar->RollUp();
  bar->RollUp();
  // Four events came from the two clicks and two from the first RollUp; the second RollUp adds
  // none.
  EXPECT_EQ(events.size(), 6u) << "rolling up a rolled-up bar does nothing";
}

TEST(AdvBar, ABarMadeRolledUpShowsOnlyItsGrip) {
  test::TTestWindow window;
  auto* bar = new TAdvBar(&window);
  bar->setGeometry(0, 0, 300, 40);
  bar->SetRolledUp(true);
  // The child arrives after the bar is rolled up, so hiding the children present at that moment is
  // not enough. The height of 40 was set before and has to survive until the bar opens.
  auto* child = new QLabel(QStringLiteral("inside"), bar);
  bar->show();
  EXPECT_FALSE(child->isVisible());
  EXPECT_TRUE(bar->Grip()->isVisible());
  bar->SetRolledUp(false);
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(bar->height(), 40);
}

TEST(AdvBar, TheGripHintNamesTheCaption) {
  test::TTestWindow window;
  auto* bar = new TAdvBar(&window);
  // The text before the separator is what the tool tip shows, and nothing follows it here. The
  // verb names what a click would do next, so it flips with the state.
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Hide|"));
  bar->SetRolledUp(true);
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Show|"));
  bar->SetCaption(QStringLiteral("Layers"));
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Show Layers|"));
  bar->SetRolledUp(false);
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Hide Layers|"));
  EXPECT_EQ(bar->Grip()->toolTip(), QStringLiteral("Hide Layers"));
  bar->SetShowGripHint(false);
  EXPECT_TRUE(bar->Grip()->toolTip().isEmpty());
}

TEST(AdvToolBar, IsThirtyHighAndLaysItsChildrenRightOfTheGrip) {
  test::TTestWindow window;
  auto* bar = new TAdvToolBar(&window);
  bar->resize(300, 30);
  auto* layout = new QHBoxLayout(bar);
  auto* label = new QLabel(QStringLiteral("tool"), bar);
  layout->addWidget(label);
  bar->show();
  // Lets the layout place the label before its position is read.
  QApplication::processEvents();
  EXPECT_EQ(bar->height(), 30);
  EXPECT_GE(label->x(), bar->Grip()->width());
  (void)bar->grab();
  bar->SetRolledUp(true);
  EXPECT_EQ(bar->height(), bar->Grip()->height());
  bar->SetRolledUp(false);
  EXPECT_EQ(bar->height(), 30);
}

// ---- the dock bar

class AdvDockBarTest : public ::testing::Test {
protected:
  test::TDockWindow window;
  // Initialised from window, which therefore has to be declared first.
  TAdvDockBar* bar = window.DockBar;
  // The style decides how wide a scroll bar is, so expected widths are computed from it.
  int Extent() const { return window.style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
};

TEST_F(AdvDockBarTest, PanelsStackAndExpandToTheirFormsHeight) {
  TToolPanel* a = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  TToolPanel* b = bar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
  EXPECT_EQ(bar->GetToolPanelCount(), 2);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_TRUE(a->Expanded());
  // A panel adds 28 to its form's height: the form starts at 23 and, at 120 high, ends at 143,
  // which leaves 5 below it in 148.
  EXPECT_EQ(a->height(), 120 + 28);
  EXPECT_EQ(b->height(), 100 + 28);
  EXPECT_EQ(b->y(), a->height());
  EXPECT_EQ(a->ToolForm()->geometry(), QRect(1, 23, a->width() - 2, 120));
  EXPECT_EQ(a->ShowButton()->Hint(), QStringLiteral("Hide|"));
  EXPECT_TRUE(a->HelpButton()->isEnabled());

  int changes = 0;
  bar->OnChange = [&] { ++changes; };
  a->Collapse();
  EXPECT_EQ(a->height(), 22);
  EXPECT_EQ(b->y(), 22);
  EXPECT_TRUE(a->ToolForm()->isHidden());
  EXPECT_EQ(a->ShowButton()->Hint(), QStringLiteral("Show|"));
  EXPECT_FALSE(a->HelpButton()->isEnabled());
  QTest::mouseDClick(a, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_TRUE(a->Expanded()) << "a double click on the caption toggles";
  EXPECT_EQ(a->height(), 148);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(bar->DockPanel()->TotalHeight(), 148 + 128);
}

TEST_F(AdvDockBarTest, FindToolPanelFindsDescendantsAndRaisesForOthers) {
  bar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
  TToolPanel* derived = bar->AddToolForm(ToolFormClassOf<test::TDerivedToolForm>());
  // No panel was made for TToolFormA itself; the match comes from a form class derived from it.
  EXPECT_EQ(bar->FindToolPanel(test::TToolFormA::staticMetaObject), derived);
  try {
    bar->FindToolPanel(test::TToolFormC::staticMetaObject);
    FAIL() << "expected an exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Tool class not found");
  }
}

TEST_F(AdvDockBarTest, TheMinimumWidthKeepsRoomForAScrollBarWhenAllPanelsFit) {
  EXPECT_EQ(bar->MinWidth(), 128);
  bar->AddToolForm(ToolFormClassOf<test::TLimitedToolForm>());
  // The extent of a scroll bar is counted although none is needed yet, so there is room for one
  // when it appears.
  const int expected = 200 + bar->Grip()->width() + 2 + Extent() + 2;
  EXPECT_EQ(bar->MinWidth(), expected);
  EXPECT_EQ(bar->DockWidth(), expected);
  EXPECT_EQ(bar->width(), expected);
  bar->SetDockWidth(100);
  EXPECT_EQ(bar->DockWidth(), expected) << "never narrower than the minimum";
}

TEST_F(AdvDockBarTest, TheLeftEdgeDragsWithinItsLimits) {
  bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  const int minimum = bar->MinWidth();
  // Presses on the strip at the left edge, moves in two steps and releases. A negative dx widens
  // the bar, since it is the left edge that moves.
  auto drag = [&](int dx) {
    const QPoint start(5, 100);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    EXPECT_TRUE(bar->WidthDragging());
    EXPECT_EQ(PatternOverlayCount(&window), 1) << "a column shows where the edge goes";
    QTest::mouseMove(bar, start + QPoint(dx / 2, 0));
    QTest::mouseMove(bar, start + QPoint(dx, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, start + QPoint(dx, 0));
    EXPECT_EQ(PatternOverlayCount(&window), 0);
    QApplication::processEvents();
  };
  // Far past either limit: the window is 900 wide, so the bar stops at 836, and on the way back at
  // its minimum width.
  drag(-2000);
  EXPECT_EQ(bar->DockWidth(), 900 - 64) << "64 pixels from the parent's left at most";
  drag(2000);
  EXPECT_EQ(bar->DockWidth(), minimum);
  drag(-50);
  EXPECT_EQ(bar->DockWidth(), minimum + 50);
  EXPECT_EQ(bar->width(), minimum + 50);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 100));
  EXPECT_FALSE(bar->WidthDragging()) << "only the strip below the grip drags";
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 100));
}

TEST_F(AdvDockBarTest, RollingInLeavesATwelvePixelStrip) {
  bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  const int width = bar->DockWidth();
  int changes = 0;
  bar->OnChange = [&] { ++changes; };
  bar->Grip()->Click();
  EXPECT_TRUE(bar->RolledUp());
  EXPECT_EQ(bar->width(), 12);
  EXPECT_TRUE(bar->DockPanel()->isHidden());
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Show Tools|"));
  bar->Grip()->Click();
  EXPECT_EQ(bar->width(), width);
  EXPECT_FALSE(bar->DockPanel()->isHidden());
  EXPECT_EQ(bar->Grip()->Hint(), QStringLiteral("Hide Tools|"));
  EXPECT_EQ(changes, 2);
}

TEST_F(AdvDockBarTest, PanelsScrollWhenTheyDoNotFitAndNarrowForTheBar) {
  std::vector<TToolPanel*> panels;
  for (int i = 0; i < 5; ++i) panels.push_back(bar->AddToolForm(ToolFormClassOf<test::TToolFormA>()));
  TDockPanel* area = bar->DockPanel();
  EXPECT_EQ(area->TotalHeight(), 5 * 148);
  EXPECT_TRUE(area->VertScrollBar().IsShown());
  // The five panels need 740 pixels, and the scroll range is what the area cannot show of them.
  EXPECT_EQ(area->VertScrollBar().Maximum(), 5 * 148 - area->height());
  EXPECT_EQ(panels[0]->width(), area->width() - Extent());
  panels[4]->Collapse();
  panels[4]->Expand();
  EXPECT_EQ(area->VertScrollBar().Position(), area->VertScrollBar().Maximum())
      << "expanding scrolls the panel into view";
  EXPECT_EQ(panels[4]->y() + panels[4]->height(), area->Contents()->height());
  for (TToolPanel* panel : panels) panel->Collapse();
  // Five collapsed panels take 5 * 22 = 110 pixels, so the scroll bar goes and the panels get its
  // width back.
  EXPECT_FALSE(area->VertScrollBar().IsShown());
  EXPECT_EQ(panels[0]->width(), area->width());
}

TEST_F(AdvDockBarTest, APanelResizesByItsStripWithinItsFormsLimits) {
  TToolPanel* panel = bar->AddToolForm(ToolFormClassOf<test::TLimitedToolForm>());
  TToolPanel* below = bar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
  const QPoint strip(50, panel->height() - 2);
  QTest::mousePress(panel, Qt::LeftButton, {}, strip);
  EXPECT_TRUE(panel->ResizeDragging());
  // Asks for far less than the form allows. The band stops with its top at 124, four pixels above
  // the lower edge the panel then gets at 128.
  QTest::mouseMove(panel, strip - QPoint(0, 200));
  EXPECT_EQ(panel->ResizeBand().top(), panel->y() + 124);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, strip - QPoint(0, 200));
  EXPECT_EQ(panel->height(), 128) << "a form at least 100 high keeps the panel at 128";
  EXPECT_EQ(panel->ExpandedHeight(), 128);
  EXPECT_EQ(below->y(), panel->y() + 128);
  const QPoint lower(50, panel->height() - 2);
  QTest::mousePress(panel, Qt::LeftButton, {}, lower);
  QTest::mouseMove(panel, lower + QPoint(0, 60));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, lower + QPoint(0, 60));
  EXPECT_EQ(panel->height(), 188);
  panel->SetExpandedHeight(20);
  EXPECT_EQ(panel->height(), 128) << "the expanded height keeps the same limit";
}

TEST_F(AdvDockBarTest, OpacityStaysBetween31And255) {
  TToolPanel* panel = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  EXPECT_EQ(panel->Opacity(), 255);
  // Values out of range are clamped and not refused.
  panel->SetOpacity(300);
  EXPECT_EQ(panel->Opacity(), 255);
  panel->SetOpacity(0);
  EXPECT_EQ(panel->Opacity(), 31);
}

TEST_F(AdvDockBarTest, ARightReleaseAsksForThePopupMenu) {
  TToolPanel* panel = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  std::vector<QPoint> popups;
  bar->OnPopup = [&](const QPoint& at) { popups.push_back(at); };
  QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(30, 10));
  // The bar itself asks too, away from its panels, and each click gives one request.
  QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(5, 200));
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0], panel->mapToGlobal(QPoint(30, 10)));
}

TEST_F(AdvDockBarTest, TheAppActiveFlagColoursEveryCaption) {
  TToolPanel* panel = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  const QImage inactive = panel->grab(QRect(0, 0, panel->width(), 22)).toImage();
  bar->SetAppActive(true);
  const QImage active = panel->grab(QRect(0, 0, panel->width(), 22)).toImage();
  EXPECT_NE(inactive, active);
  // The point is scaled because the grabbed image is in device pixels.
  EXPECT_EQ(active.pixelColor(QPoint(40, 3) * active.devicePixelRatio()),
            ColorValueToQColor(0x80000002u, panel->palette()))
      << "the active caption colour";
}

TEST_F(AdvDockBarTest, TheHelpButtonStaysDownWhileWhatsThisLasts) {
  TToolPanel* panel = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  QTest::mouseClick(panel->HelpButton(), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
  // The button follows the mode and not the mouse: the click is over, yet it stays down until the
  // mode is left.
  EXPECT_TRUE(panel->HelpButton()->Down());
  QWhatsThis::leaveWhatsThisMode();
  EXPECT_FALSE(panel->HelpButton()->Down());
}

TEST_F(AdvDockBarTest, OffersKeysToTheToolWindowsInTurn) {
  bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  // The event is handed over directly and not sent, so the result alone tells whether a tool
  // window took the key.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  EXPECT_FALSE(bar->IsShortCut(&key)) << "the base tool window takes no key";
}

}  // namespace
}  // namespace zv
