/*
 * Paints the containers, sizes the scrolling group and routes help and wheel events. A scrolling
 * control paints its viewport through PaintBackground and then Paint, while a panel hands its
 * drawing to OnPaint. The group derives its scroll range from where its children stand: child
 * events, layout requests and resizes lead to UpdateScrollRange, which passes a changed height on
 * to ApplyScrollRange. The containers' event() overrides offer help to HandleHelpEvent and pass on
 * to the Qt base class what it does not take.
 */
#include "framework/controls/AdvContainers.h"

#include <QChildEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace zv {
namespace {

// Top edge line of a group: a shadow line over a highlight line.
constexpr int GroupEdgeHeight = 2;

}  // namespace

// ---- scrolling control

TAdvScrollControl::TAdvScrollControl(QWidget* parent) : QAbstractScrollArea(parent) {}

void TAdvScrollControl::PaintBackground(QPainter&) {}

void TAdvScrollControl::Paint(QPainter&) {}

// One painter serves both routines, so a pen, brush or transform that PaintBackground leaves set
// is still in force in Paint.
void TAdvScrollControl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  PaintBackground(painter);
  Paint(painter);
}

// ---- panels

TAdvPanel::TAdvPanel(QWidget* parent) : QFrame(parent) { setAutoFillBackground(true); }

void TAdvPanel::SetPaintInterior(bool on) {
  FPaintInterior = on;
  // Without an interior nothing is erased before OnPaint, so the owner's drawing never flickers.
  setAutoFillBackground(on);
  // This attribute promises Qt that the panel covers its own pixels. With the interior off,
  // OnPaint must therefore fill the whole panel, or stale pixels stay where it draws nothing.
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  update();
}

bool TAdvPanel::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Container)) return true;
  return QFrame::event(event);
}

void TAdvPanel::paintEvent(QPaintEvent* event) {
  // The base opens its own painter and must finish before the one below is made, as a widget can
  // have only one active painter. OnPaint therefore draws over the frame.
  if (FPaintInterior) QFrame::paintEvent(event);
  if (OnPaint) {
    QPainter painter(this);
    OnPaint(painter);
  }
}

void TAdvPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (FFullRepaint) update();
}

// The three handlers share one handled flag. A notch up with delta 120 goes to OnMouseWheel and,
// if still unhandled, to OnMouseWheelUp. A purely horizontal turn has delta 0 and reaches
// OnMouseWheel alone. What stays unhandled goes to the base, which ignores it so that the parent
// gets the wheel.
void TAdvPanel::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  const QPoint position = event->position().toPoint();
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(event->modifiers(), delta, position, handled);
  if (!handled && delta < 0 && OnMouseWheelDown) OnMouseWheelDown(event->modifiers(), position, handled);
  if (!handled && delta > 0 && OnMouseWheelUp) OnMouseWheelUp(event->modifiers(), position, handled);
  if (handled)
    event->accept();
  else
    QFrame::wheelEvent(event);
}

// ---- group boxes and page controls

bool TAdvGroupBox::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Container)) return true;
  return QGroupBox::event(event);
}

bool TAdvPageControl::event(QEvent* event) {
  // The page shown is asked before the page control itself, with the position mapped into the
  // page's own coordinates.
  if (event->type() == QEvent::WhatsThis && currentWidget()) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (HandleContainerHelp(currentWidget(), currentWidget()->mapFrom(this, help->pos()))) {
      event->accept();
      return true;
    }
  }
  if (HandleHelpEvent(this, event, THelpRole::Container)) return true;
  return QTabWidget::event(event);
}

// ---- group

TAdvGroup::TAdvGroup(QWidget* parent) : TAdvScrollControl(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setTracking(true);
  // Keeps rows 0 and 1 of the group free of the viewport; event() draws the edge lines there.
  setViewportMargins(0, GroupEdgeHeight, 0, 0);
  // The group shows the background of the form it stands on.
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->installEventFilter(this);
  resize(65, 49);
}

void TAdvGroup::SetScrollMargin(int margin) {
  FScrollMargin = margin;
  UpdateScrollRange();
}

// A child's y is relative to the scrolled viewport, so the scroll position is added back. At
// position 100, a child at y -30 with height 20 ends at 90 in the content, and a margin of 5 makes
// the range 95. Scrolling thus leaves the result unchanged. Child windows are skipped, as they do
// not stand on the viewport.
void TAdvGroup::UpdateScrollRange() {
  const int position = verticalScrollBar()->value();
  int lowest = 0;
  for (QObject* object : viewport()->children())
    if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow())
      lowest = std::max(lowest, position + child->y() + child->height());
  const int range = lowest + FScrollMargin;
  if (range == FScrollRange) return;
  FScrollRange = range;
  ApplyScrollRange();
}

