/*
 * Paints the program's icons from code: small functions draw a glyph in a fixed logical box, and
 * two renderers scale that box to the pixels wanted. RenderArtwork lays the glyphs of a named
 * artwork side by side in a strip, while RenderToolGlyph either runs a glyph's own painter or cuts
 * one image out of such a strip. The icon functions wrap a renderer in TDrawnIconEngine, which
 * calls it again with the application's current palette whenever Qt wants a pixmap. The
 * application icon is different: it is decoded from PNG resources, on a second thread if asked
 * ahead, and the two functions involved share one static future.
 */
#include "framework/controls/AdvArtwork.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <future>
#include <vector>

namespace zv {
namespace {

// A strip of images that RenderArtwork draws in one go. A painter's place in Glyphs is its image
// index, and TToolGlyph::Index counts on that order, so a new glyph belongs at the end.
struct TArtwork {
  const char* Name;
  std::vector<TGlyphPainter> Glyphs;
  // The box the painters draw in, in logical units; it is stretched to the size asked for.
  QSizeF Design{16, 16};
};

// The arc is stroked before any brush is set, because an open path drawn with a brush would be
// filled as well. This relies on the painter arriving with its default empty brush.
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

// The blades are crossed lines in the text colour. The brush is cleared so that the two finger
// rings stay open.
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

// The order matters: the second page is filled with the base colour and so hides the part of the
// first one that it overlaps.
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
void DrawOpen(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Button).darker(125));
  painter.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(13.5, 5),
                                 QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({QPointF(1.5, 13.5), QPointF(4, 7.5), QPointF(15, 7.5), QPointF(13.5, 13.5)}));
}

void DrawSave(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({QPointF(1.5, 1.5), QPointF(12.5, 1.5), QPointF(14.5, 3.5), QPointF(14.5, 14.5),
                                 QPointF(1.5, 14.5)}));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRect(QRectF(4, 1.5, 7.5, 4.5));
  painter.drawRect(QRectF(3.5, 8.5, 9, 6));
  painter.setPen(QPen(palette.color(QPalette::Mid), 1.0));
  painter.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
  painter.drawLine(QPointF(5, 12.5), QPointF(11, 12.5));
}

// The dark line runs one unit right of the light one if the ridge is vertical, or one unit below
// it if horizontal. A ridge at x 2.5 thus has its dark line at 3.5.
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

// The hook is stroked while the brush is still empty, then the pen is turned off so that the dot
// under it is a plain filled disc.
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

// The tip and the two ends swap sides around the middle of the box: pointing up, the tip is at y 5
// and the ends at 10; pointing down, they are at 11 and 6.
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

// Built on the first call and kept until the program ends, so pointers into it from FindArtwork
// stay valid. Entries without a size keep the 16 by 16 design box; the grips give their own,
// because their painters use coordinates outside it.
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

// The name must match exactly, case included. The result is null for an unknown name, which
// RenderArtwork turns into a null image and ArtworkImageCount into 0.
const TArtwork* FindArtwork(const QString& name) {
  for (const TArtwork& artwork : Artworks())
    if (name == QLatin1String(artwork.Name)) return &artwork;
  return nullptr;
}

// Draws the artwork again for each size, scale and mode the icon is asked for.
class TDrawnIconEngine : public QIconEngine {
public:
  explicit TDrawnIconEngine(TArtworkRenderer render) : FRender(std::move(render)) {}
  // QIcon clones its engine when a shared icon has to be changed; the copy gets its own copy of
  // the render function.
  QIconEngine* clone() const override { return new TDrawnIconEngine(FRender); }
  // The image is a square of the rectangle's shorter side, placed at its top left corner and not
  // centred: in a rectangle of 24 by 16 it fills the left 16 pixels. The scale comes from the
  // device being painted on, so that one logical pixel gets as many image pixels as the device
  // has.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect.topLeft(), Render(std::min(rect.width(), rect.height()), scale, mode));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return Render(std::min(size.width(), size.height()), 1.0, mode);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    int side = std::min(size.width(), size.height());
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // For example, a request for 32 pixels at scale 2 becomes a side of 16, which Render then
    // draws on 32 real pixels. Without the division the image would come out twice too large.
    side = qRound(side / scale);  // these versions ask in device pixels
#endif
    return Render(side, scale, mode);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }
  QString key() const override { return QStringLiteral("zv-drawn-artwork"); }

