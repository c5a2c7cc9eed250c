/*
 * Runs the selection box from its opening to the zoom or crop that ends it. gOwner names the
 * selection that opened a box last, and Open calls Take first when that is another window's.
 * FState steers the input: ssInactive means no box, ssIdle an open box at rest, and a higher value
 * a drag. MouseDown chooses the drag, MouseMove feeds it to FGeometry, and MouseUp returns to
 * ssIdle. Changes to the open box by drag, key or reset end in Changed, which repaints and tells
 * the rest of the program.
 */
#include "ui/main/FractalSelection.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <utility>

#include "framework/GenSetup.h"
#include "platform/Exception.h"
#include "ui/base/FractalManager.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/FractalMouse.h"
#include "ui/main/MainForm.h"

namespace zv {

namespace {

// The box the program shows: it has one, as it has one mode.
TFractalSelection* gOwner = nullptr;

}  // namespace

TFractalSelection::TFractalSelection(TFractalForm& form) : FForm(form) {}

TFractalSelection::~TFractalSelection() {
  // Otherwise the next Take, from another window, would read the state of a destroyed selection.
  if (gOwner == this) gOwner = nullptr;
}

void TFractalSelection::SetImageSize(int width, int height) {
  FGeometry.ImageWidth = width;
  FGeometry.ImageHeight = height;
}

// The other window's box is shut by hand rather than with Close: the mode is shared by the whole
// program, so Close would end select mode for this window too. The stretch setting is stored
// before OpenDefault, whose Open reads it back, so the choice moves along with the box.
void TFractalSelection::Take() {
  TFractalSelection* owner = gOwner;
  // Set before OpenDefault below, so that the Open it reaches finds this selection as the owner
  // and does not call Take again.
  gOwner = this;
  if (!owner || owner == this || owner->FState == ssInactive) return;
  owner->FState = ssInactive;
  ConfigManager().Fractal->SelectMode = owner->FStretch ? 1 : 0;
  owner->FForm.Display()->setCursor(ViewCursor());
  owner->FForm.Display()->update();
  if (TFractalForm::GetMode() == fmSelect) OpenDefault();
  if (TMainForm* main = MainForm()) main->UpdateStatusPanels();
  FractalManager().Notify(fnStateChanged);
}

void TFractalSelection::OpenDefault() {
  if (FState != ssInactive) return;
  SetImageSize(FForm.Document().GetWidth(), FForm.Document().GetHeight());
  FGeometry.OpenDefault();
  // FGeometry has just worked out the default box; Open receives the same centre and half size
  // back and adds the state, settings and repaint around them.
  Open(FGeometry.CentreX, FGeometry.CentreY, FGeometry.Half);
}

// Open leaves the box in ssIdle, so the drag state is set after it. FWaiting stays false, which
// lets the first mouse move resize the box without passing the drag distance.
void TFractalSelection::OpenResizing(const QPoint& down) {
  SetImageSize(FForm.Document().GetWidth(), FForm.Document().GetHeight());
  Open(down.x(), down.y(), 4);
  FState = ssResizing;
  FDown = down;
  FWaiting = false;
  // The status bar and the cursor tell at once that the drag resizes the new box.
  UpdateHover(down);
}

void TFractalSelection::Open(int cx, int cy, int half) {
  // In select mode Take may already open a default box here; the lines below then replace it with
  // the one asked for.
  if (gOwner != this) Take();
  FGeometry.Open(cx, cy, half);
  FState = ssIdle;
  FWaiting = false;
  FStretch = ConfigManager().Fractal->SelectMode != 0;
  FStatus.clear();
  FForm.Display()->update();
}

void TFractalSelection::Close() {
  if (FState == ssInactive) return;
  // Goes before SetMode, so that a Close reached from the mode change would return at its first
  // line.
  FState = ssInactive;
  ConfigManager().Fractal->SelectMode = FStretch ? 1 : 0;
  FForm.Display()->setCursor(ViewCursor());
  FForm.Display()->update();
  if (TFractalForm::GetMode() == fmSelect) FForm.SetMode(fmNormal);
}

void TFractalSelection::Reset() {
  FGeometry.Reset();
  Changed();
}

// The common end of a change to the open box: the outline, the subscribers of the fractal manager
// and the status texts all follow the new geometry.
void TFractalSelection::Changed() {
  FForm.Display()->update();
  FractalManager().Notify(fnStateChanged);
  FForm.UpdateStatusTexts();
}

void TFractalSelection::Paint(QPainter& painter) const {
  if (FState == ssInactive) return;
  TIntPoint p[6];
  FGeometry.ScreenPoints(p);
  // The outline inverts what lies under it, so it shows on any picture.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // White has every colour bit set, so the exclusive-or flips each one: a channel of 0x30 becomes
  // 0xCF, and a second pass would restore it.
  painter.setPen(QPen(Qt::white, 1));
  const QPoint q[6] = {{p[0].X, p[0].Y}, {p[1].X, p[1].Y}, {p[2].X, p[2].Y},
                       {p[3].X, p[3].Y}, {p[4].X, p[4].Y}, {p[5].X, p[5].Y}};
  // Points 0 to 3 are the box's corners. Points 4 and 5 are the ends of the extra line, and only
  // point 4 gets a grip square below.
  painter.drawPolygon(q, 4);
  painter.drawLine(q[4], q[5]);
  // The grips need plain black and white, which the exclusive-or would mix with the picture.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (int i : {0, 1, 2, 3, 4}) {
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // Centred on the point: at x = 100 the outline runs from 98 to 102.
    painter.drawRect(q[i].x() - 2, q[i].y() - 2, 4, 4);
  }
}

