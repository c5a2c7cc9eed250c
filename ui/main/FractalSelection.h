#pragma once
// The program's one selection box, held by the fractal window it was last opened in: opening and
// closing it, the mouse and the keys on it, its outline and its status text.
#include <QPoint>
#include <QString>
#include <cstdint>

#include "document/FractalGeometry.h"

class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace zv {

class TFractalForm;

class TFractalSelection {
public:
  explicit TFractalSelection(TFractalForm& form);
  ~TFractalSelection();
  TFractalSelection(const TFractalSelection&) = delete;
  TFractalSelection& operator=(const TFractalSelection&) = delete;

  bool Active() const { return FState != ssInactive; }
  uint8_t State() const { return FState; }
  const TSelectionGeometry& Geometry() const { return FGeometry; }
  // Resize (false) or stretch (true) drags on the box's sides; kept in the settings when it closes.
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch) { FStretch = stretch; }
  // What the box under the mouse does, for the status bar.
  const QString& StatusText() const { return FStatus; }
  void SetImageSize(int width, int height);

  // The one box comes to this window: open elsewhere, it opens here anew in select mode.
  void Take();
  // The default box over the whole image, unless one is open.
  void OpenDefault();
  // A box drawn from a press of the button: it grows from the pressed point.
  void OpenResizing(const QPoint& down);
  void Close();
  void Reset();
  void MouseDown(QMouseEvent* event);
  void MouseMove(const QPoint& point);
  // The button let go: a drag of the box ends.
  void MouseUp();
  // True when the box used the key.
  bool Key(QKeyEvent* event);
  // Zooms the document into (or out of) the box, or crops it to the box, and closes the box.
  void ZoomInto(bool zoomOut);
  void Crop();
  void Paint(QPainter& painter) const;

private:
  void Open(int cx, int cy, int half);
  void Changed();
  void UpdateHover(const QPoint& point);

  TFractalForm& FForm;
  TSelectionGeometry FGeometry;
  uint8_t FState = ssInactive;
  bool FWaiting = false;  // pressed, not yet moved beyond the drag distance
  QPoint FDown;
  TIntPoint FGrab;
  double FGrabAngle = 0;
  bool FStretch = false;
  QString FStatus;
};

}  // namespace zv