private:
  // Disabled icons need no painters of their own: with the current group switched, the same colour
  // roles read the disabled colours. The other modes look like the normal one. The palette is
  // fetched on each call, so a change of theme shows at the next drawing, and scales below 1 are
  // raised to 1.
  QPixmap Render(int side, qreal scale, QIcon::Mode mode) const {
    QPalette palette = QApplication::palette();
    if (mode == QIcon::Disabled) palette.setCurrentColorGroup(QPalette::Disabled);
    return QPixmap::fromImage(FRender(side, std::max(scale, 1.0), palette));
  }

  TArtworkRenderer FRender;
};

// A sheet with a folded corner and a plus: a new fractal.
void DrawNewFractal(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPolygon(QPolygonF({QPointF(2.5, 1.5), QPointF(9.5, 1.5), QPointF(12.5, 4.5), QPointF(12.5, 14.5),
                                 QPointF(2.5, 14.5)}));
  painter.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
  DrawAddBadge(painter, palette);
}

// Three rows of a list under a magnifying glass: the browser.
void DrawBrowse(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.2));
  for (const qreal y : {3.0, 6.5, 10.0}) painter.drawLine(QPointF(1.5, y), QPointF(7, y));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawEllipse(QPointF(10, 7.5), 3.6, 3.6);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(12.6, 10.2), QPointF(14.8, 14.4));
}

// An arrow turning back on itself: back to the defaults.
void DrawReset(QPainter& painter, const QPalette& palette) {
  // Qt measures arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
  // at 90 and sweeping 280 ends at 370, that is 10 degrees, which leaves a gap of 80 degrees at
  // the upper right.
  painter.setPen(Ink(palette, 1.6));
  painter.setBrush(Qt::NoBrush);
  // From the top, anticlockwise round to the right: the head stands at the arc's start.
  painter.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 280 * 16);
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Text));
  painter.drawPolygon(QPolygonF({QPointF(10.5, 0.5), QPointF(10.5, 5.5), QPointF(6.5, 3.0)}));
}

// A pencil: the formula editor.
void DrawEdit(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({QPointF(10.5, 1.5), QPointF(14.5, 5.5), QPointF(6.0, 14.0), QPointF(2.0, 10.0)}));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPolygon(QPolygonF({QPointF(2.0, 10.0), QPointF(6.0, 14.0), QPointF(1.5, 14.5)}));
}

// Shared glyphs: the artwork strip and the image in it, or a glyph of their own.
struct TToolGlyph {
  const char* Name;
  // Null for the entries that have a painter in Own; RenderToolGlyph tests Own first and does not
  // read the artwork fields then.
  const char* Artwork;
  int Index;
  // Flips the image left to right, which lets "Redo" use the same painter as "Undo".
  bool Mirrored;
  TGlyphPainter Own;
};

// The table is static, so the pointer returned stays valid. The index given with a strip must be
// below that strip's number of glyphs, or the cut in RenderToolGlyph would fall outside the image.
const TToolGlyph* FindToolGlyph(const QString& name) {
  static const TToolGlyph glyphs[] = {
      {"Open", nullptr, 0, false, DrawOpen},        {"Save", nullptr, 0, false, DrawSave},
      {"Help", "ADVBARS_HELPBUTTON", 0, false, {}}, {"Undo", "ADVCTRLS_MENU", 0, false, {}},
      {"Redo", "ADVCTRLS_MENU", 0, true, {}},       {"Cut", "ADVCTRLS_MENU", 1, false, {}},
      {"Copy", "ADVCTRLS_MENU", 2, false, {}},      {"Paste", "ADVCTRLS_MENU", 3, false, {}},
      {"NewFractal", nullptr, 0, false, DrawNewFractal}, {"Browse", nullptr, 0, false, DrawBrowse},
      {"Reset", nullptr, 0, false, DrawReset},      {"Edit", nullptr, 0, false, DrawEdit},
  };
  for (const TToolGlyph& glyph : glyphs)
    if (name == QLatin1String(glyph.Name)) return &glyph;
  return nullptr;
}

}  // namespace

