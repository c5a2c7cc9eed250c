#pragma once
// The fractal window's own tool bar, its general pop-up (with the gradient commands), the Animation
// menu, the commands whose windows come from other modules, and the auto-scroll of the selection box.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QImage>
#include <QPalette>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace zv {

class TAdvImageList;
class TAdvSpeedButton;
class TFractalForm;

// Gradient pop-up commands, in menu order.
enum TGradientCommand { gcRandomize, gcRandomizeBright, gcRandomizeMisty, gcRandomizeCustom, gcAdjust,
                        gcCycleForward, gcCycleBackward, gcReplace };

// Where a drag near the edge scrolls: 0 nowhere, 1 top, 2 bottom, 3 left, 4 right; the zones are the
// 25-pixel strips inside the client area, tested in that order.
int AutoScrollZone(int x, int y, int clientWidth, int clientHeight);

// The commands of the tool bar, the general pop-up and the Animation menu, registered once by
// InstallFractalWindows.
void RegisterFractalToolCommands();

class TFractalTools : public QObject {
  Q_OBJECT
public:
  explicit TFractalTools(TFractalForm& form);
  ~TFractalTools() override;

  QWidget* ToolBar() const { return FToolBar; }
  QMenu* GeneralMenu() const { return FGeneralMenu; }
  QMenu* AnimationMenu() const { return FAnimationMenu; }
  // The button of the object name, for tests.
  TAdvSpeedButton* Button(const char* name) const;

  // The states of the Animation menu's and the gradient pop-up's commands (part of the window's
  // UpdateCommands).
  void UpdateStates();
  void PopupGeneralMenu(const QPoint& globalPoint);
  // Ctrl+1 .. Ctrl+4, Ctrl+J, Ctrl+[ and Ctrl+]: the gradient pop-up's keys.
  bool HandleShortcut(QKeyEvent* event);

  // Commands whose windows belong to other modules: through the hooks registry.
  void ShowGradient();
  void FullScreen();
  void RenderToDisk();

  // A selection drag at the display point: starts scrolling when the cursor is near the edge.
  void AutoScroll(const QPoint& displayPoint);
  void StopAutoScroll();
  bool AutoScrolling() const { return FScrollTimer.isActive(); }

private:
  void CreateToolBar();
  void CreateGeneralMenu();
  void CreateAnimationMenu();
  void ScrollStep();

  TFractalForm& FForm;
  std::unique_ptr<TAdvImageList> FImages;
  QPointer<QWidget> FToolBar;  // the main window's tool bar takes it as its child while it shows
  QMenu* FGeneralMenu = nullptr;
  QMenu* FAnimationMenu = nullptr;
  std::vector<QAction*> FGradientItems;  // enabled with a layer
  QTimer FScrollTimer;
  int FScrollZone = 0;
};

}  // namespace zv
