/*
 * Provides two draggable dividers that move only when the mouse is released. TAdvSplitter leaves
 * the dragging to QSplitter and adds its own handles and the pane limits, which ApplyLimits sets
 * again whenever a setting or a child changes. TAdvFreeSplitter does its own dragging: press, move
 * and release step FDragState through 0, 1 and 2 while FDragRect carries the preview, and the
 * widget takes that place at the end.
 */
#include "framework/controls/AdvSplitter.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvGraphics.h"

namespace zv {
namespace {

class TAdvSplitterHandle : public QSplitterHandle {
public:
  TAdvSplitterHandle(Qt::Orientation orientation, TAdvSplitter* splitter)
      : QSplitterHandle(orientation, splitter), FSplitter(splitter) {}

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && FSplitter->OnDblClick) {
      // QSplitter::indexOf accepts handles as well as panes, so the callback gets the index of
      // this handle.
      FSplitter->OnDblClick(FSplitter->indexOf(this));
      event->accept();
      return;
    }
    QSplitterHandle::mouseDoubleClickEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (FSplitter->Beveled()) QSplitterHandle::paintEvent(event);
  }

private:
  TAdvSplitter* FSplitter;
};

}  // namespace

// ---- splitter between panes

TAdvSplitter::TAdvSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  // The panes follow only on release; until then a preview shows where the handle goes.
  setOpaqueResize(false);
  connect(this, &QSplitter::splitterMoved, this, [this](int, int index) {
    if (OnMoved) OnMoved(index);
  });
}

void TAdvSplitter::SetMinSize(int size) {
  FMinSize = std::max(0, size);
  ApplyLimits();
}

void TAdvSplitter::SetCanDisappear(bool on) {
  FCanDisappear = on;
  ApplyLimits();
}

void TAdvSplitter::SetBeveled(bool on) {
  FBeveled = on;
  for (int i = 0; i < count(); ++i) handle(i)->update();
}

void TAdvSplitter::ApplyLimits() {
  setChildrenCollapsible(FCanDisappear);
  // Panes that cannot disappear get one pixel more: with FMinSize 30 the minimum is 31, otherwise
  // 30.
  const int minimum = FCanDisappear ? FMinSize : FMinSize + 1;
  for (int i = 0; i < count(); ++i) {
    QWidget* pane = widget(i);
    if (orientation() == Qt::Horizontal)
      pane->setMinimumWidth(minimum);
    else
      pane->setMinimumHeight(minimum);
    setCollapsible(i, FCanDisappear);
  }
}

QSplitterHandle* TAdvSplitter::createHandle() { return new TAdvSplitterHandle(orientation(), this); }

void TAdvSplitter::childEvent(QChildEvent* event) {
  QSplitter::childEvent(event);
  // ChildPolished usually comes when the child's construction is complete, so the limits set here
  // replace a minimum size that its constructor chose.
  if (event->type() == QEvent::ChildPolished) ApplyLimits();
}

// ---- free splitter

TAdvFreeSplitter::TAdvFreeSplitter(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SplitHCursor);
  resize(4, parent ? parent->height() : 100);
}

void TAdvFreeSplitter::SetBeveled(bool on) {
  FBeveled = on;
  update();
}

int TAdvFreeSplitter::ParentX(const QMouseEvent* event) const {
  return mapToParent(event->position().toPoint()).x();
}

void TAdvFreeSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FDragState != 0 || !parentWidget()) {
    QWidget::mousePressEvent(event);
    return;
  }
  FDragState = 1;
  FDragRect = geometry();
  FLastX = FPressX = ParentX(event);
  // Each preview drawn is matched by a second call on the same rectangle, at the next move or at
  // the release. A new way out of the drag has to keep that pairing.
  InvertPatternRect(parentWidget(), FDragRect);
  event->accept();
}

void TAdvFreeSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (FDragState == 0) return;
  const int x = ParentX(event);
  if (FDragState == 1) {
    if (std::abs(x - FPressX) <= QApplication::startDragDistance()) return;
    FDragState = 2;
  }
  // Kept MinSize away from both sides of the parent; with too little room the right side wins.
  const int parentWidth = parentWidget()->width();
  // In a parent 200 wide with FMinSize 30, a bar 4 wide at 100 may move by -70 to 66, so its left
  // edge stays within 30 .. 166.
  const int dx = ClampInt(x - FLastX, FMinSize - FDragRect.left(), parentWidth - FMinSize - (FDragRect.right() + 1));
  // Advances by the distance actually moved, not to the pointer. After running past a limit, the
  // pointer must come back to where it held the bar before the bar follows again.
  FLastX += dx;
  if (dx == 0) return;
  InvertPatternRect(parentWidget(), FDragRect);
  FDragRect.translate(dx, 0);
  InvertPatternRect(parentWidget(), FDragRect);
}

void TAdvFreeSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (FDragState == 0 || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  InvertPatternRect(parentWidget(), FDragRect);
  move(FDragRect.topLeft());
  // Idle again before the callback runs, so the owner sees the final geometry and a finished drag.
  FDragState = 0;
  if (OnMoved) OnMoved();
}

void TAdvFreeSplitter::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) {
    OnDblClick();
    event->accept();
    return;
  }
  // Qt's default treats a double click as a press, so without OnDblClick the second press can
  // start a drag.
  QWidget::mouseDoubleClickEvent(event);
}

void TAdvFreeSplitter::paintEvent(QPaintEvent*) {
  if (!FBeveled) return;
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  option.state |= QStyle::State_Horizontal;
  style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

}  // namespace zv