int ArtworkImageCount(const QString& name) {
  const TArtwork* artwork = FindArtwork(name);
  return artwork ? static_cast<int>(artwork->Glyphs.size()) : 0;
}

// Four images of 16 by 16 at scale 2 make a strip of 128 by 32 real pixels. The transforms build
// up from the outside in: device scale, then the image's place in logical pixels, then the stretch
// from the design box to the size asked for. Image 2 thus starts at logical x 32, real pixel 64.
QImage RenderArtwork(const QString& name, int width, int height, qreal scale, const QPalette& palette) {
  const TArtwork* artwork = FindArtwork(name);
  if (!artwork || width <= 0 || height <= 0) return QImage();
  const int count = static_cast<int>(artwork->Glyphs.size());
  QImage strip(qRound(count * width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count; ++i) {
    // Saving and restoring undoes the transform and also the pen and brush a glyph leaves behind.
    // DrawUndo, for one, needs to start with an empty brush.
    painter.save();
    painter.scale(scale, scale);
    painter.translate(i * width, 0);
    painter.scale(width / artwork->Design.width(), height / artwork->Design.height());
    artwork->Glyphs[static_cast<size_t>(i)](painter, palette);
    painter.restore();
  }
  painter.end();
  // Set only after painting: a painter opened on an image that already has a ratio scales by it on
  // its own, and the explicit scale above would then count twice.
  strip.setDevicePixelRatio(scale);
  return strip;
}

// The arms reach 3 units from the centre at (12.5, 4.5), and the pen is thick so that the plus
// stands out from the glyph beneath it.
void DrawAddBadge(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 2.0));
  painter.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 7.5));
  painter.drawLine(QPointF(9.5, 4.5), QPointF(15.5, 4.5));
}

void DrawRemoveBadge(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 2.0));
  painter.drawLine(QPointF(10, 1.5), QPointF(15, 6.5));
  painter.drawLine(QPointF(15, 1.5), QPointF(10, 6.5));
}

