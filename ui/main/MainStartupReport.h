#pragma once
// How a start-up benchmark learns that a window has shown: with ZV_STARTUP_REPORT_FD=N in the
// environment, a window handed to ReportWhenExposed writes its line to descriptor N once it has been
// exposed and painted for the first time. Without the variable nothing is watched. Header only (Qt
// alone), so that the benchmark's empty main window reports the same way as the program.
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

// The descriptor the start-up reports go to, or -1.
inline int StartupReportDescriptor() {
  const char* value = std::getenv("ZV_STARTUP_REPORT_FD");
  if (!value || !*value) return -1;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  return *end == '\0' && fd > 2 && fd < 1024 ? static_cast<int>(fd) : -1;
}

namespace startup_report_detail {

// Writes the line and runs the follow-up from the event loop.
inline void Report(int fd, const std::string& line, const std::function<void()>& then) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  if (then) QMetaObject::invokeMethod(QCoreApplication::instance(), then, Qt::QueuedConnection);
}

// Watches the window's first expose: lets the window paint it, then writes the line and runs the
// follow-up from the event loop.
class TExposeWatch : public QObject {
public:
  TExposeWatch(QWindow* window, int fd, std::string line, std::function<void()> then)
      : QObject(window), FFd(fd), FLine(std::move(line)), FThen(std::move(then)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !window->isExposed()) return false;
    window->removeEventFilter(this);
    // The window handles the expose (paints and flushes) before the line goes out.
    QCoreApplication::sendEvent(window, event);
    Report(FFd, FLine, FThen);
    deleteLater();
    return true;
  }

private:
  int FFd;
  std::string FLine;
  std::function<void()> FThen;
};

}  // namespace startup_report_detail

// Once the shown window has been exposed, writes line to the report descriptor and then runs then
// (from the event loop). Does nothing without a report descriptor.
inline void ReportWhenExposed(QWidget& shownWindow, const std::string& line, std::function<void()> then = {}) {
  const int fd = StartupReportDescriptor();
  if (fd < 0) return;
  QWindow* window = shownWindow.windowHandle();
  if (!window) return;
  if (window->isExposed()) return startup_report_detail::Report(fd, line, then);
  window->installEventFilter(new startup_report_detail::TExposeWatch(window, fd, line, std::move(then)));
}

}  // namespace zv
