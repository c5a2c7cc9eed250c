#include "framework/controls/GenCursors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <map>

namespace zv {

namespace {

std::map<int, QCursor>& CursorTable() {
  static std::map<int, QCursor> table;
  return table;
}

// One cursor image: black shapes with a white outline, drawn on 32 by 32 logical pixels at the
// screen's scale. X11 shows a cursor's pixels and hot spot as they are, whatever the pixmap's own
// scale: a cursor drawn at double scale stood twice its size on a screen of scale 1, its hot spot a
// quarter of the way in.
using TDraw = void (*)(QPainter& painter);

int CursorScale() { return qGuiApp ? std::max(1, qRound(qGuiApp->devicePixelRatio())) : 1; }

QPixmap RenderCursor(TDraw draw, int scale) {
  QPixmap pixmap(QSize(32, 32) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  return pixmap;
}

void StrokeAndFill(QPainter& painter, const QPainterPath& path) {
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::black);
  painter.drawPath(path);
}

QPainterPath Arrow() {
  QPainterPath path;
  path.moveTo(1, 1);
  path.lineTo(1, 16);
  path.lineTo(5, 12);
  path.lineTo(8, 18);
  path.lineTo(10, 17);
  path.lineTo(7, 11);
  path.lineTo(12, 11);
  path.closeSubpath();
  return path;
}

// The page that hangs below the arrow of a drag cursor.
void DrawPage(QPainter& painter) {
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(9.5, 19.5, 11, 8));
}

void DrawDrag(QPainter& painter) {
  StrokeAndFill(painter, Arrow());
  DrawPage(painter);
}

void DrawDragCopy(QPainter& painter) {
  DrawDrag(painter);
  painter.setPen(QPen(Qt::black, 1.5));
  painter.drawLine(QPointF(24, 22), QPointF(30, 22));
  painter.drawLine(QPointF(27, 19), QPointF(27, 25));
}

void DrawEyedropper(QPainter& painter) {
  // A pipette from the bottom-left tip (the hot spot) up to its bulb.
  QPainterPath body;
  body.moveTo(1, 30);
  body.lineTo(3, 25);
  body.lineTo(17, 11);
  body.lineTo(20, 14);
  body.lineTo(6, 28);
  body.closeSubpath();
  body.addEllipse(QPointF(23, 8), 5, 5);
  StrokeAndFill(painter, body);
}

void DrawInsert(QPainter& painter) {
  QPainterPath path;
  path.addRect(QRectF(14, 2, 3, 28));
  path.addRect(QRectF(8, 2, 15, 2));
  path.addRect(QRectF(8, 28, 15, 2));
  StrokeAndFill(painter, path);
}

void DrawDelete(QPainter& painter) {
  StrokeAndFill(painter, Arrow());
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(17, 19), QPointF(27, 29));
  painter.drawLine(QPointF(27, 19), QPointF(17, 29));
  painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(17, 19), QPointF(27, 29));
  painter.drawLine(QPointF(27, 19), QPointF(17, 29));
}

void DrawHandGrab(QPainter& painter) {
  // A closed hand seen from above: the palm and four knuckles.
  QPainterPath hand;
  hand.addRoundedRect(QRectF(8, 12, 16, 14), 5, 5);
  for (int i = 0; i < 4; ++i) hand.addEllipse(QRectF(8 + i * 4, 9, 4, 5));
  painter.setPen(QPen(Qt::black, 1.5));
  painter.setBrush(Qt::white);
  painter.drawPath(hand.simplified());
}

struct TCursorArt {
  int Slot;
  TDraw Draw;
  int HotX;
  int HotY;
};

constexpr TCursorArt kCursors[] = {
    {crDrag, DrawDrag, 1, 1},           {crDragCopy, DrawDragCopy, 1, 1}, {crEyedropper, DrawEyedropper, 1, 30},
    {crInsert, DrawInsert, 15, 16},     {crDelete, DrawDelete, 1, 1},     {crHandGrab, DrawHandGrab, 16, 16},
};

bool& Installed() {
  static bool installed = false;
  return installed;
}

const TCursorArt* FindArt(int slot) {
  for (const TCursorArt& art : kCursors)
    if (art.Slot == slot) return &art;
  return nullptr;
}

}  // namespace

void InstallGenCursors() {
  // Each is drawn when first asked for: drawing them all took a few milliseconds of the start, for
  // cursors that only some tools show.
  CursorTable().clear();
  Installed() = true;
}

bool HasGenCursor(int slot) { return Installed() && FindArt(slot); }

QCursor ScreenCursor(int slot) {
  if (const TCursorArt* art = Installed() ? FindArt(slot) : nullptr) {
    auto found = CursorTable().find(slot);
    if (found == CursorTable().end()) {
      const int scale = CursorScale();
      found = CursorTable()
                  .emplace(slot, QCursor(RenderCursor(art->Draw, scale), art->HotX * scale, art->HotY * scale))
                  .first;
    }
    return found->second;
  }
  switch (slot) {
    case crDrag: return QCursor(Qt::DragMoveCursor);
    case crNoDrop: return QCursor(Qt::ForbiddenCursor);
    case crEyedropper: return QCursor(Qt::CrossCursor);
    case crInsert: return QCursor(Qt::IBeamCursor);
    case crDragCopy: return QCursor(Qt::DragCopyCursor);
    case crHandGrab: return QCursor(Qt::ClosedHandCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace zv