void TFractalSelection::MouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  FDown = point;
  // A press alone moves nothing: MouseMove holds the drag back until the mouse leaves the drag
  // distance around FDown.
  FWaiting = true;
  FGrabAngle = SelectGrabAngle(FGeometry, {point.x(), point.y()});
  const int hit = FGeometry.HitTest(FGeometry.ToLocal({point.x(), point.y()}));
  const uint8_t state = SelectPressState(hit, event->modifiers() & Qt::ControlModifier);
  // The press hit no usable part of the box, so it cancels the selection.
  if (state == ssInactive) {
    Close();
    return;
  }
  // The press relative to the box's centre, handed to DragTo with each move: a press at (120, 90)
  // on a box centred at (100, 100) gives (20, -10).
  FGrab = {point.x() - FGeometry.CentreX, point.y() - FGeometry.CentreY};
  FState = state;
}

void TFractalSelection::MouseUp() {
  // Only a drag state may fall back to ssIdle. Assigning it without the test would bring a box
  // back to life when the press had just closed it.
  if (FState > ssIdle) FState = ssIdle;
}

void TFractalSelection::UpdateHover(const QPoint& point) {
  const int hit = FGeometry.HitTest(FGeometry.ToLocal({point.x(), point.y()}));
  // The vector (dc, db) is the screen direction in which the part under the mouse is pulled, with
  // y downwards. Unrotated, a side gives (1, 0) and a main corner (1, 1); turned by 45 degrees,
  // that corner gives about (0, 1.41) and so gets the vertical cursor.
  const double c = std::cos(FGeometry.Rotation), s = std::sin(FGeometry.Rotation);
  double dc = 0, db = 0;
  switch (hit) {
    case htTopBottom: dc = -s, db = c; break;
    case htSide: case htHandle: dc = c, db = s; break;
    case htCornerMain: dc = c - s, db = c + s; break;
    case htCornerCross: dc = c + s, db = s - c; break;
    default: break;
  }
  Qt::CursorShape shape;
  if (hit >= htTopBottom) {
    FStatus = hit == htHandle ? QStringLiteral(" Drag to rotate the selection box. Use Ctrl to skew, Esc to cancel.")
                              : QStringLiteral(" Drag to resize the selection box. Use Ctrl to stretch, Esc to cancel.");
    // A direction counts as upright or level when one component is more than twice the other;
    // between about 27 and 63 degrees the cursor is diagonal, and the sign of the product tells
    // which diagonal.
    if (std::fabs(db) > 2 * std::fabs(dc))
      shape = Qt::SizeVerCursor;
    else if (std::fabs(dc) > 2 * std::fabs(db))
      shape = Qt::SizeHorCursor;
    else
      shape = db * dc >= 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  } else if (hit == htNone) {
    FStatus = QStringLiteral(" Drag to move the selection box. Use Esc to cancel.");
    shape = Qt::SizeAllCursor;
  } else {
    FStatus = QStringLiteral(" Click or press Esc to cancel.");
    shape = ViewCursor();
  }
  FForm.Display()->setCursor(shape);
}

