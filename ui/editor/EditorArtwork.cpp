/*
 * Paints the editor's tool glyphs and document icons from vector shapes laid out in one small
 * space, with coordinates between 0 and 16. A name is tried first against the shared tool glyphs,
 * and a null result falls back to the painters here. Document icons are built in two layers: a
 * folded sheet, then an emblem that a file type visitor picks, or lines of text when it picks
 * none. The painters keep no state between calls and take most colours from the palette they are
 * given.
 */
#include "ui/editor/EditorArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "foundation/anim/AnimGeneral.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvArtwork.h"

namespace zv {
namespace {

// A sheet of paper with its top right corner folded; lines of text when asked.
void DrawSheet(QPainter& painter, const QPalette& palette, const QRectF& page, bool lines) {
  // The fold scales with the width: on the 11 wide document sheet it is 3.85, so the cut corner
  // runs from (9.65, 0.5) to (13.5, 4.35).
  const qreal fold = page.width() * 0.35;
  QPainterPath outline;
  outline.moveTo(page.topLeft());
  outline.lineTo(page.right() - fold, page.top());
  outline.lineTo(page.right(), page.top() + fold);
  outline.lineTo(page.bottomRight());
  outline.lineTo(page.bottomLeft());
  outline.closeSubpath();
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPath(outline);
  painter.setBrush(Qt::NoBrush);
  // The outline has already drawn the diagonal; these two strokes close the triangle of the
  // turned-down flap.
  painter.drawPolyline(QPolygonF({QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold),
                                  QPointF(page.right(), page.top() + fold)}));
  if (!lines) return;
  painter.setPen(QPen(palette.color(QPalette::Mid), 1.0));
  // Starting below the fold keeps the lines clear of the flap. On the document sheet they fall at
  // 6.35, 8.35, 10.35 and 12.35; the next, 14.35, would pass the limit of 14.
  for (qreal y = page.top() + fold + 2; y < page.bottom() - 1.5; y += 2)
    painter.drawLine(QPointF(page.left() + 2, y), QPointF(page.right() - 2, y));
}

void DrawMagnifier(QPainter& painter, const QPalette& palette, QPointF centre, qreal radius) {
  painter.setPen(Ink(palette, 1.4));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawEllipse(centre, radius, radius);
  // Offset along each axis of the rim's point at 45 degrees, about 3.18 for radius 4.5. The handle
  // starts 0.6 beyond it, so the thick stroke does not run into the lens.
  const qreal d = radius * std::numbers::sqrt2 / 2;
  painter.setPen(Ink(palette, 2.4));
  painter.drawLine(centre + QPointF(d + 0.6, d + 0.6), centre + QPointF(radius * 1.9, radius * 1.9));
}

void DrawFind(QPainter& painter, const QPalette& palette) { DrawMagnifier(painter, palette, QPointF(6.5, 6.5), 4.5); }

void DrawFindFormulas(QPainter& painter, const QPalette& palette) {
  // The sheet must come first: the lens is filled with the base colour and hides the text lines
  // under it.
  DrawSheet(painter, palette, QRectF(1.5, 0.5, 10, 13), true);
  DrawMagnifier(painter, palette, QPointF(9.5, 9.5), 3);
}

void DrawNewEntry(QPainter& painter, const QPalette& palette) {
  DrawSheet(painter, palette, QRectF(1.5, 2.5, 10, 13), true);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 2.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 7.5));
  painter.drawLine(QPointF(9.5, 4.5), QPointF(15.5, 4.5));
}

// Braces around three dots: the template is filled in.
void DrawComplete(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.3));
  painter.setBrush(Qt::NoBrush);
  // One set of curves serves both braces, mirrored by the sign: the left one points to x 3, the
  // right one to x 13.
  for (const qreal side : {1.0, -1.0}) {
    const qreal x = side > 0 ? 4.5 : 11.5;
    QPainterPath brace;
    brace.moveTo(x + side * 1.5, 2);
    brace.cubicTo(x - side * 0.5, 2, x + side * 0.5, 8, x - side * 1.5, 8);
    brace.cubicTo(x + side * 0.5, 8, x - side * 0.5, 14, x + side * 1.5, 14);
    painter.drawPath(brace);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Highlight));
  for (const qreal x : {5.8, 8.0, 10.2}) painter.drawEllipse(QPointF(x, 8), 0.9, 0.9);
}

