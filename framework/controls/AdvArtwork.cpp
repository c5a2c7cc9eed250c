#include "framework/controls/AdvArtwork.h"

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

const std::vector<TArtwork>& Artworks() {
  static const std::vector<TArtwork> artworks = {
      {"ADVCTRLS_MENU", {DrawUndo, DrawCut, DrawCopy, DrawPaste}},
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
    painter.scale(width / 16.0, height / 16.0);
    artwork->Glyphs[static_cast<size_t>(i)](painter, palette);
    painter.restore();
  }
  painter.end();
  strip.setDevicePixelRatio(scale);
  return strip;
}

}  // namespace zv
