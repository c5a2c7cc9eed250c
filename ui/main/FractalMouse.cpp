/*
 * Translates mouse and key events on the picture into zooms, pans, drags, selections, switches and
 * eyedropper picks. A press only records its position and a pending mode; movement beyond the
 * system's drag distance turns that into a real drag or selection, and the release finishes it.
 * The mode is read through a static call on the form class, not kept here, and it is read again
 * after steps that may change it. An active eyedropper takes precedence over starting drags or
 * selections, and an active selection box over the configured press actions.
 */
#include "ui/main/FractalMouse.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cstdlib>

#include "framework/GenSetup.h"
#include "framework/controls/GenCursors.h"
#include "ui/base/Eyedropper.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/FractalSelection.h"

namespace zv {

namespace {

// The mouse action of a button and modifiers (Fractal settings, Options > Mouse).
int MouseAction(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  unsigned shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  // Left is 0, right is 1, and any other button counts as 2.
  const int index = button == Qt::LeftButton ? 0 : button == Qt::RightButton ? 1 : 2;
  return ConfigManager().Fractal->GetMouseAction(index, shift);
}

uint8_t DragKindOfAction(int action) {
  switch (action) {
    case maDrag: return dkPanDrag;
    case maZoom: return dkZoomDrag;
    case maRotate: return dkRotateDrag;
    case maStretch: return dkStretchDrag;
    case maSkew: return dkSkewDrag;
    // Actions that are not drags, such as selecting or the pop-up menu, give dkNoDrag, which
    // MouseDown uses to leave the mode alone.
    default: return dkNoDrag;
  }
}

constexpr Qt::KeyboardModifiers kAnyModifier = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

}  // namespace

double ZoomSettingFactor(bool shift) {
  const TFractalConfiguration& settings = *ConfigManager().Fractal;
  // The settings are stored as an offset from 2, so a stored 0 zooms by 2 and a stored 3 by 5.
  return (shift ? settings.ZoomShiftFactor : settings.ZoomFactor) + 2.0;
}

uint8_t ModifierBits(Qt::KeyboardModifiers modifiers) {
  uint8_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kmShift;
  if (modifiers & Qt::AltModifier) bits |= kmAlt;
  if (modifiers & Qt::ControlModifier) bits |= kmCtrl;
  return bits;
}

Qt::CursorShape ViewCursor() { return ConfigManager().Fractal->CrosshairCursor ? Qt::CrossCursor : Qt::ArrowCursor; }

QPoint TFractalMouse::CursorPoint() const { return FForm.Display()->mapFromGlobal(QCursor::pos()); }

void TFractalMouse::MouseDown(QMouseEvent* event, bool doubleClick) {
  TInteractiveFractal& document = FForm.Document();
  // Set before the early return below, because in switch mode MouseUp acts only when the press was
  // seen here.
  FButtonDown = true;
  const QPoint point = event->position().toPoint();
  const int mode = TFractalForm::GetMode();
  if (mode == fmSwitch || Eyedropper().IsActive()) return;
  if (event->button() == Qt::LeftButton) FForm.Display()->setFocus();
  if (doubleClick && event->button() == Qt::LeftButton) {
    // The release that follows a double click must not count as a click, or it could open the
    // pop-up menu.
    FButtonDown = false;
    if (mode == fmSelect) {
      FForm.FSelection->ZoomInto(event->modifiers() & Qt::ControlModifier);
      return;
    }
    if (document.GetDragKind() != dkNoDrag) document.CancelDrag();
    FForm.SetMode(fmNormal);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool keep = ConfigManager().Fractal->ZoomDestination == 0;
    if (event->modifiers() & Qt::ControlModifier)
      document.ZoomOutAt(point.x(), point.y(), ZoomSettingFactor(shift), keep);
    else
      document.ZoomInAt(point.x(), point.y(), ZoomSettingFactor(shift), keep);
    return;
  }
  // An open selection box gets the press first, so the configured mouse actions do not apply while
  // it is active.
  if (FForm.FSelection->Active()) {
    FForm.FSelection->MouseDown(event);
    return;
  }
  if (mode == fmSelectPending || mode == fmDragPending || mode == fmDragging) {
    // A second button cancels the drag.
    document.CancelDrag();
    FForm.SetMode(fmNormal);
    FButtonDown = false;
    return;
  }
  // Kept as the origin: the drag or selection later starts from here, not from where the threshold
  // was crossed.
  FDown = point;
  const int action = MouseAction(event->button(), event->modifiers());
  if (action == maSelect) {
    FForm.SetMode(fmSelectPending);
  } else if (const uint8_t kind = DragKindOfAction(action); kind != dkNoDrag) {
    // Only remembered for now. The document hears of the drag in MouseMove, so a plain click never
    // starts one.
    FDragKind = kind;
    FForm.SetMode(fmDragPending);
  }
}

void TFractalMouse::MouseMove(QMouseEvent* event) {
  TInteractiveFractal& document = FForm.Document();
  const QPoint point = event->position().toPoint();
  if (TFractalForm::GetMode() == fmNormal || TFractalForm::GetMode() == fmSwitch) {
    FPixel = point;
    FForm.UpdateStatusTexts();
  }
  if (Eyedropper().IsActive()) {
    FForm.Display()->setCursor(ScreenCursor(crEyedropper));
    FForm.EyedropAt(point, false);
    return;
  }
  if (TFractalForm::GetMode() != fmSelect) FForm.Display()->setCursor(ViewCursor());
  const int threshold = QApplication::startDragDistance();
  // Either axis is enough, and the limit itself does not count: with a distance of 10, a move of
  // 10 pixels is still a click and 11 begins the drag.
  const bool beyond = std::abs(point.x() - FDown.x()) > threshold || std::abs(point.y() - FDown.y()) > threshold;
  if (TFractalForm::GetMode() == fmDragPending && beyond) {
    // The modifiers held at the press may have chosen the action, as with Shift plus a button.
    // They are passed to the drag as 0 until all have been released once; after that, pressing one
    // modifies the drag.
    FModifiersReleased = false;
    document.BeginDrag(FDragKind, FDown.x(), FDown.y());
    FForm.SetMode(fmDragging);
  } else if (TFractalForm::GetMode() == fmSelectPending && beyond) {
    FForm.FSelection->OpenResizing(FDown);
    FForm.SetMode(fmSelect);
  }
  if (!(event->modifiers() & kAnyModifier)) FModifiersReleased = true;
  // Tested again rather than chained to the block above, so the move that crosses the threshold
  // already resizes the box or drags the picture.
  if (TFractalForm::GetMode() == fmSelect) {
    FForm.FSelection->MouseMove(point);
    FForm.UpdateStatusTexts();
  } else if (TFractalForm::GetMode() == fmDragging) {
    document.DragTo(point.x(), point.y(), FModifiersReleased ? ModifierBits(event->modifiers()) : 0);
    FForm.UpdateStatusTexts();
  }
}

void TFractalMouse::MouseUp(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // The flag is cleared at once but its old value kept, so a release without its own press, as
  // after a cancelled drag, triggers neither the menu nor a switch.
  const bool wasDown = FButtonDown;
  FButtonDown = false;
  const int mode = TFractalForm::GetMode();
  // Looked up at release, so the modifiers held now decide. In select mode the right button opens
  // the selection's own menu further down.
  if (mode != fmSelect && wasDown && MouseAction(event->button(), event->modifiers()) == maPopupMenu) {
    FForm.Tools().PopupGeneralMenu(FForm.Display()->mapToGlobal(point));
    return;
  }
  if (Eyedropper().IsActive()) {
    FForm.EyedropAt(point, true);
    return;
  }
  if (mode == fmSelect) {
    if (event->button() == Qt::RightButton)
      FForm.FSelectMenu->popup(FForm.Display()->mapToGlobal(point));
    else
      FForm.FSelection->MouseUp();
    return;
  }
  if (mode == fmDragging)
    FForm.Document().EndDrag(point.x(), point.y(), FModifiersReleased ? ModifierBits(event->modifiers()) : 0);
  // SwitchAt returns to normal mode itself, which is why the mode is read afresh on the next line.
  if (TFractalForm::GetMode() == fmSwitch && wasDown && event->button() == Qt::LeftButton) FForm.SwitchAt(point);
  // Also ends a pending drag or selection that never passed the threshold, and a switch mode
  // released with another button.
  if (TFractalForm::GetMode() != fmNormal) FForm.SetMode(fmNormal);
  FForm.UpdateCommands();
}

bool TFractalMouse::Key(QKeyEvent* event, bool pressed) {
  TInteractiveFractal& document = FForm.Document();
  const int key = event->key();
  if (TFractalForm::GetMode() == fmDragging) {
    if (pressed && key == Qt::Key_Escape) {
      document.CancelDrag();
      FForm.SetMode(fmNormal);
      return true;
    }
    // Modifier changes repeat the move at the cursor with the new modifiers.
    const QPoint point = CursorPoint();
    // A key event can also complete the release of the modifiers, so the flag is updated here as
    // well as in MouseMove.
    FModifiersReleased = FModifiersReleased || !(event->modifiers() & kAnyModifier);
    document.DragTo(point.x(), point.y(), FModifiersReleased ? ModifierBits(event->modifiers()) : 0);
    FForm.UpdateStatusTexts();
    // During a drag every key counts as used, so no other command can run in the middle of it.
    return true;
  }
  // Releases matter only to a running drag, where they change the modifiers; everything below
  // reacts to presses.
  if (!pressed) return false;
  if (TFractalForm::GetMode() == fmSwitch && key == Qt::Key_Escape) {
    FForm.SetMode(fmNormal);
    return true;
  }
  if (FForm.FSelection->Active()) {
    const bool used = FForm.FSelection->Key(event);
    FForm.UpdateStatusTexts();
    return used;
  }
  if (key == Qt::Key_PageUp && !(event->modifiers() & Qt::ControlModifier)) {
    FForm.SetMode(fmSelect);
    return true;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl with an arrow pans by one pixel, or by ten with Shift as well: Ctrl+Shift+Left gives dx
    // = -10.
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    int dx = 0, dy = 0;
    if (key == Qt::Key_Left) dx = -step;
    if (key == Qt::Key_Right) dx = step;
    if (key == Qt::Key_Up) dy = -step;
    if (key == Qt::Key_Down) dy = step;
    if (dx != 0 || dy != 0) {
      document.Pan(dx, dy);
      return true;
    }
  }
  return false;
}

}  // namespace zv
