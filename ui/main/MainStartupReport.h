#pragma once
// Start-up steps that wait for a window to show (its first expose), and how a start-up benchmark learns
// that a window has shown: with ZV_STARTUP_REPORT_FD=N in the environment, a window handed to
// ReportWhenExposed writes its line to descriptor N once it has been exposed and painted for the first
// time. Header only (Qt alone), so that the benchmark's empty main window reports the same way as the
// program.
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

#include "framework/controls/ExposeWatch.h"

namespace zv {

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
