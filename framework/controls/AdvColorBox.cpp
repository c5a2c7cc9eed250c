/*
 * Paints a colour box in layers: window background, edit frame, an optional plain half, then a
 * checkerboard in two precomputed blends. The setters bring their values into range before
 * comparing them, so an equivalent value causes no repaint, and paintEvent relies on those ranges.
 */
#include "framework/controls/AdvColorBox.h"

#include <QPainter>
#include <algorithm>

#include "framework/controls/AdvGraphics.h"

namespace zv {

TAdvCustomColorBox::TAdvCustomColorBox(QWidget* parent) : TAdvHelpControl(parent) {
  // Qt no longer erases the background with this attribute, so paintEvent has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TAdvCustomColorBox::SetColor(const QColor& color) {
  if (color.rgb() == FColor.rgb()) return;
  // Alpha is dropped here; transparency comes from FOpacity alone.
  FColor = QColor(color.rgb());
  update();
}

void TAdvCustomColorBox::SetOpacity(int opacity) {
  opacity = std::clamp(opacity, 0, 255);
  if (opacity == FOpacity) return;
  FOpacity = opacity;
  update();
}

void TAdvCustomColorBox::SetBorderStyle(TBorderStyle style) {
  if (style == FBorderStyle) return;
  FBorderStyle = style;
  update();
}

void TAdvCustomColorBox::SetCheckerSize(int size) {
  // The size is the loop step in paintEvent, and a step of zero would never reach the end.
  size = std::max(1, size);
  if (size == FCheckerSize) return;
  FCheckerSize = size;
  update();
}

void TAdvCustomColorBox::SetDualView(bool on) {
  if (on == FDualView) return;
  FDualView = on;
  update();
}

QRgb TAdvCustomColorBox::WhiteCell() const { return BlendColors(FColor.rgb(), qRgb(255, 255, 255), FOpacity); }

QRgb TAdvCustomColorBox::SilverCell() const { return BlendColors(FColor.rgb(), qRgb(0xC0, 0xC0, 0xC0), FOpacity); }

void TAdvCustomColorBox::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  // The corners outside a rounded frame show the parent.
  painter.fillRect(rect(), palette().color(QPalette::Window));
  QRect area = rect();
  const int flags = (isEnabled() ? 0 : efFill) | (FBorderStyle == bsNone ? efPlain : 0);
  DrawEditFrame(painter, area, flags, this);
  if (!isEnabled() || area.isEmpty()) return;
  if (FDualView) {
    // At a width of 101 the middle is 50: the plain colour ends at column 49 and the board starts
    // at 50.
    const int middle = width() / 2;
    painter.fillRect(QRect(QPoint(area.left(), area.top()), QPoint(middle - 1, area.bottom())), FColor);
    area.setLeft(middle);
  }
  const QColor white(WhiteCell()), silver(SilverCell());
  // Cells are drawn at full size and cut by the clip. With 32-pixel cells in a 70-pixel area, the
  // third column starts at 64 and shows 6 pixels.
  painter.setClipRect(area);
  for (int row = 0, y = area.top(); y <= area.bottom(); ++row, y += FCheckerSize)
    for (int column = 0, x = area.left(); x <= area.right(); ++column, x += FCheckerSize)
      painter.fillRect(x, y, FCheckerSize, FCheckerSize, (column + row) % 2 == 1 ? silver : white);
}

}  // namespace zv
