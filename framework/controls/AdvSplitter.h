#pragma once
// Splitters. TAdvSplitter divides its panes as Qt's splitter does, with a preview while dragging and
// the move on release, a minimum pane size, panes that may disappear, and a double-click event.
// TAdvFreeSplitter is a bar its owner places freely inside a parent (the label column of the formula
// parameters): dragged sideways with a pattern preview, kept MinSize away from both sides, moved on
// release.
#include <QSplitter>
#include <QSplitterHandle>
#include <QWidget>
#include <functional>

namespace zv {

class TAdvSplitter : public QSplitter {
  Q_OBJECT
public:
  explicit TAdvSplitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  // No pane becomes smaller than MinSize + 1 unless it may disappear, which it does (size 0) when
  // dragged past its minimum.
  int MinSize() const { return FMinSize; }
  void SetMinSize(int size);
  bool CanDisappear() const { return FCanDisappear; }
  void SetCanDisappear(bool on);
  // With Beveled the handles are drawn by the style; without, they show the parent's background.
  bool Beveled() const { return FBeveled; }
  void SetBeveled(bool on);

  // A handle moved (after its release) or was double-clicked; handle indexes count from 1.
  std::function<void(int handle)> OnMoved;
  std::function<void(int handle)> OnDblClick;

  // Applies the pane limits to the widgets added so far (called by the adding functions too).
  void ApplyLimits();

protected:
  QSplitterHandle* createHandle() override;
  void childEvent(QChildEvent* event) override;

private:
  int FMinSize = 30;
  bool FCanDisappear = true;
  bool FBeveled = false;
};

class TAdvFreeSplitter : public QWidget {
  Q_OBJECT
public:
  explicit TAdvFreeSplitter(QWidget* parent = nullptr);

  int MinSize() const { return FMinSize; }
  void SetMinSize(int size) { FMinSize = size; }
  bool Beveled() const { return FBeveled; }
  void SetBeveled(bool on);

  // Fired on every release of a left press, also when the bar did not move.
  std::function<void()> OnMoved;
  std::function<void()> OnDblClick;

  // 0 idle, 1 pressed, 2 dragging.
  int DragState() const { return FDragState; }
  // Where the bar will go, in its parent's coordinates, while it is pressed or dragged.
  QRect DragRect() const { return FDragRect; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  int ParentX(const QMouseEvent* event) const;

  int FMinSize = 30;
  bool FBeveled = false;
  int FDragState = 0;
  QRect FDragRect;
  int FLastX = 0;
  int FPressX = 0;
};

}  // namespace zv
