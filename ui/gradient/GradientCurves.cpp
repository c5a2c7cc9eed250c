/*
 * Draws one channel's curve over the gradient and turns mouse events into calls on the curve
 * model, which holds the gradient, the geometry and a drag in progress. Press, move, release and
 * painting first call SyncSize, so that hit tests and drawing use the widget's current size. A
 * paint builds one image in layers, from cached frames through strip, side scales, curve and
 * handles to the message, and copies it to the widget in one go. While the eyedropper is active, a
 * left click picks a colour instead of editing. A second, smaller widget marks animated nodes
 * using the same column geometry.
 */
#include "ui/gradient/GradientCurves.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/GenCursors.h"

namespace zv {

namespace {

constexpr QRgb CheckerWhite = 0xFFFFFFFF;
constexpr QRgb CheckerSilver = 0xFFC0C0C0;

QRgb PackedToRgb(TPackedColor packed) { return 0xFF000000u | (packed & 0x00FFFFFFu); }
// A TColorRef holds red in its low byte and QRgb holds blue there, hence the swap: 0x0000FF, pure
// red, becomes 0xFFFF0000. A packed table entry already has the QRgb order and needs only its
// alpha byte replaced.
QRgb ColorRefToRgb(TColorRef color) { return 0xFF000000u | SwapRedBlue(color & 0x00FFFFFFu); }

QColor LineColor(int channel) {
  switch (channel) {
    case ccRed: return QColor(255, 0, 0);
    case ccGreen: return QColor(0, 255, 0);
    case ccBlue: return QColor(0, 0, 255);
    default: return QColor(0, 0, 0);
  }
}

// The comparison relies on the red, green and blue channels being numbered below the others. The
// rest get grey handles, although their curve line is black.
QColor HandleColor(int channel) { return channel <= ccBlue ? LineColor(channel) : QColor(128, 128, 128); }

}  // namespace

uint32_t CurveKeys(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? ckShift : 0u) | (modifiers & Qt::ControlModifier ? ckCtrl : 0u);
}

// ---- the curve

TGradientCurveControl::TGradientCurveControl(int channel, QWidget* parent) : QWidget(parent), FModel(channel) {
  // Qt then skips clearing the background, so paintEvent must cover every pixel; it does so with
  // an image of the full widget size.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive only while a button is held, and OnMouseMoved would miss
  // the rest.
  setMouseTracking(true);
  setAcceptDrops(true);
  // A click takes the keyboard into the editor, so that its keys reach it.
  setFocusPolicy(Qt::ClickFocus);
}

void TGradientCurveControl::SetGradient(TGradient* gradient) {
  // The same pointer is ignored, so a change inside the current gradient has to be announced
  // through GradientChanged.
  if (gradient == Gradient()) return;
  FModel.SetGradient(gradient);
  update();
}

void TGradientCurveControl::SetGrayMode(bool on) {
  if (on == FGrayMode) return;
  FGrayMode = on;
  update();
}

void TGradientCurveControl::SetMessage(const QString& message) {
  if (message == FMessage) return;
  FMessage = message;
  update();
}

TColorRef TGradientCurveControl::ColorAt(const QPoint& point) const {
  const TGradient* gradient = Gradient();
  const TCurveGeometry geometry(width(), height());
  if (!gradient || !geometry.IsUsable()) return 0;
  const TPackedColor entry = gradient->TableEntry(geometry.PositionAt(point.x()) * GradientEntriesPerPosition);
  return PackedToColor(entry) & 0x00FFFFFFu;
}

void TGradientCurveControl::GradientChanged() {
  FModel.GradientChanged();
  update();
}

void TGradientCurveControl::UpdateCursor(const QPoint& point, Qt::KeyboardModifiers modifiers) {
  if (Eyedropper().IsActive()) {
    setCursor(ScreenCursor(crEyedropper));
  } else {
    SyncSize();
    // A negative hit means that no node lies under the point, so the click would insert one;
    // otherwise it would delete the node that was hit.
    const int hit = FModel.HitTest({point.x(), point.y()});
    if (FModel.CanInsertOrDelete(CurveKeys(modifiers), hit))
      setCursor(ScreenCursor(hit < 0 ? crInsert : crDelete));
    else
      unsetCursor();
  }
}

bool TGradientCurveControl::AcceptsPoint(int screenX, int screenY) {
  return Eyedropper().Mode() == emColorPick && rect().contains(mapFromGlobal(QPoint(screenX, screenY)));
}

// A hidden widget hears of its size only when shown: the model takes it at every event instead.
void TGradientCurveControl::resizeEvent(QResizeEvent*) { SyncSize(); }

void TGradientCurveControl::SyncSize() {
  if (FModel.Geometry().Width() != width() || FModel.Geometry().Height() != height()) {
    // A drag made at one size means nothing at another.
    FModel.CancelDrag();
    FModel.SetSize(width(), height());
  }
}

