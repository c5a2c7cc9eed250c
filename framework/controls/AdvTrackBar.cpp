/*
 * Implements a horizontal track bar that converts between positions and thumb pixels, with an
 * interior that the owner can paint through a callback. Setters turn a position into a thumb
 * pixel, while the mouse goes the other way and also fires OnChange. Both directions depend on the
 * track inset, which is learned in paintEvent, so the thumb is not placed until the first paint.
 */
#include "framework/controls/AdvTrackBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>
#include <algorithm>

#include "foundation/CommonClasses.h"
#include "foundation/CommonUtils.h"

namespace zv {

namespace {

// Rounded a * b / c; a zero divisor gives 0 instead of a trap, so a bar without a range or without
// room keeps its thumb at the inset and its position at Min.
int MulDivOrZero(int a, int b, int c) { return static_cast<int>(MulDiv(a, b, c, 0)); }

}  // namespace

TAdvTrackBar::TAdvTrackBar(QWidget* parent) : TAdvHelpControl(parent) {
  // Tells Qt not to clear the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(65, 17);
}

TAdvTrackBar::~TAdvTrackBar() = default;

void TAdvTrackBar::UpdateThumb() {
  if (FTrackInset == 0) return;
  // At width 65 the inset is 4 and the span 56, so position 50 of 0 to 100 lands on pixel 32 and
  // position 100 on pixel 60, the interior's last column.
  FThumbX = FTrackInset + MulDivOrZero(FPosition - FMin, TrackSpan(), FMax - FMin);
}

void TAdvTrackBar::SetPosition(int position) {
  position = std::clamp(position, FMin, std::max(FMin, FMax));
  if (position == FPosition) return;
  FPosition = position;
  UpdateThumb();
  update();
}

void TAdvTrackBar::SetMax(int value) {
  FMax = value;
  if (FMin > FMax) FMin = FMax;
  if (FPosition > FMax) FPosition = FMax;
  UpdateThumb();
  update();
}

void TAdvTrackBar::SetMin(int value) {
  FMin = value;
  if (FMax < FMin) FMax = FMin;
  if (FPosition < FMin) FPosition = FMin;
  UpdateThumb();
  update();
}

void TAdvTrackBar::InteriorChanged() {
  if (!FChanging) repaint();
}

void TAdvTrackBar::DoChange() {
  // While the handler runs, InteriorChanged does nothing, so a handler that calls it causes no
  // nested repaint.
  const TRestoreValue changing(FChanging, true);
  if (OnChange) OnChange();
}

void TAdvTrackBar::resizeEvent(QResizeEvent* event) {
  TAdvHelpControl::resizeEvent(event);
  UpdateThumb();
}

void TAdvTrackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(backgroundRole()));
  // The track: (2, 0) to (width - 2, height - 5), a sunken frame whose inside is the interior.
  const QRect track(QPoint(2, 0), QPoint(width() - 3, height() - 6));
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = track;
  frame.state |= QStyle::State_Sunken;
  frame.lineWidth = 2;
  frame.frameShape = QFrame::StyledPanel;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
  const QRect interior = track.adjusted(2, 2, -2, -2);
  FTrackInset = interior.left();
  if (OnPaintInterior) {
    painter.save();
    painter.setClipRect(interior);
    OnPaintInterior(painter, interior);
    painter.restore();
  }
  // Zero means not placed yet: UpdateThumb had no inset to work with before this paint.
  if (FThumbX == 0) UpdateThumb();
  // An upward-pointing thumb on the bottom edge.
  const int x = FThumbX, bottom = height() - 1;
  // The half-pixel offsets put the one-pixel outline on pixel centres. At height 17 the tip is at
  // y = 7.5, overlapping the lower part of the track.
  QPainterPath thumb;
  thumb.moveTo(x - 4.5, bottom + 0.5);
  thumb.lineTo(x + 5.5, bottom + 0.5);
  thumb.lineTo(x + 5.5, bottom - 3.5);
  thumb.lineTo(x + 0.5, bottom - 8.5);
  thumb.lineTo(x - 4.5, bottom - 3.5);
  thumb.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Shadow));
  painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Button));
  painter.drawPath(thumb);
}

void TAdvTrackBar::TrackTo(int x) {
  x = std::clamp(x, FTrackInset, std::max(FTrackInset, width() - FTrackInset - 1));
  if (x == FThumbX) return;
  // The thumb stays on the pointer's pixel and does not snap to the position's own pixel. With a
  // small range several pixels share one position, and OnChange still fires for each move between
  // them.
  FThumbX = x;
  // The reverse of UpdateThumb: at width 65 and range 0 to 100, pixel 18 gives 14 * 100 / 56 = 25.
  FPosition = FMin + MulDivOrZero(x - FTrackInset, FMax - FMin, TrackSpan());
  repaint();
  DoChange();
}

void TAdvTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) TrackTo(event->position().toPoint().x());
}

void TAdvTrackBar::mouseMoveEvent(QMouseEvent* event) {
  // A move event reports no single button in button(), so the held buttons are tested instead.
  if (event->buttons() & Qt::LeftButton) TrackTo(event->position().toPoint().x());
}

}  // namespace zv
