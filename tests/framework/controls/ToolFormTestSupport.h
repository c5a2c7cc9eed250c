#pragma once
// Tool windows for the tests of the dock bar, and a main window that holds a dock bar at its right.
#include <QHBoxLayout>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolForms.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv::test {

// A tool window titled "Tool <letter>" with an edit; 180 by 120 unless it says otherwise.
class TToolFormA : public TToolForm {
  Q_OBJECT
public:
  explicit TToolFormA(TToolPanel* panel);
  // How many instances were made: docking and floating make new ones.
  static int Made;
};

class TToolFormB : public TToolForm {
  Q_OBJECT
public:
  explicit TToolFormB(TToolPanel* panel);
};

class TToolFormC : public TToolForm {
  Q_OBJECT
public:
  explicit TToolFormC(TToolPanel* panel);
};

// Derives from A, for the search by class.
class TDerivedToolForm : public TToolFormA {
  Q_OBJECT
public:
  explicit TDerivedToolForm(TToolPanel* panel);
};

// A tool window at least 200 wide and 100 high.
class TLimitedToolForm : public TToolForm {
  Q_OBJECT
public:
  explicit TLimitedToolForm(TToolPanel* panel);
};

// A shown, active main window of 900 by 600 at (100, 80) with a dock bar at its right.
class TDockWindow : private TApplicationFirst, public QWidget {
public:
  TDockWindow();
  TAdvDockBar* DockBar = nullptr;
  // A panel's point in the main window's coordinates.
  QPoint InMain(const QWidget* widget, const QPoint& point) const { return mapFromGlobal(widget->mapToGlobal(point)); }
};

}  // namespace zv::test