// ---- the mouse

void TGradientCurveControl::mousePressEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // The model's answer is kept for the context menu event that belongs to this press.
    FPopupAllowed = FModel.RightPress();
    update();
    return;
  }
  // With the eyedropper active the press does nothing, because the colour is picked on release.
  if (event->button() != Qt::LeftButton || !IsDrawable() || Eyedropper().IsActive()) return;
  const TCurveModel::TPressResult result = FModel.Press({at.x(), at.y()}, CurveKeys(event->modifiers()));
  update();
  if (result.Inserted && OnInsertNode) OnInsertNode();
}

void TGradientCurveControl::mouseMoveEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  if (!Gradient()) return;
  // With the right button held the move goes to the model even while the eyedropper is active.
  if (Eyedropper().IsActive() && !(event->buttons() & Qt::RightButton)) {
    // False marks a preview during the move; the release passes true.
    Eyedropper().PickColor(ColorAt(at), false);
  } else if (FModel.Move({at.x(), at.y()}, CurveKeys(event->modifiers()), (event->buttons() & Qt::LeftButton) != 0,
                         QApplication::startDragDistance())) {
    update();
  }
  if (OnMouseMoved) OnMouseMoved(at);
}

void TGradientCurveControl::mouseReleaseEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  if (!Gradient()) return;
  if (Eyedropper().IsActive() && event->button() == Qt::LeftButton) {
    Eyedropper().PickColor(ColorAt(at), true);
    // Returning here keeps the click that picked a colour from also reaching the model as the end
    // of a press.
    return;
  }
  if (event->button() == Qt::LeftButton && FModel.Release({at.x(), at.y()}, CurveKeys(event->modifiers()))) update();
}

void TGradientCurveControl::contextMenuEvent(QContextMenuEvent* event) {
  // Only a right press in idle state opens the menu; one that ended a drag is swallowed.
  const bool allowed = FPopupAllowed || event->reason() != QContextMenuEvent::Mouse;
  // Cleared at once, so that one right press allows one menu at most. A menu asked for by keyboard
  // does not depend on the flag.
  FPopupAllowed = false;
  event->accept();
  if (allowed && OnPopup) OnPopup(event->globalPos());
}

// ---- drops

