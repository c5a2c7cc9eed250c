#include "framework/controls/AdvDockGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

// ---- drop target

// A dock panel at (1000, 100), 200 wide and 400 high, with three docked panels of heights 100, 22
// and 150 (indexes 0, 2 and 3; index 1 floats).
const QRect kDock(1000, 100, 200, 400);
const std::vector<TDockedPanelRect> kDocked = {
    {0, QRect(1000, 100, 200, 100)}, {2, QRect(1000, 200, 200, 22)}, {3, QRect(1000, 222, 200, 150)}};

struct TDropCase {
  const char* Name;
  QPoint Cursor;
  std::vector<TDockedPanelRect> Docked;
  int DraggedHeight;
  std::optional<TDockDrop> Expected;
};

std::string DropName(const ::testing::TestParamInfo<TDropCase>& info) { return info.param.Name; }

class FindDockDropTest : public ::testing::TestWithParam<TDropCase> {};

TEST_P(FindDockDropTest, GivesTheTargetAndItsRectangle) {
  const TDropCase& c = GetParam();
  const std::optional<TDockDrop> drop = FindDockDrop(c.Cursor, kDock, c.Docked, c.DraggedHeight);
  ASSERT_EQ(drop.has_value(), c.Expected.has_value());
  if (!drop) return;
  EXPECT_EQ(drop->TargetIndex, c.Expected->TargetIndex);
  EXPECT_EQ(drop->Rect, c.Expected->Rect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDockDropTest,
    ::testing::Values(
        // Over a panel: that panel's place, as high as the dragged panel.
        TDropCase{"OverTheFirstPanel", {1100, 150}, kDocked, 80, TDockDrop{0, QRect(1000, 100, 200, 80)}},
        TDropCase{"OverACollapsedPanel", {1100, 210}, kDocked, 80, TDockDrop{2, QRect(1000, 200, 200, 80)}},
        TDropCase{"OverTheLastPanelCutAtTheBottom", {1100, 300}, kDocked, 300,
                  TDockDrop{3, QRect(1000, 222, 200, 278)}},
        TDropCase{"OnAPanelsTopEdge", {1000, 222}, kDocked, 50, TDockDrop{3, QRect(1000, 222, 200, 50)}},
        // Below the last panel: the end of the list, from the last panel's bottom.
        TDropCase{"BelowTheLastPanel", {1100, 450}, kDocked, 100, TDockDrop{-1, QRect(1000, 372, 200, 100)}},
        TDropCase{"BelowTheLastPanelCut", {1100, 450}, kDocked, 200, TDockDrop{-1, QRect(1000, 372, 200, 128)}},
        TDropCase{"IntoAnEmptyDockBar", {1100, 450}, {}, 100, TDockDrop{-1, QRect(1000, 100, 200, 100)}},
        // A panel scrolled half out of view shows its place from the area's top.
        TDropCase{"OverAPanelScrolledOut", {1100, 120}, {{4, QRect(1000, 40, 200, 100)}}, 90,
                  TDockDrop{4, QRect(1000, 100, 200, 90)}},
        // Beside panels that reach below the area (over its scroll bar): the end of the list at the bottom.
        TDropCase{"OverTheScrollBarOfALongList", {1195, 300}, {{0, QRect(1000, 100, 180, 600)}}, 100,
                  TDockDrop{-1, QRect(1000, 400, 200, 100)}},
        // Outside the area the drop floats.
        TDropCase{"LeftOfTheDockBar", {999, 150}, kDocked, 80, std::nullopt},
        TDropCase{"BelowTheDockBar", {1100, 500}, kDocked, 80, std::nullopt},
        TDropCase{"AboveTheDockBar", {1100, 99}, kDocked, 80, std::nullopt}),
    DropName);

TEST(FindDockDrop, AHiddenPanelAreaTakesNoDrop) {
  EXPECT_FALSE(FindDockDrop({1100, 150}, QRect(), kDocked, 80).has_value());
}

// ---- snapping

// The moving window is 100 by 80; the other window stands at (400, 300), 120 by 90, so its right edge
// is 520 and its bottom 390. The main window's client area is (0, 0, 1000, 700): its inner edges are
// 2, 998 and 2.
const QSize kSize(100, 80);
const QRect kOther(400, 300, 120, 90);
const QRect kMain(0, 0, 1000, 700);

struct TSnapCase {
  const char* Name;
  QPoint Position;
  QPoint Expected;
};

std::string SnapName(const ::testing::TestParamInfo<TSnapCase>& info) { return info.param.Name; }

class SnapFloatingPositionTest : public ::testing::TestWithParam<TSnapCase> {};

TEST_P(SnapFloatingPositionTest, SnapsWithinEightPixels) {
  const TSnapCase& c = GetParam();
  EXPECT_EQ(SnapFloatingPosition(c.Position, kSize, {kOther}, kMain), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapFloatingPositionTest,
    ::testing::Values(
        // Above the other window: the bottom edge meets its top (300 - 80 = 220).
        TSnapCase{"AboveFivePixelsSnaps", {350, 215}, {350, 220}},
        TSnapCase{"AboveEightPixelsStays", {350, 212}, {350, 212}},
        TSnapCase{"AboveAndLeftEdgesSnapTogether", {405, 225}, {400, 220}},
        TSnapCase{"AboveRightEdgesLineUp", {415, 225}, {420, 220}},
        // Below: the top edge meets its bottom (390).
        TSnapCase{"BelowFivePixelsSnaps", {450, 395}, {450, 390}},
        TSnapCase{"BelowEightPixelsStays", {450, 398}, {450, 398}},
        TSnapCase{"BelowLeftEdgeMeetsItsRight", {515, 393}, {520, 390}},
        TSnapCase{"BelowRightEdgeMeetsItsLeft", {305, 393}, {300, 390}},
        TSnapCase{"BelowButBesideItStays", {530, 395}, {530, 395}},
        // Left of it: the right edge meets its left (400 - 100 = 300).
        TSnapCase{"LeftFivePixelsSnaps", {295, 600}, {300, 600}},
        TSnapCase{"LeftEightPixelsStays", {292, 600}, {292, 600}},
        TSnapCase{"LeftAndTopEdgesLineUp", {295, 305}, {300, 300}},
        TSnapCase{"LeftAndBottomEdgesLineUp", {305, 314}, {300, 310}},
        // Right of it: the left edge meets its right (520).
        TSnapCase{"RightFivePixelsSnaps", {525, 100}, {520, 100}},
        TSnapCase{"RightEightPixelsStays", {528, 100}, {528, 100}},
        // The main window's inner edges.
        TSnapCase{"MainLeftFivePixelsSnaps", {7, 500}, {2, 500}},
        TSnapCase{"MainLeftEightPixelsStays", {10, 500}, {10, 500}},
        TSnapCase{"MainRightFivePixelsSnaps", {893, 500}, {898, 500}},
        TSnapCase{"MainRightEightPixelsStays", {890, 500}, {890, 500}},
        TSnapCase{"MainTopFivePixelsSnaps", {700, 7}, {700, 2}},
        TSnapCase{"MainTopEightPixelsStays", {700, 10}, {700, 10}}),
    SnapName);

TEST(SnapFloatingPosition, ALaterWindowsRuleOverridesAnEarlierOnes) {
  const QRect first(100, 300, 100, 50), second(100, 310, 100, 50);
  // Above both: the first wants top 220, the second 230.
  EXPECT_EQ(SnapFloatingPosition({100, 225}, kSize, {first, second}, kMain), QPoint(100, 230));
  EXPECT_EQ(SnapFloatingPosition({100, 225}, kSize, {second, first}, kMain), QPoint(100, 220));
}

// ---- monitors

struct TFitCase {
  const char* Name;
  QRect Rect;
  std::vector<QRect> Monitors;
  QRect Expected;
};

std::string FitName(const ::testing::TestParamInfo<TFitCase>& info) { return info.param.Name; }

class FitRectToMonitorsTest : public ::testing::TestWithParam<TFitCase> {};

TEST_P(FitRectToMonitorsTest, MovesOntoTheNearestMonitor) {
  const TFitCase& c = GetParam();
  EXPECT_EQ(FitRectToMonitors(c.Rect, c.Monitors), c.Expected);
}

const QRect kLeftMonitor(0, 0, 1920, 1080);
const QRect kRightMonitor(1920, 0, 1280, 1024);

INSTANTIATE_TEST_SUITE_P(
    Cases, FitRectToMonitorsTest,
    ::testing::Values(
        TFitCase{"InsideStays", QRect(100, 100, 400, 300), {kLeftMonitor, kRightMonitor}, QRect(100, 100, 400, 300)},
        TFitCase{"OnTheSecondMonitorStays", QRect(2000, 100, 400, 300), {kLeftMonitor, kRightMonitor},
                 QRect(2000, 100, 400, 300)},
        TFitCase{"SavedOnAMonitorThatIsGone", QRect(2500, 900, 400, 300), {kLeftMonitor},
                 QRect(1520, 780, 400, 300)},
        TFitCase{"StickingOutLeftAndUp", QRect(-50, -20, 400, 300), {kLeftMonitor}, QRect(0, 0, 400, 300)},
        TFitCase{"AcrossTwoMonitorsTakesTheNearer", QRect(1800, 100, 400, 300), {kLeftMonitor, kRightMonitor},
                 QRect(1920, 100, 400, 300)},
        TFitCase{"LargerThanTheMonitorAlignsLeftAndTop", QRect(500, 300, 3000, 2000), {kLeftMonitor},
                 QRect(0, 0, 3000, 2000)},
        TFitCase{"MonitorLeftOfThePrimary", QRect(-3000, 200, 400, 300), {QRect(-1280, 0, 1280, 1024), kLeftMonitor},
                 QRect(-1280, 200, 400, 300)},
        TFitCase{"TiesGoToTheFirstMonitor", QRect(1820, 500, 200, 100), {kLeftMonitor, kRightMonitor},
                 QRect(1720, 500, 200, 100)},
        TFitCase{"NoMonitorsLeavesItAlone", QRect(5000, 5000, 10, 10), {}, QRect(5000, 5000, 10, 10)}),
    FitName);

struct TWindowFitCase {
  const char* Name;
  QRect Client;
  QMargins Frame;
  std::vector<QRect> Monitors;
  QRect Expected;
};

std::string WindowFitName(const ::testing::TestParamInfo<TWindowFitCase>& info) { return info.param.Name; }

class FitWindowToMonitorsTest : public ::testing::TestWithParam<TWindowFitCase> {};

TEST_P(FitWindowToMonitorsTest, KeepsTheWholeFramedWindowOnOneMonitor) {
  const TWindowFitCase& c = GetParam();
  EXPECT_EQ(FitWindowToMonitors(c.Client, c.Frame, c.Monitors), c.Expected);
}

// A work area of 1600 by 1000 with a 30-pixel panel at the top; frames with a 24-pixel title bar.
const QRect kWorkArea(0, 30, 1600, 970);
const QMargins kFrame(2, 24, 2, 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, FitWindowToMonitorsTest,
    ::testing::Values(
        TWindowFitCase{"InsideStays", QRect(100, 100, 400, 300), kFrame, {kWorkArea}, QRect(100, 100, 400, 300)},
        TWindowFitCase{"TitleBarUnderThePanelComesDown", QRect(100, 40, 400, 300), kFrame, {kWorkArea},
                       QRect(100, 54, 400, 300)},
        TWindowFitCase{"FrameOverTheRightEdgeComesIn", QRect(1300, 100, 300, 200), kFrame, {kWorkArea},
                       QRect(1298, 100, 300, 200)},
        TWindowFitCase{"TallerThanTheAreaShrinksToIt", QRect(400, 0, 720, 1080), kFrame, {kWorkArea},
                       QRect(400, 54, 720, 944)},
        TWindowFitCase{"DoubleScaleDialogShrinksBothWays", QRect(40, 40, 1440, 1080), kFrame, {QRect(0, 0, 800, 500)},
                       QRect(2, 24, 796, 474)},
        TWindowFitCase{"StoredOnALargerMonitorComesBackWhole", QRect(2200, 1300, 1800, 1200), kFrame, {kWorkArea},
                       QRect(2, 54, 1596, 944)},
        TWindowFitCase{"ShrinksOnlyForTheMonitorItLandsOn", QRect(2000, 100, 1800, 900), kFrame,
                       {kLeftMonitor, kRightMonitor}, QRect(1922, 100, 1276, 900)},
        TWindowFitCase{"FramelessUsesTheWholeArea", QRect(-10, 20, 1700, 900), QMargins(), {kWorkArea},
                       QRect(0, 30, 1600, 900)},
        TWindowFitCase{"NoMonitorsLeavesItAlone", QRect(5000, 5000, 10, 10), kFrame, {},
                       QRect(5000, 5000, 10, 10)}),
    WindowFitName);

}  // namespace
}  // namespace zv
