/*
 * Checks panels, scrolling groups, the picture display and the colour box by sending events to
 * them and by reading single pixels of what they paint. Pixel tests go through PixelAt, which
 * paints the widget anew at each call, so a test that counts paintings counts those calls too. The
 * wheel and help tests follow one event from handler to handler or from a control to its
 * container, and look at who answered it.
 */
#include "framework/controls/AdvContainers.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvCtrls.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// Takes a point in the widget's own coordinates, scales it to the device pixels of the grabbed
// image and drops the alpha, so results compare with plain 0xRRGGBB values.
QRgb PixelAt(QWidget* widget, QPoint point) {
  const QImage image = widget->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  return image.pixel(qRound(point.x() * ratio), qRound(point.y() * ratio)) & 0xFFFFFFu;
}

TEST(AdvContainers, PanelsPaintTheirInteriorOnlyWhenAskedAndAlwaysFireOnPaint) {
  test::TTestWindow window;
  auto* panel = new TAdvPanel(&window);
  panel->resize(40, 30);
  int paints = 0;
  panel->OnPaint = [&](QPainter& painter) {
    ++paints;
    painter.fillRect(QRect(0, 0, 10, 10), Qt::red);
  };
  (void)panel->grab();
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(panel->autoFillBackground());
  panel->SetPaintInterior(false);
  EXPECT_FALSE(panel->autoFillBackground());
  // Without the interior fill the handler has to cover the panel itself; the attribute tells Qt
  // not to clear the background first.
  EXPECT_TRUE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_EQ(PixelAt(panel, {2, 2}), 0xFF0000u);
  // The second painting is the one made by PixelAt.
  EXPECT_EQ(paints, 2);
}

TEST(AdvContainers, TheWheelGoesToOnMouseWheelBeforeDownAndUp) {
  test::TTestWindow window;
  auto* panel = new TAdvPanel(&window);
  panel->resize(50, 50);
  std::vector<std::string> calls;
  bool handleWheel = false;
  panel->OnMouseWheel = [&](Qt::KeyboardModifiers, int delta, const QPoint&, bool& handled) {
    calls.push_back("wheel " + std::to_string(delta));
    // Left false, the event goes on to the handler for its direction: -120 calls down and 120
    // calls up. Set true, it ends here.
    handled = handleWheel;
  };
  panel->OnMouseWheelDown = [&](Qt::KeyboardModifiers, const QPoint&, bool& handled) {
    calls.push_back("down");
    handled = true;
  };
  panel->OnMouseWheelUp = [&](Qt::KeyboardModifiers, const QPoint&, bool& handled) {
    calls.push_back("up");
    handled = true;
  };
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel, &event);
  };
  wheel(-120);
  wheel(120);
  handleWheel = true;
  wheel(-120);
  EXPECT_EQ(calls, (std::vector<std::string>{"wheel -120", "down", "wheel 120", "up", "wheel -120"}));
}

// F1 in a control without help text goes on to its container: the container's own text, else the
// graphic child under the mouse answers with its help context.
TEST(AdvContainers, ContainersAnswerHelpForTheirChildren) {
  test::TTestWindow window;
  test::THelpRecorder help;
  auto* panel = new TAdvPanel(&window);
  panel->setGeometry(0, 0, 300, 200);
  auto* edit = new TAdvEdit(panel);
  edit->move(10, 10);
  auto* label = new TAdvLabel("Iterations", panel);
  label->setGeometry(10, 60, 100, 20);
  label->SetHelpContext(7);
  auto* silent = new TAdvLabel("Silent", panel);
  silent->setGeometry(10, 100, 100, 20);
  panel->show();

  // The point is given in the panel's coordinates and may lie outside the target, because the help
  // asked for depends on where the mouse is and not on the control that got the event first.
  auto askAt = [&](QWidget* target, QPoint inPanel) {
    QHelpEvent event(QEvent::WhatsThis, target->mapFrom(panel, inPanel), panel->mapToGlobal(inPanel));
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
  };
  EXPECT_TRUE(askAt(edit, {20, 65})) << "over the label";
  EXPECT_FALSE(askAt(edit, {20, 105})) << "over a label without help, which is the first child there";
  EXPECT_FALSE(askAt(edit, {200, 150})) << "over nothing";
  panel->SetHelpText("The formula panel.");
  EXPECT_TRUE(askAt(edit, {200, 150}));
  // The two unanswered questions left no entry.
  EXPECT_EQ(help.Requests, (std::vector<std::string>{"popup:7", "text:The formula panel."}));

  // A page control asks the graphic children of the page shown.
  auto* pages = new TAdvPageControl(&window);
  pages->setGeometry(0, 0, 300, 200);
  auto* first = new QWidget;
  auto* second = new QWidget;
  pages->addTab(first, "One");
  pages->addTab(second, "Two");
  auto* onSecond = new TAdvLabel("Bailout", second);
  onSecond->setGeometry(5, 5, 80, 20);
  onSecond->SetHelpContext(9);
  pages->show();
  pages->setCurrentIndex(1);
  // The label starts at (5, 5) on its page, so (10, 10) lies on it; the event needs that point in
  // the page control's coordinates.
  const QPoint overLabel = second->mapTo(pages, QPoint(10, 10));
  QHelpEvent onPages(QEvent::WhatsThis, overLabel, pages->mapToGlobal(overLabel));
  QApplication::sendEvent(pages, &onPages);
  EXPECT_EQ(help.Requests.back(), "popup:9");
}