void TGradientCurveControl::dragEnterEvent(QDragEnterEvent* event) {
  if (OnDragOver && OnDragOver(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TGradientCurveControl::dragMoveEvent(QDragMoveEvent* event) {
  if (OnDragOver && OnDragOver(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TGradientCurveControl::dropEvent(QDropEvent* event) {
  // The data is checked again at the drop, and a refused drop never reaches OnDrop.
  if (!OnDragOver || !OnDragOver(event->mimeData())) return event->ignore();
  event->acceptProposedAction();
  if (OnDrop) OnDrop(event->mimeData());
}

// ---- painting

TColorRef TGradientCurveControl::ReferenceColor() const {
  TGradient* gradient = Gradient();
  if (!gradient) return 0;
  if (Channel() == ccOpacity) {
    const TGradientOpacityItems& list = gradient->OpacityNodes();
    // An opacity node has its colour looked up in the table at its position, so exactly one must
    // be selected. Colour nodes may be several, as long as SelectedColor yields one common value.
    // In the other cases the reference is black.
    if (!list.IsActive() || list.SelectedCount() != 1) return 0;
    const int32_t position = list.SelectedPosition();
    return PackedToColor(gradient->TableEntry(WrapGradientPosition(position) * GradientEntriesPerPosition)) &
           0x00FFFFFFu;
  }
  const TGradientColorItems& list = gradient->ColorNodes();
  if (!list.IsActive()) return 0;
  const int32_t color = list.SelectedColor();
  return color == gsNoneSelected || color == gsSelectedDiffer ? 0 : static_cast<TColorRef>(color);
}

// Gives the side scale's colour at a row: the reference colour with this channel replaced by the
// row's value. The hue, saturation and luminance branch reads the gradient unchecked, so call it
// only when there is one, as PaintStrip does.
QRgb TGradientCurveControl::ScaleColor(int row) const {
  const int v = FModel.Geometry().ValueAt(row);
  TGradient* gradient = Gradient();
  switch (Channel()) {
    case ccRed:
    case ccGreen:
    case ccBlue: {
      const TColorRef reference = ReferenceColor();
      // Works only while red, green and blue are channels 0, 1 and 2. For green the shift is 8, so
      // reference 0x102030 with v 0xFF gives 0x10FF30.
      const int shift = Channel() * 8;  // a colour value holds red in the low byte
      return ColorRefToRgb((reference & ~(0xFFu << shift)) | static_cast<uint32_t>(v) << shift);
    }
    case ccHue:
    case ccSaturation:
    case ccLuminance: {
      // These stand in unless the selected colour nodes agree on all three values; a mix of some
      // real and some default values is never used.
      int hue = 0, saturation = 255, luminance = 128;
      const TGradientColorItems& list = gradient->ColorNodes();
      if (list.IsActive()) {
        const int32_t h = list.SelectedChannel(gcHue), s = list.SelectedChannel(gcSaturation),
                      l = list.SelectedChannel(gcLightness);
        auto defined = [](int32_t x) { return x != gsNoneSelected && x != gsSelectedDiffer; };
        if (defined(h) && defined(s) && defined(l)) {
          hue = h;
          saturation = s;
          luminance = l;
        }
      }
      // Stretches the 256 curve values over the 360 degrees of hue: 128 gives 180 and 255 gives
      // 358, so the result stays below 360.
      if (Channel() == ccHue) hue = v * 360 / 256;
      if (Channel() == ccSaturation) saturation = v;
      if (Channel() == ccLuminance) luminance = v;
      return ColorRefToRgb(HslToPacked(MakePackedHsl(hue, saturation, luminance)));
    }
    default: {
      if (FGrayMode) return qRgb(v, v, v);
      const QRgb checker = ((row - 2) / 8) % 2 == 0 ? CheckerWhite : CheckerSilver;
      return BlendColors(ColorRefToRgb(ReferenceColor()), checker, v);
    }
  }
}

void TGradientCurveControl::PaintBackground() {
  const bool enabled = IsDrawable();
  // The frames are redrawn only when the size or the enabled state differs from the cached image.
  if (FBackground.size() == size() && FBackgroundEnabled == enabled) return;
  FBackground = QImage(size(), QImage::Format_RGB32);
  FBackgroundEnabled = enabled;
  FBackground.fill(palette().color(QPalette::Button));
  QPainter painter(&FBackground);
  const int flags = enabled ? 0 : efDisabled;
  // QRect built from two points includes both corners. At width 200 the frames span columns 0 to
  // 10, 11 to 188 and 190 to 199; the outer two hold the side scales.
  for (QRect box :
       {QRect(QPoint(0, 0), QPoint(10, height() - 1)), QRect(QPoint(11, 0), QPoint(width() - 12, height() - 1)),
        QRect(QPoint(width() - 10, 0), QPoint(width() - 1, height() - 1))})
    DrawEditFrame(painter, box, flags, this);
}

// Writes pixels straight into the image, which must be 32 bits per pixel and as large as the
// widget. Needs a gradient and a usable geometry; paintEvent checks both first.
void TGradientCurveControl::PaintStrip(QImage& image) const {
  const TGradientTableRef table = Gradient()->Table();
  const int w = FModel.Geometry().InnerWidth();
  const int bottom = height() - 3;
  std::vector<QRgb> rowA(static_cast<size_t>(std::max(w, 0))), rowB(rowA.size());
  for (int i = 0; i < w; ++i) {
    // Spreads the whole table over the inner width: at w 100, column 50 reads the entry halfway
    // through. As i stays below w, the index stays below the entry count; the 64-bit product
    // avoids overflow.
    const TPackedColor entry = table->Entries[static_cast<int64_t>(i) * GradientEntryCount / w];
    if (FGrayMode) {
      const int grey = PackedAlpha(entry);
      rowA[static_cast<size_t>(i)] = rowB[static_cast<size_t>(i)] = qRgb(grey, grey, grey);
    } else {
      const bool even = (i / 8) % 2 == 0;
      // The two rows differ only in the phase of the checkerboard. Each column is thus blended
      // twice in all, and the loop below merely copies a row, switching every 8 lines.
      rowA[static_cast<size_t>(i)] = PackedToRgb(BlendPackedColors(entry, even ? CheckerWhite : CheckerSilver));
      rowB[static_cast<size_t>(i)] = PackedToRgb(BlendPackedColors(entry, even ? CheckerSilver : CheckerWhite));
    }
  }
  for (int y = CurveTopMargin; y <= bottom; ++y) {
    const std::vector<QRgb>& source = ((y - CurveTopMargin) / 8) % 2 == 0 ? rowA : rowB;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + CurveSideMargin;
    std::copy(source.begin(), source.end(), line);
  }
  // The side scales.
  for (int y = CurveTopMargin; y <= bottom; ++y) {
    const QRgb color = ScaleColor(y);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 6; ++x) {
      line[2 + x] = color;
      line[width() - 8 + x] = color;
    }
  }
}

// A focus rectangle shows on any colour: dots of the text colour over a line of the base colour, so a
// selected point's frame and the rubber band stand out on dark and on light parts of the strip alike.
void TGradientCurveControl::DrawFocusFrame(QPainter& painter, const QRect& frame) const {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette().color(QPalette::Base), 1));
  painter.drawRect(frame);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  painter.drawRect(frame);
}

void TGradientCurveControl::PaintCurve(QPainter& painter) const {
  const TCurveGeometry& g = FModel.Geometry();
  painter.save();
  // Keeps curves, handles and the rubber band off the frames and side scales when they reach
  // beyond the strip.
  painter.setClipRect(
      QRect(QPoint(CurveSideMargin, CurveTopMargin), QPoint(CurveSideMargin + g.InnerWidth() - 1, height() - 3)));
  painter.setPen(QPen(LineColor(Channel()), 1, Qt::DotLine));
  for (const std::vector<TPoint>& line : CurvePolylines(FModel)) {
    QPolygon polygon;
    for (const TPoint& p : line) polygon << QPoint(p.X, p.Y);
    painter.drawPolyline(polygon);
  }
  const TGradientItems* list = FModel.NodeList();
  if (list->IsActive()) {
    // Frames are drawn in a pass of their own, before any handle, so that the frame of one node
    // cannot cross the handle of a neighbour.
    for (int i = 0; i < list->Count(); ++i) {
      if (!list->Nodes(i)->IsSelected()) continue;
      const TPoint c = FModel.HandleCentre(i);
      DrawFocusFrame(painter, QRect(QPoint(c.X - 1, CurveTopMargin), QPoint(c.X + 1, height() - 3)));
    }
    for (int i = 0; i < list->Count(); ++i) {
      const TPoint c = FModel.HandleCentre(i);
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(list->Nodes(i)->IsSelected() ? QColor(Qt::white) : HandleColor(Channel()));
      // With a one-pixel pen drawRect covers one pixel more than the given size, so 4 makes a
      // square of 5 pixels, from c.X - 2 to c.X + 2, centred on the node. The rubber band below
      // subtracts 1 for the same reason.
      painter.drawRect(QRect(c.X - 2, c.Y - 2, 4, 4));
    }
  }
  const TRect band = FModel.RubberBand();
  if (band.Width() > 0 && band.Height() > 0) {
    DrawFocusFrame(painter, QRect(band.Left, band.Top, band.Width() - 1, band.Height() - 1));
  }
  painter.restore();
}

void TGradientCurveControl::paintEvent(QPaintEvent*) {
  SyncSize();
  PaintBackground();
  // The copy shares its pixels until the first write, which detaches it, so the cached frames stay
  // unpainted.
  QImage image = FBackground;
  const bool drawable = IsDrawable() && FModel.Geometry().IsUsable();
  if (drawable) PaintStrip(image);
  {
    // The inner block ends this painter before the finished image is drawn onto the widget.
    QPainter painter(&image);
    if (drawable) PaintCurve(painter);
    if (!FMessage.isEmpty()) {
      // A message wider than the curve (a narrow window, a large font) wraps rather than being cut.
      const int flags = Qt::AlignCenter | Qt::TextWordWrap;
      const QRect text = painter.fontMetrics().boundingRect(rect(), flags, FMessage).adjusted(-4, -1, 4, 1);
      painter.fillRect(text, palette().color(QPalette::Button));
      painter.setPen(palette().color(QPalette::ButtonText));
      painter.drawText(rect(), flags, FMessage);
    }
  }
  QPainter(this).drawImage(0, 0, image);
}

// ---- the key panel

TGradientKeyPanel::TGradientKeyPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(11);
}

void TGradientKeyPanel::SetNodeList(TGradientItems* list) {
  // The panel keeps a bare pointer and reads the list at every paint, so the list must be replaced
  // here before it is destroyed. Changes inside the same list need an update() from outside.
  if (list == FNodeList) return;
  FNodeList = list;
  update();
}

void TGradientKeyPanel::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  // Using the curves' geometry puts each mark in the column its node has in a curve of the same
  // width.
  const TCurveGeometry geometry(width(), height() + 2 * CurveTopMargin);
  if (FNodeList && geometry.InnerWidth() > 0) {
    QPainter painter(&image);
    const int top = (height() - 9) / 2;
    for (int i = 0; i < FNodeList->Count(); ++i) {
      TGradientNode& node = *FNodeList->Nodes(i);
      const uint8_t flags = node.AnimationFlags();
      painter.save();
      painter.translate(geometry.ColumnOf(node.Position()) - 3, top);
      // Bit 4 takes precedence over bit 1, while bit 2 adds its image to either: flags 3 draw
      // images 0 and 2, flags 7 draw images 1 and 2.
      if (flags & 4)
        DrawIndicatorImage(painter, 1, palette());
      else if (flags & 1)
        DrawIndicatorImage(painter, 0, palette());
      if (flags & 2) DrawIndicatorImage(painter, 2, palette());
      painter.restore();
    }
  }
  QPainter(this).drawImage(0, 0, image);
}

}  // namespace zv
