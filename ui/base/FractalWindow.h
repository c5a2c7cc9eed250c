#pragma once
// A fractal window as the fractal manager, the hooks and the tool windows see it: its document, its
// current layer, its caption, its commands and the program's one selection box. The fractal window
// (ui/main) implements it; everyone else names only this.
#include <QString>

class QMdiSubWindow;
class QWidget;

namespace zv {

class TCommandSet;
class TInteractiveFractal;
class TLayer;
struct TSelectionGeometry;

// Window modes, one value shared by every fractal window (TFractalManager::Mode).
constexpr int fmNormal = 0;
constexpr int fmSelectPending = 1;
constexpr int fmSelect = 2;
constexpr int fmDragPending = 3;
constexpr int fmDragging = 4;
constexpr int fmSwitch = 5;

// The drag of layers out of the Fractal Properties window's list (which shows the active fractal
// window's document); it carries their parameter text as well.
inline constexpr const char* LayerDragFormat = "application/x-zarvex-layer-drag";

class IFractalWindow {
public:
  virtual TInteractiveFractal& Document() = 0;
  // The document's active item when it is a layer.
  virtual TLayer* CurrentLayer() const = 0;
  virtual QString Caption() const = 0;
  // The window in the main window's document area: the parent of dialogs about it.
  virtual QMdiSubWindow* Window() = 0;
  // The picture inside the window.
  virtual QWidget* Display() const = 0;

  // The window's commands; their enabled and checked states follow the window after UpdateCommands.
  virtual TCommandSet& CommandSet() const = 0;
  virtual void UpdateCommands() = 0;

  // Changes the shared mode; a switch the current layer cannot make leaves the normal mode.
  virtual void SetMode(int mode) = 0;
  // Whether the current layer's formula names a formula to switch to.
  virtual bool CanSwitch() const = 0;
  // Whether the program's one selection box is open in this window, and where it stands.
  virtual bool SelectionActive() const = 0;
  virtual const TSelectionGeometry& Selection() const = 0;

protected:
  ~IFractalWindow() = default;
};

}  // namespace zv
