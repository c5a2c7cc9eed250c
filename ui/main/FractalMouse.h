#pragma once
// The mouse and the keys on a fractal window's picture: the button actions of the settings, the view
// drags with their modifiers, double-click zooms and keyboard pans. The selection box takes them
// while it is open.
#include <QPoint>
#include <Qt>
#include <cstdint>

class QKeyEvent;
class QMouseEvent;

namespace zv {

class TFractalForm;

// The zoom factor of the settings for a click or a key, with Shift or without.
double ZoomSettingFactor(bool shift);
// Shift, Alt and Ctrl as the view's modifier bits.
uint8_t ModifierBits(Qt::KeyboardModifiers modifiers);
// The picture's cursor outside drags: a cross hair when the settings ask for one.
Qt::CursorShape ViewCursor();

class TFractalMouse {
public:
  explicit TFractalMouse(TFractalForm& form) : FForm(form) {}

  void MouseDown(QMouseEvent* event, bool doubleClick);
  void MouseMove(QMouseEvent* event);
  void MouseUp(QMouseEvent* event);
  // True when the window used the key.
  bool Key(QKeyEvent* event, bool pressed);
  // The last point the mouse moved to outside drags, for the status bar.
  QPoint Pixel() const { return FPixel; }

private:
  QPoint CursorPoint() const;

  TFractalForm& FForm;
  bool FButtonDown = false;
  uint8_t FDragKind = 0;
  QPoint FDown;
  // A drag takes the modifiers only once they were let go after the press, so the modifier that chose
  // the action does not also change it.
  bool FModifiersReleased = false;
  QPoint FPixel;
};

}  // namespace zv
