#pragma once
// Helpers of the control tests: an active window to put controls on (and the help recorder).
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls/AdvDlgs.h"
#include "tests/support/HelpRecorder.h"
#include "tests/support/TestApplication.h"

namespace zv::test {

// Makes the application before anything derived from it.
struct TApplicationFirst {
  TApplicationFirst() { EnsureBareApplication(); }
};

// A shown, active top-level window.
class TTestWindow : private TApplicationFirst, public QWidget {
public:
  TTestWindow() {
    resize(400, 300);
    show();
    QApplication::setActiveWindow(this);
    (void)QTest::qWaitForWindowActive(this);
  }
};

}  // namespace zv::test