// Here the ratio is set before the caller paints, so a painter opened on the strip works in
// logical units and needs no scaling of its own. Three images at scale 1.5 give 72 by 24 real
// pixels.
QImage BlankToolStrip(int count, qreal scale) {
  QImage strip(qRound(count * 16 * scale), qRound(16 * scale), QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(scale);
  strip.fill(Qt::transparent);
  return strip;
}

QPen RoundPen(const QColor& color, qreal width, Qt::PenStyle style) {
  QPen pen(color, width, style);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QPen Ink(const QPalette& palette, qreal width) { return RoundPen(palette.color(QPalette::WindowText), width); }

// An empty glyph, a size or a scale of zero or less gives a null image.
QImage RenderGlyph(const TGlyphPainter& glyph, int size, qreal scale, const QPalette& palette) {
  if (!glyph || size <= 0 || scale <= 0) return QImage();
  QImage image(qRound(size * scale), qRound(size * scale), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps the 16-unit box onto the whole image: size 24 at scale 2 gives 48 pixels, so one unit is
  // 3 pixels.
  painter.scale(size * scale / 16, size * scale / 16);
  glyph(painter, palette);
  painter.end();
  image.setDevicePixelRatio(scale);
  return image;
}

// The QIcon takes ownership of the engine. An empty function gives a null icon, so the engine has
// something to call.
QIcon DrawnIcon(TArtworkRenderer render) { return render ? QIcon(new TDrawnIconEngine(std::move(render))) : QIcon(); }

QIcon GlyphIcon(TGlyphPainter glyph) {
  // Tested here because the lambda below is itself a non-empty function, so DrawnIcon could not
  // notice that the glyph inside it is empty.
  if (!glyph) return QIcon();
  return DrawnIcon([glyph = std::move(glyph)](int size, qreal scale, const QPalette& palette) {
    return RenderGlyph(glyph, size, scale, palette);
  });
}

QImage RenderToolGlyph(const QString& name, int size, qreal scale, const QPalette& palette) {
  const TToolGlyph* glyph = FindToolGlyph(name);
  if (!glyph || size <= 0 || scale <= 0) return QImage();
  if (glyph->Own) return RenderGlyph(glyph->Own, size, scale, palette);
  // The whole strip is drawn and one square cut out of it. At size 16 and scale 1.5 a square is 24
  // pixels wide, so "Paste", at index 3, starts at pixel 72.
  const QImage strip = RenderArtwork(QString::fromLatin1(glyph->Artwork), size, size, scale, palette);
  if (strip.isNull()) return QImage();
  const int pixels = qRound(size * scale);
  QImage image = strip.copy(glyph->Index * pixels, 0, pixels, pixels);
  if (glyph->Mirrored) image = image.mirrored(true, false);
  image.setDevicePixelRatio(scale);
  return image;
}

// The name is checked at once, so that an unknown one gives a null icon and not one that draws
// nothing. The icon keeps its own copy of the name and looks the glyph up again at each drawing.
QIcon ToolGlyphIcon(const QString& name) {
  if (!FindToolGlyph(name)) return QIcon();
  return DrawnIcon([name](int size, qreal scale, const QPalette& palette) { return RenderToolGlyph(name, size, scale, palette); });
}

namespace {

// Sets the icon before the button's first paint goes on, then leaves.
class TStandardIconOnPaint final : public QObject {
public:
  // The button is the filter's parent, so a button destroyed before its first paint takes the
  // filter with it.
  TStandardIconOnPaint(QToolButton& button, QStyle::StandardPixmap pixmap) : QObject(&button), FPixmap(pixmap) {
    button.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* button = static_cast<QToolButton*>(watched);
    // Removed before the icon is set, so the filter acts once and the repaint that setIcon asks
    // for does not come through here. The cast above is sound because the constructor installs the
    // filter on a QToolButton and on nothing else.
    button->removeEventFilter(this);
    button->setIcon(button->style()->standardIcon(FPixmap));
    // Deletion waits for the event loop because this object's own method is still running.
    // Returning false then lets the paint event go on to the button, which already has its icon.
    deleteLater();
    return false;
  }

private:
  QStyle::StandardPixmap FPixmap;
};

}  // namespace

void SetStandardIconWhenPainted(QToolButton& button, QStyle::StandardPixmap pixmap) {
  new TStandardIconOnPaint(button, pixmap);
}

namespace {

// Works with QImage and not QPixmap because it may run on a second thread, and pixmaps belong to
// the GUI thread. An image that fails to load is left null in the list.
std::vector<QImage> DecodeApplicationIcon() {
  std::vector<QImage> images;
  for (const int size : {16, 32, 48, 64, 128, 256})
    images.emplace_back(QStringLiteral(":/zarvex-orbita/zarvex-orbita-%1.png").arg(size), "PNG");
  return images;
}

// The decoding DecodeApplicationIconAhead started, until the next ApplicationIcon takes it.
std::future<std::vector<QImage>>& IconDecoding() {
  // Not valid until a decoding is started, and not valid again once its result is taken. If nobody
  // takes the result, destroying the future at exit waits for the thread to finish.
  static std::future<std::vector<QImage>> decoding;
  return decoding;
}

}  // namespace

// A second call while a result is still waiting does nothing. The async policy is named because
// the default one may put the work off until get(). The shared future has no lock, so call this on
// the same thread as ApplicationIcon.
void DecodeApplicationIconAhead() {
  if (!IconDecoding().valid()) IconDecoding() = std::async(std::launch::async, DecodeApplicationIcon);
}

QIcon ApplicationIcon() {
  // get() waits for a decoding still under way and empties the future, so a later call decodes the
  // images itself. The same happens if nothing was started ahead.
  const std::vector<QImage> images = IconDecoding().valid() ? IconDecoding().get() : DecodeApplicationIcon();
  QIcon icon;
  for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

void SetApplicationIcon() { QApplication::setWindowIcon(ApplicationIcon()); }

// The action must not be null, and it is changed too: its icon and tip are replaced for every
// other place that shows it. The parent owns the button.
QToolButton* MakeIconToolButton(QWidget* parent, const char* name, QAction* action, const QIcon& icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  action->setIcon(icon);
  // Works on a copy, so the action's caption keeps its marks. For example, "&Open..." with the
  // shortcut Ctrl+O gives the tip "Open (Ctrl+O)".
  QString tip = action->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
  if (!action->shortcut().isEmpty())
    tip += QStringLiteral(" (%1)").arg(action->shortcut().toString(QKeySequence::NativeText));
  action->setToolTip(tip);
  button->setDefaultAction(action);
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  return button;
}

}  // namespace zv
