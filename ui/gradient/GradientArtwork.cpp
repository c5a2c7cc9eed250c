#include "ui/gradient/GradientArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <utility>

#include "framework/controls/AdvArtwork.h"

namespace zv {
namespace {

// Every glyph draws into a 16 by 16 box.

// A glyph's own colour, grey with the palette's disabled text when the button is disabled: a coloured
// glyph otherwise looks the same on a button that cannot be pressed.
QColor Hue(const QPalette& palette, const QColor& colour) {
  if (palette.currentColorGroup() != QPalette::Disabled) return colour;
  const int grey = qGray(colour.rgb());
  const QColor text = palette.color(QPalette::Disabled, QPalette::Text);
  return QColor((grey + text.red()) / 2, (grey + text.green()) / 2, (grey + text.blue()) / 2);
}

// A window with a title bar and, inside it, a logarithmic spiral: the fractal window.
void DrawFractal(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRect(QRectF(1.5, 1.5, 13, 13));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawRect(QRectF(1.5, 1.5, 13, 3));
  QPainterPath spiral;
  const QPointF centre(8, 9.5);
  for (int i = 0; i <= 60; ++i) {
    const double t = 4 * std::numbers::pi * i / 60;
    const double r = 0.4 * std::exp(0.26 * t);
    const QPointF at = centre + QPointF(r * std::cos(t), r * std::sin(t));
    i == 0 ? spiral.moveTo(at) : spiral.lineTo(at);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(spiral);
}



// A colour ramp in a frame: the gradient editor.
void DrawGradient(QPainter& painter, const QPalette& palette) {
  QLinearGradient ramp(QPointF(2, 0), QPointF(14, 0));
  ramp.setColorAt(0, Hue(palette, QColor(40, 30, 160)));
  ramp.setColorAt(0.35, Hue(palette, QColor(220, 60, 50)));
  ramp.setColorAt(0.7, Hue(palette, QColor(250, 210, 60)));
  ramp.setColorAt(1, Hue(palette, QColor(255, 255, 255)));
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(ramp);
  painter.drawRect(QRectF(1.5, 3.5, 13, 9));
}

// Two overlapping swatches: the colour of the control points.
void DrawSelectColor(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(Hue(palette, QColor(220, 60, 50)));
  painter.drawRect(QRectF(1.5, 1.5, 8.5, 8.5));
  painter.setBrush(Hue(palette, QColor(50, 110, 220)));
  painter.drawRect(QRectF(6, 6, 8.5, 8.5));
}

// A die showing five, in colour.
void DrawRandomizeColor(QPainter& painter, const QPalette& palette) {
  QLinearGradient fill(QPointF(1.5, 1.5), QPointF(14.5, 14.5));
  fill.setColorAt(0, Hue(palette, QColor(250, 210, 60)));
  fill.setColorAt(0.5, Hue(palette, QColor(60, 190, 110)));
  fill.setColorAt(1, Hue(palette, QColor(70, 110, 230)));
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Hue(palette, Qt::white));
  for (const QPointF& pip :
       {QPointF(4.8, 4.8), QPointF(11.2, 4.8), QPointF(8, 8), QPointF(4.8, 11.2), QPointF(11.2, 11.2)})
    painter.drawEllipse(pip, 1.3, 1.3);
}

// A pipette: a bulb at the top right, a glass tube down to the tip at the bottom left.
void DrawEyedropper(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::WindowText));
  painter.drawEllipse(QPointF(12, 4), 2.6, 2.6);
  painter.drawLine(QPointF(8.5, 5), QPointF(11, 7.5));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPolygon(QPolygonF({QPointF(9.2, 5.7), QPointF(10.3, 6.8), QPointF(4, 13.1), QPointF(2.9, 12)}));
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(5.2, 10.8), QPointF(3.4, 12.6));
  painter.drawLine(QPointF(2.2, 13.8), QPointF(1.5, 14.5));
}

// A control point as the curves draw it: a triangle pointing up at the gradient strip.
void DrawPoint(QPainter& painter, const QPalette& palette, QPointF tip) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({tip, tip + QPointF(4.5, 7), tip + QPointF(-4.5, 7)}));
}

void DrawInsert(QPainter& painter, const QPalette& palette) {
  DrawPoint(painter, palette, QPointF(6, 7.5));
  DrawAddBadge(painter, palette);
}

void DrawDelete(QPainter& painter, const QPalette& palette) {
  DrawPoint(painter, palette, QPointF(6, 7.5));
  DrawRemoveBadge(painter, palette);
}

// Two links of a chain: colour and opacity move together.
void DrawLink(QPainter& painter, const QPalette& palette) {
  painter.setBrush(Qt::NoBrush);
  painter.save();
  painter.translate(8, 8);
  painter.rotate(-45);
  painter.setPen(Ink(palette, 1.8));
  painter.drawRoundedRect(QRectF(-7, -2.5, 8.5, 5), 2.5, 2.5);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.8));
  painter.drawRoundedRect(QRectF(-1.5, -2.5, 8.5, 5), 2.5, 2.5);
  painter.restore();
}

// A smooth curve through three control points.
void DrawSmooth(QPainter& painter, const QPalette& palette) {
  QPainterPath curve;
  curve.moveTo(1.5, 13);
  curve.cubicTo(5, 13, 4.5, 3, 8, 3);
  curve.cubicTo(11.5, 3, 11, 13, 14.5, 13);
  painter.setPen(Ink(palette, 1.4));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Highlight));
  for (const QPointF& point : {QPointF(1.5, 13), QPointF(8, 3), QPointF(14.5, 13)})
    painter.drawEllipse(point, 1.6, 1.6);
}

TGlyphPainter OwnGlyph(const QString& name) {
  static const std::pair<const char*, TGlyphPainter> glyphs[] = {
      {"Fractal", DrawFractal},         {"Gradient", DrawGradient},
      {"SelectColor", DrawSelectColor}, {"RandomizeColor", DrawRandomizeColor},
      {"Eyedropper", DrawEyedropper},   {"Insert", DrawInsert},
      {"Delete", DrawDelete},           {"Link", DrawLink},
      {"Smooth", DrawSmooth},
  };
  for (const auto& [glyphName, glyph] : glyphs)
    if (name == QLatin1String(glyphName)) return glyph;
  return {};
}

}  // namespace

QIcon GradientToolIcon(const QString& name) {
  const QIcon shared = ToolGlyphIcon(name);
  return shared.isNull() ? GlyphIcon(OwnGlyph(name)) : shared;
}

}  // namespace zv
