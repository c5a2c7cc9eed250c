#include "framework/controls/AdvArtwork.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace zv {
namespace {

// Draws one image into a 16 by 16 box of logical units.
using TGlyphPainter = std::function<void(QPainter&, const QPalette&)>;

struct TArtwork {
  const char* Name;
  std::vector<TGlyphPainter> Glyphs;
  // The box the painters draw in, in logical units; it is stretched to the size asked for.
  QSizeF Design{16, 16};
};

QPen Ink(const QPalette& palette, qreal width = 1.0) {
  QPen pen(palette.color(QPalette::WindowText), width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

void DrawUndo(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.6));
  QPainterPath arc;
  arc.moveTo(4.5, 7);
  arc.cubicTo(6.5, 3.5, 12.5, 3.5, 13, 8.5);
  arc.cubicTo(13.2, 11, 11.5, 12.5, 9.5, 13);
  painter.drawPath(arc);
  painter.setBrush(palette.color(QPalette::WindowText));
  painter.setPen(Qt::NoPen);
  painter.drawPolygon(QPolygonF({QPointF(2, 3.5), QPointF(7.5, 8), QPointF(2, 9.5)}));
}

void DrawCut(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.3));
  painter.drawLine(QPointF(5.5, 1.5), QPointF(10.2, 10));
  painter.drawLine(QPointF(10.5, 1.5), QPointF(5.8, 10));
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(4.5, 12), 2.4, 2.4);
  painter.drawEllipse(QPointF(11.5, 12), 2.4, 2.4);
}

void DrawPage(QPainter& painter, const QPalette& palette, const QRectF& page) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRect(page);
  painter.setPen(QPen(palette.color(QPalette::Mid), 1.0));
  for (qreal y = page.top() + 3; y < page.bottom() - 1.5; y += 2)
    painter.drawLine(QPointF(page.left() + 2, y), QPointF(page.right() - 2, y));
}

void DrawCopy(QPainter& painter, const QPalette& palette) {
  DrawPage(painter, palette, QRectF(1.5, 1.5, 8, 10));
  DrawPage(painter, palette, QRectF(6.5, 4.5, 8, 10));
}

void DrawPaste(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Button).darker(125));
  painter.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1.2, 1.2);
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawRect(QRectF(4, 1.5, 5, 2.5));
  DrawPage(painter, palette, QRectF(6.5, 6.5, 8, 8));
}

// A raised ridge: a light line over (or left of) a dark one.
void DrawRidge(QPainter& painter, const QPalette& palette, QPointF from, QPointF to, bool vertical) {
  const QPointF shift = vertical ? QPointF(1, 0) : QPointF(0, 1);
  painter.setPen(QPen(palette.color(QPalette::Light), 1.0));
  painter.drawLine(from, to);
  painter.setPen(QPen(palette.color(QPalette::Dark), 1.0));
  painter.drawLine(from + shift, to + shift);
}

void FillTriangle(QPainter& painter, const QPalette& palette, const QPolygonF& triangle) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::WindowText));
  painter.drawPolygon(triangle);
}

// The grip of an unrolled bar, 10 by 26: an arrow up (roll up) above two ridges.
void DrawGripVertical(QPainter& painter, const QPalette& palette) {
  FillTriangle(painter, palette, QPolygonF({QPointF(2, 6.5), QPointF(8, 6.5), QPointF(5, 2.5)}));
  DrawRidge(painter, palette, QPointF(2.5, 10), QPointF(2.5, 24), true);
  DrawRidge(painter, palette, QPointF(5.5, 10), QPointF(5.5, 24), true);
}

// The grip of a rolled-up bar, 24 by 7: an arrow down (unroll) left of two ridges.
void DrawGripHorizontal(QPainter& painter, const QPalette& palette) {
  FillTriangle(painter, palette, QPolygonF({QPointF(1.5, 2), QPointF(7.5, 2), QPointF(4.5, 5.5)}));
  DrawRidge(painter, palette, QPointF(10, 1.5), QPointF(23, 1.5), false);
  DrawRidge(painter, palette, QPointF(10, 4.5), QPointF(23, 4.5), false);
}

void DrawHelpButton(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.8));
  QPainterPath hook;
  hook.moveTo(5, 5.5);
  hook.cubicTo(5, 2, 11, 2, 11, 5.5);
  hook.cubicTo(11, 8, 8, 8, 8, 10.5);
  painter.drawPath(hook);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::WindowText));
  painter.drawEllipse(QPointF(8, 13.5), 1.2, 1.2);
}

void DrawChevron(QPainter& painter, const QPalette& palette, bool up) {
  painter.setPen(Ink(palette, 1.8));
  const qreal tip = up ? 5 : 11, base = up ? 10 : 6;
  painter.drawPolyline(QPolygonF({QPointF(3.5, base), QPointF(8, tip), QPointF(12.5, base)}));
}

void DrawHideButton(QPainter& painter, const QPalette& palette) { DrawChevron(painter, palette, true); }
void DrawShowButton(QPainter& painter, const QPalette& palette) { DrawChevron(painter, palette, false); }

void DrawCloseButton(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.8));
  painter.drawLine(QPointF(4, 4), QPointF(12, 12));
  painter.drawLine(QPointF(12, 4), QPointF(4, 12));
}

const std::vector<TArtwork>& Artworks() {
  static const std::vector<TArtwork> artworks = {
      {"ADVCTRLS_MENU", {DrawUndo, DrawCut, DrawCopy, DrawPaste}},
      {"ADVBARS_GRIP_VER", {DrawGripVertical}, QSizeF(10, 26)},
      {"ADVBARS_GRIP_HOR", {DrawGripHorizontal}, QSizeF(24, 7)},
      {"ADVBARS_HELPBUTTON", {DrawHelpButton}},
      {"ADVBARS_HIDEBUTTON", {DrawHideButton}},
      {"ADVBARS_SHOWBUTTON", {DrawShowButton}},
      {"ADVBARS_CLOSEBUTTON", {DrawCloseButton}},
  };
  return artworks;
}

const TArtwork* FindArtwork(const QString& name) {
  for (const TArtwork& artwork : Artworks())
    if (name == QLatin1String(artwork.Name)) return &artwork;
  return nullptr;
}

}  // namespace

int ArtworkImageCount(const QString& name) {
  const TArtwork* artwork = FindArtwork(name);
  return artwork ? static_cast<int>(artwork->Glyphs.size()) : 0;
}

QImage RenderArtwork(const QString& name, int width, int height, qreal scale, const QPalette& palette) {
  const TArtwork* artwork = FindArtwork(name);
  if (!artwork || width <= 0 || height <= 0) return QImage();
  const int count = static_cast<int>(artwork->Glyphs.size());
  QImage strip(qRound(count * width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count; ++i) {
    painter.save();
    painter.scale(scale, scale);
    painter.translate(i * width, 0);
    painter.scale(width / artwork->Design.width(), height / artwork->Design.height());
    artwork->Glyphs[static_cast<size_t>(i)](painter, palette);
    painter.restore();
  }
  painter.end();
  strip.setDevicePixelRatio(scale);
  return strip;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/zarvex-orbita/zarvex-orbita-%1.png").arg(size), QSize(size, size));
  return icon;
}

void SetApplicationIcon() { QApplication::setWindowIcon(ApplicationIcon()); }

}  // namespace zv