// The bar's maximum is the part that does not fit: a range of 300 on a page of 200 gives 100.
// Content shorter than the page gives 0, and the bar hides.
void TAdvGroup::ApplyScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setPageStep(std::max(1, page));
  bar->setSingleStep(std::max(1, fontMetrics().height()));
  bar->setRange(0, std::max(0, FScrollRange - page));
}

bool TAdvGroup::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Container)) return true;
  if (event->type() == QEvent::Paint) {
    // The base paints first and closes its painter; the edge lines then go on the group itself,
    // not on the viewport.
    const bool result = TAdvScrollControl::event(event);
    QPainter painter(this);
    const int right = width() - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, right, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, right, 1);
    return result;
  }
  return TAdvScrollControl::event(event);
}

// Children placed, moved or resized on the viewport change the range.
bool TAdvGroup::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // Filtering each added child brings its later moves and resizes to the branch below. A removed
  // child may be half destroyed and no longer cast to a widget, so the range is worked out whether
  // or not the cast succeeds.
  if (watched == viewport() && (type == QEvent::ChildAdded || type == QEvent::ChildRemoved)) {
    auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
    if (child && type == QEvent::ChildAdded) child->installEventFilter(this);
    UpdateScrollRange();
  } else if (watched != viewport() && (type == QEvent::Move || type == QEvent::Resize)) {
    UpdateScrollRange();
  }
  return TAdvScrollControl::eventFilter(watched, event);
}

bool TAdvGroup::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) UpdateScrollRange();
  return TAdvScrollControl::viewportEvent(event);
}

void TAdvGroup::resizeEvent(QResizeEvent* event) {
  TAdvScrollControl::resizeEvent(event);
  UpdateScrollRange();
  // Needed besides the call above, which returns early when the content height is the same
  // although the page height has changed.
  ApplyScrollRange();
}

// Without a rectangle, QWidget::scroll moves the child widgets along with the pixels.
void TAdvGroup::scrollContentsBy(int, int dy) { viewport()->scroll(0, dy); }

// ---- display area

TAdvScrollDisplay::TAdvScrollDisplay(QWidget* parent) : TAdvScrollControl(parent) {
  setFrameShape(QFrame::NoFrame);
}

void TAdvScrollDisplay::SetBorderStyle(TBorderStyle style) {
  if (style == FBorderStyle) return;
  FBorderStyle = style;
  setFrameShape(style == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
  setFrameShadow(QFrame::Sunken);
}

void TAdvScrollDisplay::SetDisplayRect(const QRect& rect) {
  if (rect == FDisplayRect) return;
  FDisplayRect = rect;
  viewport()->update();
}

// Here right and bottom lie one past the picture. The default rectangle, 10 to 39 by 10 to 29,
// gives 40 and 30, so the frame covers columns 9 to 40 and rows 9 to 30, and the areas begin
// beyond it: the upper one ends at row 8, the right one starts at column 41.
void TAdvScrollDisplay::PaintBackground(QPainter& painter) {
  const QRect client = viewport()->rect();
  const int left = FDisplayRect.left(), top = FDisplayRect.top(), right = FDisplayRect.right() + 1,
            bottom = FDisplayRect.bottom() + 1;
  const QColor face = palette().color(QPalette::Button);
  const QBrush pattern(palette().color(QPalette::Light), Qt::Dense4Pattern);
  // The four areas around the picture, each kept one pixel away from it for the frame.
  const QRect areas[] = {
      QRect(QPoint(0, 0), QPoint(client.width() - 1, top - 2)),
      QRect(QPoint(0, top - 1), QPoint(left - 2, bottom)),
      QRect(QPoint(right + 1, top - 1), QPoint(client.width() - 1, bottom)),
      QRect(QPoint(0, bottom + 1), QPoint(client.width() - 1, client.height() - 1)),
  };
  for (const QRect& area : areas) {
    // An area can be empty: with the picture's top at 1, the upper one ends at row -1.
    const QRect clipped = area.intersected(client);
    if (clipped.isEmpty()) continue;
    // The pattern brush leaves gaps between its dots, so the face colour has to lie beneath it.
    painter.fillRect(clipped, face);
    painter.fillRect(clipped, pattern);
  }
  painter.fillRect(FDisplayRect, face);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(FDisplayRect.adjusted(-1, -1, 0, 0));
}

void TAdvScrollDisplay::resizeEvent(QResizeEvent* event) {
  TAdvScrollControl::resizeEvent(event);
  viewport()->update();
}

// ---- help control

bool TAdvHelpControl::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Graphic)) return true;
  return QWidget::event(event);
}

}  // namespace zv
