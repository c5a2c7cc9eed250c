#pragma once
// The base of every tool window. A tool window lives in a tool panel of the dock bar: docked, it is a
// child of the panel below the panel's caption; floating, a frameless tool window of its own, kept
// above the main window, that draws its own 22-pixel caption. Dragging a caption moves the window:
// over the dock bar's panel area a half-transparent overlay (or, without live window contents, a
// patterned frame) shows where it will dock; elsewhere it floats and snaps to the other floating tool
// windows and to the main window's inner edges. Ctrl+= and Ctrl+- change a floating window's
// opacity. Docking and floating replace the window by a new one of the same class, so a tool window
// keeps its state outside the instance or restores it when it is made.
#include <QPointer>
#include <QWidget>

#include "framework/controls/AdvToolPanel.h"

class QKeyEvent;

namespace zv {

class TCaptionButton;
class TDragOverlay;
class TDragFrame;

// What a panel creates again when its tool window docks or floats, and what FindToolPanel looks for.
struct TToolFormClass {
  const QMetaObject* MetaObject;
  TToolForm* (*Create)(TToolPanel* panel);
};

// True when a window's opacity can be set: always except on an X display without a compositing
// manager.
bool LayeredWindowsAvailable();

class TToolForm : public QWidget {
  Q_OBJECT
public:
  // Links form and panel both ways before the derived constructor runs; a docked form is a child of
  // the panel.
  explicit TToolForm(TToolPanel* panel);
  ~TToolForm() override;

  // A floating window that shows takes the place its panel keeps for it, and keeps it while the window
  // manager frames it (below).
  void setVisible(bool visible) override;

  // Makes a tool window of class T for the panel; each T has a constructor T(TToolPanel*).
  template <class T>
  static TToolForm* CreateForPanel(TToolPanel* panel) {
    TToolForm* form = new T(panel);
    form->AfterConstruction();
    return form;
  }

  TToolPanel* ToolPanel() const { return FToolPanel; }
  bool Floating() const;
  // What a floating window adds around its form: the frame and the caption.
  static QMargins FloatingMargins();

  // Starts a drag at the cursor's screen position (the left button is held).
  void BeginDrag(const QPoint& cursor);
  // The window's opacity follows the panel's.
  void UpdateOpacity();
  // Takes a key the main window offers; the base takes none.
  virtual bool IsShortCut(QKeyEvent* event);
  // The help page of the window, shown for F1 and for a What's This click on a control without help
  // of its own: the window's part of the workspace page, named by its class.
  QString WindowHelpTopic() const;

  // The drag as it stands: 0 none, 1 pressed, 2 dragging; where the window would go.
  int DragState() const { return FDragState; }
  bool FrameMode() const { return FFrameMode; }
  bool DockTarget() const { return FDockTarget; }
  QRect DragRect() const { return FDragRect; }
  TDragOverlay* Overlay() const { return FOverlay; }

  // The cursor's last screen position seen by a tool-window drag.
  static QPoint DragCursor();

protected:
  // Gives the form the interface font, turns its size limits into window-size limits and places a
  // floating form at the panel's floating rectangle.
  virtual void AfterConstruction();

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class TDragCapture;
  void DragMove(const QPoint& cursor);
  void DragRelease(const QPoint& cursor);
  void ComputeDropTarget(const QPoint& cursor);
  void ApplyFeedback(bool dragging);
  void EndCapture();
  void ChangeOpacity(int delta);
  void PlaceCaptionButtons();
  // The frame edges of a floating window under the point, for resizing.
  Qt::Edges FrameEdgesAt(const QPoint& position) const;

  QPointer<TDragOverlay> FOverlay;
  QPointer<TDragFrame> FFrame;
  QPointer<TToolPanel> FTargetPanel;  // the docked panel under the cursor; none for the end of the list
  QRect FDragRect;
  bool FFrameMode = false;
  QPoint FStartCursor;
  QPoint FStartOrigin;
  int FDragState = 0;
  bool FDockTarget = false;
  TToolPanel* FToolPanel;
  TCaptionButton* FCaptionHelp = nullptr;
  TCaptionButton* FCaptionClose = nullptr;
  // Shown and not yet exposed: the places the platform reports meanwhile are not taken.
  bool FFraming = false;
};

template <class T>
const TToolFormClass& ToolFormClassOf() {
  static const TToolFormClass formClass{&T::staticMetaObject, &TToolForm::CreateForPanel<T>};
  return formClass;
}

// The half-transparent rectangle that shows where a dragged tool window will dock.
class TDragOverlay : public QWidget {
  Q_OBJECT
public:
  explicit TDragOverlay(const QRect& rect);

protected:
  void paintEvent(QPaintEvent* event) override;
};

// Where a dragged window goes without live window contents: a 4-pixel patterned frame.
class TDragFrame : public QWidget {
  Q_OBJECT
public:
  TDragFrame();
  void Place(const QRect& rect);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zv