// ---- document emblems, drawn on the sheet's lower part

void EmblemFormula(QPainter& painter, const QPalette& palette) {
  // The main cardioid and the period-two disc of the quadratic family, real part -2 to 0.5.
  const auto map = [](double re, double im) { return QPointF(4 + (re + 2) * 3.6, 10.5 - im * 3.6); };
  // The cardioid's edge is e^(it)/2 - e^(2it)/4. At t = 0 that is 0.25, the cusp, drawn at x 12.1;
  // at t = pi it is -0.75, drawn at x 8.5. The map negates the imaginary part because the
  // painter's y grows downwards.
  QPainterPath set;
  for (int i = 0; i <= 96; ++i) {
    const double t = 2 * std::numbers::pi * i / 96;
    const double re = std::cos(t) / 2 - std::cos(2 * t) / 4, im = std::sin(t) / 2 - std::sin(2 * t) / 4;
    i == 0 ? set.moveTo(map(re, im)) : set.lineTo(map(re, im));
  }
  set.closeSubpath();
  // Centre -1 and radius 0.25 make the disc touch the cardioid at -0.75. The radius needs the
  // map's factor 3.6 itself, since the map converts points, not lengths.
  set.addEllipse(map(-1, 0), 0.25 * 3.6, 0.25 * 3.6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPath(set.simplified());
}

void EmblemColoring(QPainter& painter, const QPalette&) {
  painter.setPen(Qt::NoPen);
  // The alpha of 210 lets the colours mix where the discs overlap: neighbours are about 3 apart
  // and each is 4.8 across.
  const QColor colors[] = {QColor(220, 50, 47, 210), QColor(60, 170, 60, 210), QColor(40, 110, 220, 210)};
  const QPointF centres[] = {{6.5, 8.5}, {9.5, 8.5}, {8, 11.2}};
  for (int i = 0; i < 3; ++i) {
    painter.setBrush(colors[i]);
    painter.drawEllipse(centres[i], 2.4, 2.4);
  }
}

void EmblemTransformation(QPainter& painter, const QPalette& palette) {
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.0));
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    // With s at 0, 3 and 6 the columns step right by 3, while the rows rise to y 13.5, 9.99 and
    // 6.48, from the columns' feet to about their tops.
    const qreal s = i * 3;
    painter.drawLine(QPointF(4.5 + s, 13.5), QPointF(6.5 + s, 6.5));  // slanted columns
    painter.drawLine(QPointF(4.5 + s * 0.67 + 0.7 * i, 13.5 - s * 1.17), QPointF(10.5 + 0.7 * i, 13.5 - s * 1.17));
  }
}

void EmblemClass(QPainter& painter, const QPalette& palette) {
  painter.setPen(QPen(palette.color(QPalette::Highlight), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(5, 6.5, 4, 3.5));
  painter.drawRect(QRectF(7, 10, 4, 3.5));
  painter.drawRect(QRectF(4, 10, 3, 3.5));
}

void EmblemParameter(QPainter& painter, const QPalette& palette) {
  painter.setPen(QPen(palette.color(QPalette::Mid), 1.0));
  const qreal knobs[] = {6.5, 10.5, 8};
  for (int i = 0; i < 3; ++i) {
    const qreal y = 7 + i * 3;
    // Set again for each row, because drawing the previous knob switched the pen off.
    painter.setPen(QPen(palette.color(QPalette::WindowText), 1.0));
    painter.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Highlight));
    painter.drawEllipse(QPointF(knobs[i], y), 1.3, 1.3);
  }
}

void EmblemGradient(QPainter& painter, const QPalette& palette) {
  // The ramp spans the same x range as the rectangle below, 4 to 12, so the stop at 0.35 lands at
  // x 6.8. Change both together.
  QLinearGradient ramp(QPointF(4, 0), QPointF(12, 0));
  ramp.setColorAt(0, QColor(30, 30, 140));
  ramp.setColorAt(0.35, QColor(40, 180, 200));
  ramp.setColorAt(0.7, QColor(250, 220, 60));
  ramp.setColorAt(1, QColor(200, 40, 40));
  painter.setPen(Ink(palette, 0.8));
  painter.setBrush(ramp);
  painter.drawRect(QRectF(4, 7.5, 8, 6));
}

