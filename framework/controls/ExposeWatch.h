#pragma once
// Runs a step once a window that shows has been exposed for the first time: the window manager has
// framed it then, and it has painted. Header only (Qt alone), so that the start-up benchmark's empty
// main window can use it too.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace zv {

namespace expose_watch_detail {

// Watches the window's first expose: lets the window paint it, then runs the action.
class TExposeWatch : public QObject {
public:
  TExposeWatch(QWindow* window, std::function<void()> action) : QObject(window), FAction(std::move(action)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !window->isExposed()) return false;
    window->removeEventFilter(this);
    // The window handles the expose (paints and flushes) before the action runs.
    QCoreApplication::sendEvent(window, event);
    const std::function<void()> action = std::move(FAction);
    deleteLater();
    action();
    return true;
  }

private:
  std::function<void()> FAction;
};

}  // namespace expose_watch_detail

// Runs action once the shown window has been exposed and has painted for the first time; at once when
// it already is. A window that is never exposed (minimized, on another desktop) never runs it.
inline void RunWhenExposed(QWidget& shownWindow, std::function<void()> action) {
  QWindow* window = shownWindow.windowHandle();
  if (!window || window->isExposed()) return action();
  window->installEventFilter(new expose_watch_detail::TExposeWatch(window, std::move(action)));
}

}  // namespace zv
