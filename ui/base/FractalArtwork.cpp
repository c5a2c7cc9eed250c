#include "ui/base/FractalArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include "framework/controls/AdvArtwork.h"

namespace zv {

namespace {

constexpr int FractalToolCount = 12;

}  // namespace

QImage FractalToolStrip(qreal scale, const QPalette& palette) {
  QImage strip = BlankToolStrip(FractalToolCount, scale);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor paper = palette.color(QPalette::Base);
  const QColor accent = palette.color(QPalette::Highlight);
  auto pen = [&](const QColor& color, qreal width) { p.setPen(RoundPen(color, width)); };
  auto disk = [&](qreal x) {
    pen(ink, 1);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(x + 1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(paper);
    p.drawRect(QRectF(x + 4.5, 1.5, 7, 5));
    p.drawRect(QRectF(x + 3.5, 9.5, 9, 5));
  };
  auto page = [&](qreal x, qreal y, qreal w, qreal h) {
    pen(ink, 1);
    p.setBrush(paper);
    p.drawRect(QRectF(x + 0.5, y + 0.5, w, h));
  };
  auto arrow = [&](qreal x, bool right) {
    // A curved arrow: the arc, then its head.
    pen(ink, 1.8);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const qreal s = right ? -1 : 1, cx = x + 8;
    path.moveTo(cx + s * 5.5, 12.5);
    path.cubicTo(cx + s * 6.5, 6, cx - s * 1, 3.5, cx - s * 4.5, 6.5);
    p.drawPath(path);
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    QPolygonF head;
    head << QPointF(cx - s * 6.5, 3.5) << QPointF(cx - s * 6.5, 9) << QPointF(cx - s * 1.5, 8.5);
    p.drawPolygon(head);
  };
  qreal x = 0;
  // Save: a disk.
  disk(x);
  // Save Parameters: a page of text before a disk.
  x += 16;
  disk(x);
  page(x + 6, 5, 8.5, 10);
  pen(ink, 1);
  for (qreal y : {8.0, 10.5, 13.0}) p.drawLine(QPointF(x + 8.5, y), QPointF(x + 12.5, y));
  // Fractal: a window with a bulb and its disc.
  x += 16;
  page(x + 1, 2, 13, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawEllipse(QPointF(x + 9.5, 9), 3.2, 3.2);
  p.drawEllipse(QPointF(x + 5.5, 9), 1.7, 1.7);
  // Gradient: a band from the accent to the paper.
  x += 16;
  QLinearGradient band(x + 2, 0, x + 14, 0);
  band.setColorAt(0, accent);
  band.setColorAt(0.5, ink);
  band.setColorAt(1, paper);
  pen(ink, 1);
  p.setBrush(band);
  p.drawRect(QRectF(x + 1.5, 4.5, 13, 7));
  // Normal: a pointer arrow.
  x += 16;
  pen(ink, 1);
  p.setBrush(paper);
  QPolygonF pointer;
  pointer << QPointF(x + 4.5, 1.5) << QPointF(x + 4.5, 13) << QPointF(x + 7.5, 10.2) << QPointF(x + 9.7, 14.5)
          << QPointF(x + 11.2, 13.8) << QPointF(x + 9.1, 9.5) << QPointF(x + 12.5, 9.5);
  p.drawPolygon(pointer);
  // Select: a dashed box with its handles.
  x += 16;
  QPen dashed(ink, 1, Qt::DashLine);
  p.setPen(dashed);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(x + 2.5, 3.5, 11, 9));
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  for (QPointF corner : {QPointF(2.5, 3.5), QPointF(13.5, 3.5), QPointF(2.5, 12.5), QPointF(13.5, 12.5)})
    p.drawRect(QRectF(x + corner.x() - 1.5, corner.y() - 1.5, 3, 3));
  // Switch: two arrows turning into each other.
  x += 16;
  pen(accent, 1.6);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(x + 2, 5), QPointF(x + 12.5, 5));
  p.drawLine(QPointF(x + 10, 2.5), QPointF(x + 12.5, 5));
  p.drawLine(QPointF(x + 10, 7.5), QPointF(x + 12.5, 5));
  pen(ink, 1.6);
  p.drawLine(QPointF(x + 14, 11), QPointF(x + 3.5, 11));
  p.drawLine(QPointF(x + 6, 8.5), QPointF(x + 3.5, 11));
  p.drawLine(QPointF(x + 6, 13.5), QPointF(x + 3.5, 11));
  // Undo and Redo.
  x += 16;
  arrow(x, false);
  x += 16;
  arrow(x, true);
  // Copy: two pages.
  x += 16;
  page(x + 1, 1, 8, 10);
  page(x + 6, 5, 8, 10);
  // Paste: a board with a page.
  x += 16;
  pen(ink, 1);
  p.setBrush(accent);
  p.drawRoundedRect(QRectF(x + 1.5, 2.5, 10, 12), 1, 1);
  p.setBrush(paper);
  p.drawRect(QRectF(x + 4.5, 1.5, 4, 2.5));
  page(x + 7, 6, 7.5, 9);
  // Render to Disk: a disk with an arrow into it.
  x += 16;
  disk(x);
  pen(ink, 1.6);
  p.drawLine(QPointF(x + 8, 9.5), QPointF(x + 8, 13.5));
  p.drawLine(QPointF(x + 6, 11.5), QPointF(x + 8, 13.5));
  p.drawLine(QPointF(x + 10, 11.5), QPointF(x + 8, 13.5));
  return strip;
}

}  // namespace zv
