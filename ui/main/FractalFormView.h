#pragma once
// The fractal window's full-screen view, its switch to a related formula, the gradient pop-up's
// commands on the current layer, and the eyedropper's picks from its picture.
#include <QWidget>

class QEventLoop;

#include "ui/base/Eyedropper.h"

namespace zv {

class TFractalForm;

// A fractal window's picture alone on a black screen; the window's display moves here while it shows,
// so painting and the mouse work as in the window.
class TFullScreenForm : public QWidget, public IEyedropTarget {
  Q_OBJECT
public:
  explicit TFullScreenForm(TFractalForm& form);

  // The display takes the image size, centred on the screen (negative when the image is larger).
  void PlaceDisplay(int width, int height);
  bool AcceptsPoint(int screenX, int screenY) override;
  // The loop that shows the screen modally; closing ends it.
  QEventLoop* Loop = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  // The window's keys while full screen; true when used.
  bool HandleKey(QKeyEvent* event);

  TFractalForm& FForm;
};

// Installs the full-screen view and the gradient commands into the fractal window's hooks, and the
// eyedropper's test of what lies under the mouse.
void InstallFractalWindowViews();

}  // namespace zv
