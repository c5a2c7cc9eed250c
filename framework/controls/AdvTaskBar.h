#pragma once
// The main window's status bar with a small task bar after its panels: one button per document
// window (icon and caption); a click activates the window, a right click offers Restore, Minimize and
// Close, and the windows that do not fit are listed by an overflow button at the right end.
#include <QMdiSubWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "framework/controls/AdvViews.h"

class QMenu;

namespace zv {

class TCommandSet;

class TTaskPanel : public QWidget {
  Q_OBJECT
public:
  explicit TTaskPanel(QWidget* parent = nullptr);
  ~TTaskPanel() override;

  void AddDocument(QMdiSubWindow* form);
  void UpdateDocument(QMdiSubWindow* form);
  int DocumentCount() const { return static_cast<int>(FForms.size()); }
  QMdiSubWindow* Document(int index) const;

  // Takes new bounds from the status bar: accepted only when the top, height or right edge changes,
  // the left edge moves right, or not all buttons have their full width; then lays out.
  void RequestBounds(const QRect& bounds);
  int VisibleCount() const { return FVisibleCount; }
  int ButtonWidth() const { return FButtonWidth; }
  int FirstX() const { return FFirstX; }
  bool AllVisible() const { return FVisibleCount >= DocumentCount(); }
  // The button under a point: a window's index, VisibleCount() for the overflow button, -1 for none.
  int HitTest(const QPoint& point) const;
  int HotIndex() const { return FHotIndex; }

  QMenu* OverflowMenu() const { return FOverflowMenu.get(); }
  QMenu* WindowMenu() const { return FWindowMenu.get(); }
  // The window the window menu was last opened for.
  QMdiSubWindow* MenuWindow() const { return FMenuWindow; }
  // The menus' actions, bound to the registered commands (RegisterControlCommands).
  TCommandSet& CommandSet() const { return *FCommands; }

  // Activates a window as a click on its button does: a minimized window is restored.
  static void ActivateDocument(QMdiSubWindow* form);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void Layout();
  void SetHotIndex(int index);
  QRect ButtonRect(int index) const;
  void PaintButton(QPainter& painter, int index);
  void PaintOverflowButton(QPainter& painter);
  void PopupOverflowMenu();
  void PopupWindowMenu(QMdiSubWindow* form, const QPoint& screenPoint);
  void FormDestroyed(QObject* form);

  int FVisibleCount = 0;
  int FFirstX = 6;
  int FButtonWidth = 100;
  bool FPressed = false;
  int FRequestedWidth = 0;
  int FHotIndex = -1;
  std::unique_ptr<QMenu> FOverflowMenu;
  std::unique_ptr<QMenu> FWindowMenu;
  // Lives in the window menu, so an item is found in it by its object name.
  TCommandSet* FCommands;
  QPointer<QMdiSubWindow> FMenuWindow;
  // Held as plain objects: a window is told of its end while it is only a QWidget any more, where a
  // pointer to the subwindow class would already be a wrong cast.
  std::vector<QPointer<QObject>> FForms;
};

class TTaskStatusBar : public TAdvStatusBar {
  Q_OBJECT
public:
  explicit TTaskStatusBar(QWidget* parent = nullptr);

  void AddDocument(QMdiSubWindow* form);
  void UpdateDocument(QMdiSubWindow* form);
  bool TaskPanelVisible() const { return FTaskPanelVisible; }
  void SetTaskPanelVisible(bool visible);
  // Places the panel after the fixed panels, up to the size grip.
  void LayoutTaskPanel();
  TTaskPanel* TaskPanel() const { return FTaskPanel; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  TTaskPanel* FTaskPanel;
  bool FTaskPanelVisible = true;
};

}  // namespace zv