using TGlyph = TGlyphPainter;

// The emblem on the sheet of each kind of document the editor takes; plain text, and a kind it does
// not take, show lines of text instead.
class TDocumentEmblem final : public TFileTypeVisitor {
public:
  // Stays empty unless a visit sets it, and DocumentGlyph takes empty to mean lines of text.
  TGlyph Emblem;
  void VisitParameter(TFileType*) override { Emblem = EmblemParameter; }
  void VisitGradient(TFileType*) override { Emblem = EmblemGradient; }
  void VisitTransformation(TFileType*) override { Emblem = EmblemTransformation; }
  void VisitFormula(TFileType*) override { Emblem = EmblemFormula; }
  void VisitColoring(TFileType*) override { Emblem = EmblemColoring; }
  void VisitClassLibrary(TFileType*) override { Emblem = EmblemClass; }
  // Kinds the editor does not take as such: lines of text.
  void VisitFractal(TFileType*) override {}
  void VisitInsideColoring(TFileType*) override {}
  void VisitOutsideColoring(TFileType*) override {}
  void VisitGradientVariant1(TFileType*) override {}
  void VisitGradientVariant2(TFileType*) override {}
  void VisitRenderJob(TFileType*) override {}
  void VisitLayerPreset(TFileType*) override {}
  void VisitTransformationPreset(TFileType*) override {}
  void VisitFormulaPreset(TFileType*) override {}
  void VisitInsideColoringPreset(TFileType*) override {}
  void VisitOutsideColoringPreset(TFileType*) override {}
};

// A null type skips the visitor and gives the plain text sheet. The returned painter holds its own
// copy of the emblem, so it needs neither the visitor nor the file type when it is drawn later.
TGlyph DocumentGlyph(TFileType* fileType) {
  TGlyph emblem;
  if (fileType) {
    const TIntfRef<TDocumentEmblem> visitor(new TDocumentEmblem);
    fileType->Accept(visitor.Get());
    emblem = visitor->Emblem;
  }
  return [emblem](QPainter& painter, const QPalette& palette) {
    DrawSheet(painter, palette, QRectF(2.5, 0.5, 11, 15), !emblem);
    if (emblem) emblem(painter, palette);
  };
}

// Exact names are looked up first, then the "doc:" form: "doc:3" asks for file type 3, and text
// that is not a number counts as 0. Other names give an empty painter.
TGlyph OwnGlyph(const QString& name) {
  static const std::pair<const char*, TGlyph> glyphs[] = {
      {"Find", DrawFind},
      {"FindFormulas", DrawFindFormulas}, {"NewEntry", DrawNewEntry}, {"Complete", DrawComplete},
  };
  for (const auto& [glyphName, glyph] : glyphs)
    if (name == QLatin1String(glyphName)) return glyph;
  if (name.startsWith(QLatin1String("doc:"))) return DocumentGlyph(FileTypeList().FindFileType(name.mid(4).toInt()));
  return {};
}

}  // namespace

// The shared set wins when both know a name, so an entry in the table here cannot replace a shared
// glyph.
QImage RenderEditorArtwork(const QString& name, int size, qreal scale, const QPalette& palette) {
  const QImage shared = RenderToolGlyph(name, size, scale, palette);
  return shared.isNull() ? RenderGlyph(OwnGlyph(name), size, scale, palette) : shared;
}

// Keeps the same order of lookup as RenderEditorArtwork, so that an icon and an image of one name
// agree.
QIcon EditorToolIcon(const QString& name) {
  const QIcon shared = ToolGlyphIcon(name);
  return shared.isNull() ? GlyphIcon(OwnGlyph(name)) : shared;
}

QIcon EditorDocumentIcon(TFileType* fileType) { return GlyphIcon(DocumentGlyph(fileType)); }

}  // namespace zv
