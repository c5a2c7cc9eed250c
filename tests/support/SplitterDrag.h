#pragma once
// Drags a splitter's divider as the user does: a press on its handle, a move and a release, sent to the
// handle (offscreen, where no pointer moves).
#include <QApplication>
#include <QMouseEvent>
#include <QSplitter>

namespace zv::test {

// Moves the divider between the first two parts by dy pixels down (up for a negative dy).
inline void DragSplitterHandle(QSplitter& splitter, int dy) {
  QSplitterHandle* handle = splitter.handle(1);
  const QPoint from = handle->rect().center();
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}

}  // namespace zv::test
