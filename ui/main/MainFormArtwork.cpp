// The main window's tool bar artwork: the images of the main tool bar's and the animation bar's
// buttons, drawn in the palette's colours at the scale asked for.
#include "ui/main/MainForm.h"

#include <QPainter>
#include <QPainterPath>

#include "framework/controls/AdvArtwork.h"

namespace zv {

QImage MainToolStrip(qreal scale, const QPalette& palette) {
  QImage strip = BlankToolStrip(4, scale);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor paper = palette.color(QPalette::Base);
  const QColor accent = palette.color(QPalette::Highlight);
  auto page = [&](qreal x) {
    painter.setPen(QPen(ink, 1.0));
    painter.setBrush(paper);
    QPainterPath path;
    path.moveTo(x + 3.5, 1.5);
    path.lineTo(x + 10, 1.5);
    path.lineTo(x + 13.5, 5);
    path.lineTo(x + 13.5, 14.5);
    path.lineTo(x + 3.5, 14.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  auto folder = [&](qreal x) {
    painter.setPen(QPen(ink, 1.0));
    painter.setBrush(accent);
    QPainterPath path;
    path.moveTo(x + 1.5, 3.5);
    path.lineTo(x + 6, 3.5);
    path.lineTo(x + 7.5, 5);
    path.lineTo(x + 14.5, 5);
    path.lineTo(x + 14.5, 13.5);
    path.lineTo(x + 1.5, 13.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  // New: a page with a spark.
  page(0);
  painter.setPen(QPen(accent, 1.6));
  painter.drawLine(QPointF(8.5, 6.5), QPointF(8.5, 11.5));
  painter.drawLine(QPointF(6, 9), QPointF(11, 9));
  // Open: a folder.
  folder(16);
  // Browse: a folder under a lens.
  folder(32);
  painter.setPen(QPen(ink, 1.6));
  painter.setBrush(paper);
  painter.drawEllipse(QPointF(32 + 9.5, 8.5), 3.2, 3.2);
  painter.drawLine(QPointF(32 + 11.8, 10.8), QPointF(32 + 14.5, 13.8));
  // Help: a question mark in a ring.
  painter.setPen(QPen(ink, 1.2));
  painter.setBrush(paper);
  painter.drawEllipse(QPointF(48 + 8, 8), 6.5, 6.5);
  painter.setPen(QPen(accent, 1.7));
  painter.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(48 + 5.8, 6.2);
  hook.cubicTo(48 + 5.8, 3.6, 48 + 10.2, 3.6, 48 + 10.2, 6.2);
  hook.cubicTo(48 + 10.2, 8, 48 + 8, 8, 48 + 8, 9.8);
  painter.drawPath(hook);
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawEllipse(QPointF(48 + 8, 12), 1, 1);
  return strip;
}

QImage AnimationToolStrip(qreal scale, const QPalette& palette) {
  QImage strip(qRound(6 * 16 * scale), qRound(16 * scale), QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(scale);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor accent = palette.color(QPalette::Highlight);
  const auto triangle = [&](qreal x, qreal left, qreal right) {
    QPainterPath path;
    path.moveTo(x + left, 3.5);
    path.lineTo(x + right, 8);
    path.lineTo(x + left, 12.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  painter.setPen(Qt::NoPen);
  // Animate: a record dot.
  painter.setBrush(QColor(200, 40, 40));
  painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
  // Previous key: a bar and a triangle pointing left.
  painter.setBrush(ink);
  painter.drawRect(QRectF(16 + 3, 3.5, 1.6, 9));
  triangle(16, 13, 5.5);
  // Play: a triangle, outlined in ink: greyed for a disabled button, the accent alone would vanish
  // into the button's face.
  painter.setPen(QPen(ink, 1.0));
  painter.setBrush(accent);
  triangle(32, 4.5, 12.5);
  painter.setPen(Qt::NoPen);
  // Next key: a triangle pointing right and a bar.
  painter.setBrush(ink);
  triangle(48, 3, 10.5);
  painter.drawRect(QRectF(48 + 11.4, 3.5, 1.6, 9));
  // Time settings: a clock.
  painter.setPen(QPen(ink, 1.2));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawEllipse(QPointF(64 + 8, 8), 6, 6);
  painter.drawLine(QPointF(64 + 8, 8), QPointF(64 + 8, 4));
  painter.drawLine(QPointF(64 + 8, 8), QPointF(64 + 11, 9.5));
  // Timeline: three tracks with keys.
  painter.setPen(QPen(ink, 1.0));
  for (int row = 0; row < 3; ++row) painter.drawLine(QPointF(80 + 1.5, 4 + row * 4), QPointF(80 + 14.5, 4 + row * 4));
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  for (const QPointF& key : {QPointF(5, 4), QPointF(10, 8), QPointF(7, 12)})
    painter.drawEllipse(QPointF(80, 0) + key, 1.7, 1.7);
  return strip;
}

}  // namespace zv
