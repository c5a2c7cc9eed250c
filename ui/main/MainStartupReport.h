#pragma once
// Start-up steps that wait for a window to show (its first expose), and how a start-up benchmark learns
// that a window has shown: with ZV_STARTUP_REPORT_FD=N in the environment, a window handed to
// ReportWhenExposed writes its line to descriptor N once it has been exposed and painted for the first
// time. Header only (Qt alone), so that the benchmark's empty main window reports the same way as the
// program.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace zv {

namespace startup_report_detail {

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

}  // namespace startup_report_detail

// Runs action once the shown window has been exposed and has painted for the first time; at once when
// it already is. A window that is never exposed (minimized, on another desktop) never runs it.
inline void RunWhenExposed(QWidget& shownWindow, std::function<void()> action) {
  QWindow* window = shownWindow.windowHandle();
  if (!window || window->isExposed()) return action();
  window->installEventFilter(new startup_report_detail::TExposeWatch(window, std::move(action)));
}

// The descriptor the start-up reports go to, or -1.
inline int StartupReportDescriptor() {
  const char* value = std::getenv("ZV_STARTUP_REPORT_FD");
  if (!value || !*value) return -1;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  return *end == '\0' && fd > 2 && fd < 1024 ? static_cast<int>(fd) : -1;
}

// Once the shown window has been exposed, writes line to the report descriptor and then runs then
// (from the event loop). Does nothing without a report descriptor.
inline void ReportWhenExposed(QWidget& shownWindow, const std::string& line, std::function<void()> then = {}) {
  const int fd = StartupReportDescriptor();
  if (fd < 0) return;
  RunWhenExposed(shownWindow, [fd, text = line + "\n", then = std::move(then)] {
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    if (then) QMetaObject::invokeMethod(QCoreApplication::instance(), then, Qt::QueuedConnection);
  });
}

}  // namespace zv