void TFractalSelection::MouseMove(const QPoint& point) {
  if (FWaiting) {
    const int threshold = QApplication::startDragDistance();
    // Both axes must stay within the distance to keep waiting: with a distance of 10, a move by
    // (10, 7) waits and one by (11, 0) starts the drag. Once started, returning to the pressed
    // point does not stop it.
    if (std::abs(point.x() - FDown.x()) <= threshold && std::abs(point.y() - FDown.y()) <= threshold) return;
    FWaiting = false;
  }
  if (FState == ssIdle) {
    UpdateHover(point);
    return;
  }
  if (FState == ssMoving || FState == ssResizing || FState == ssStretching || FState == ssHeight ||
      FState == ssFreeResizing)
    FForm.Tools().AutoScroll(point);
  // DragTo reports whether the box changed, which spares a repaint and a notice for moves without
  // effect.
  if (FGeometry.DragTo(FState, {point.x(), point.y()}, FGrab, FGrabAngle)) Changed();
}

bool TFractalSelection::Key(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ZoomInto(mods & Qt::ControlModifier);
      return true;
    case Qt::Key_Escape:
      Close();
      return true;
    default:
      break;
  }
  static const std::pair<int, TSelectKey> keys[] = {
      {Qt::Key_PageUp, TSelectKey::PageUp}, {Qt::Key_PageDown, TSelectKey::PageDown}, {Qt::Key_End, TSelectKey::End},
      {Qt::Key_Home, TSelectKey::Home},     {Qt::Key_Left, TSelectKey::Left},         {Qt::Key_Right, TSelectKey::Right},
      {Qt::Key_Up, TSelectKey::Up},         {Qt::Key_Down, TSelectKey::Down},         {Qt::Key_Insert, TSelectKey::Insert},
      {Qt::Key_Delete, TSelectKey::Delete}};
  for (const auto& [qtKey, key] : keys) {
    if (event->key() != qtKey) continue;
    FGeometry.KeyStep(key, ModifierBits(mods));
    Changed();
    return true;
  }
  // Plus and minus count only on the numeric keypad; those of the main keys return false and stay
  // free for the window.
  if ((mods & Qt::KeypadModifier) && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
    FGeometry.KeyStep(event->key() == Qt::Key_Plus ? TSelectKey::Plus : TSelectKey::Minus, ModifierBits(mods));
    Changed();
    return true;
  }
  return false;
}

void TFractalSelection::ZoomInto(bool zoomOut) {
  if (!Active()) return;
  // Worked out while the box is still open. A refusal throws before the mode changes, so the user
  // keeps the box and can adjust it.
  const TSelectZoomResult result = SelectionZoom(FGeometry, zoomOut ? TSelectZoom::Out : TSelectZoom::In, FStretch);
  if (!result.Refusal.empty()) throw Exception(result.Refusal);
  FForm.SetMode(fmNormal);
  // The new corners and the new image size belong to one named update, so they go into the same
  // bracket.
  InsideFractalUpdate(FForm.Document(), zoomOut ? "Zoom Out" : "Zoom In", [&] {
    if (zoomOut)
      FForm.Document().ZoomOutToCorners(result.Corners, result.SameSize);
    else
      FForm.Document().ZoomInToCorners(result.Corners, result.SameSize, false);
    FForm.Document().SetImageSize(result.NewWidth, result.NewHeight);
  });
}

void TFractalSelection::Crop() {
  if (!Active()) return;
  const TSelectZoomResult result = SelectionZoom(FGeometry, TSelectZoom::Crop, false);
  if (!result.Refusal.empty()) throw Exception(result.Refusal);
  FForm.SetMode(fmNormal);
  // A box that yields a plain pixel rectangle is cut out directly. Any other needs its corners
  // mapped to a new view and the image size set to match.
  if (result.IsRect) {
    FForm.Document().CropToRect(TRect{result.Left, result.Top, result.Right, result.Bottom});
    return;
  }
  InsideFractalUpdate(FForm.Document(), "Crop", [&] {
    FForm.Document().ZoomInToCorners(result.Corners, false, true);
    FForm.Document().SetImageSize(result.NewWidth, result.NewHeight);
  });
}

}  // namespace zv
