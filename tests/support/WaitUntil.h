#pragma once
// Waiting for a state, never for a time. The deadline only matters when the state never comes, so it is
// generous: on a loaded machine a calculation, a posted event or a timer's tick can take many times as
// long as on a quiet one, and a wait that gives up early fails there for no fault.
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>

namespace zv::test {

inline constexpr int WaitDeadlineMs = 60000;

// Runs the thread's event loop until the condition holds; false at the deadline.
inline bool WaitUntil(const std::function<bool()>& condition, int deadlineMs = WaitDeadlineMs) {
  return QTest::qWaitFor(condition, deadlineMs);
}

// The same without running the event loop, for a case in which the window's thread must handle
// nothing while another thread works.
inline bool WaitUntilWithoutEvents(const std::function<bool()>& condition, int deadlineMs = WaitDeadlineMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zv::test