TEST(AdvContainers, AGroupsRangeFollowsItsLowestChild) {
  test::TTestWindow window;
  auto* group = new TAdvGroup(&window);
  group->resize(200, 150);
  group->show();
  group->SetScrollMargin(8);
  auto* child = new QWidget(group->viewport());
  child->setGeometry(0, 200, 50, 60);
  child->show();
  // The child ends at 200 + 60 and the margin adds 8.
  EXPECT_EQ(group->ScrollRange(), 268);
  group->verticalScrollBar()->setValue(40);
  EXPECT_EQ(child->y(), 160) << "scrolling moves the children";
  // Measures again while scrolled: the offset of 40 has to be added back, or the range would
  // shrink to 228.
  group->UpdateScrollRange();
  EXPECT_EQ(group->ScrollRange(), 268) << "lowest child ends at 220 in the view, scrolled by 40, margin 8";
  EXPECT_EQ(group->verticalScrollBar()->maximum(), 268 - group->viewport()->height());
  child->resize(50, 100);
  EXPECT_EQ(group->ScrollRange(), 308);
  delete child;
  // With no child left, the margin alone remains.
  EXPECT_EQ(group->ScrollRange(), 8);
}

TEST(AdvContainers, TheDisplayAreaFramesThePictureOnAPattern) {
  test::TTestWindow window;
  QPalette palette = window.palette();
  palette.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
  palette.setColor(QPalette::Light, QColor(0xA0, 0xA0, 0xA0));
  palette.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
  window.setPalette(palette);
  auto* display = new TAdvScrollDisplay(&window);
  display->resize(120, 100);
  display->SetDisplayRect(QRect(20, 20, 40, 30));
  display->show();
  QWidget* view = display->viewport();
  EXPECT_EQ(PixelAt(view, {30, 30}), 0x404040u) << "the picture area";
  // The picture covers x 20 to 59 and y 20 to 49, so the frame lies at x 19 and x 60.
  EXPECT_EQ(PixelAt(view, {19, 30}), 0xF0F0F0u) << "the frame one pixel outside";
  EXPECT_EQ(PixelAt(view, {60, 49}), 0xF0F0F0u);
  // The pattern alternates the two colours from pixel to pixel.
  const QRgb a = PixelAt(view, {100, 80}), b = PixelAt(view, {101, 80});
  EXPECT_NE(a, b);
  // Either colour may come first; what counts is that neighbours differ.
  EXPECT_TRUE((a == 0xA0A0A0u && b == 0x404040u) || (a == 0x404040u && b == 0xA0A0A0u));
  const QRgb left = PixelAt(view, {18, 30});
  EXPECT_TRUE(left == 0xA0A0A0u || left == 0x404040u) << "the pattern reaches up to the frame";
}

TEST(AdvContainers, AColorBoxShowsItsOpacityOnACheckerboard) {
  test::TTestWindow window;
  auto* box = new TAdvColorBox(&window);
  box->resize(130, 100);
  box->SetColor(Qt::red);
  box->SetOpacity(128);
  box->show();
  // Red at 128 over white leaves 255 * 127 / 255 = 127 of green and blue.
  EXPECT_EQ(box->WhiteCell(), qRgb(255, 127, 127)) << "pink";
  EXPECT_EQ(box->SilverCell(), qRgb(223, 95, 95)) << "pinkish grey";
  // Cells of 32 pixels from the interior's corner: the first white, its right neighbour silver.
  EXPECT_EQ(PixelAt(box, {10, 10}), 0xFF7F7Fu);
  EXPECT_EQ(PixelAt(box, {45, 10}), 0xDF5F5Fu);
  EXPECT_EQ(PixelAt(box, {45, 45}), 0xFF7F7Fu);
  box->SetDualView(true);
  EXPECT_EQ(PixelAt(box, {10, 10}), 0xFF0000u) << "the left half is pure red";
  // The box is 130 wide, so its halves meet near x 65: 60 is on the left and 70 on the right.
  EXPECT_EQ(PixelAt(box, {60, 50}), 0xFF0000u);
  EXPECT_EQ(PixelAt(box, {70, 10}), 0xFF7F7Fu);
  box->SetOpacity(0);
  EXPECT_EQ(PixelAt(box, {70, 10}), 0xFFFFFFu);
  box->SetOpacity(255);
  // This point lies in a silver cell, which full opacity hides completely.
  EXPECT_EQ(PixelAt(box, {110, 10}), 0xFF0000u);
  box->setEnabled(false);
  EXPECT_EQ(PixelAt(box, {60, 50}), box->palette().color(QPalette::Base).rgb() & 0xFFFFFFu)
      << "disabled: frame and an empty interior";
}

}  // namespace
}  // namespace zv
