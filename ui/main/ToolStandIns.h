#pragma once
// The tool windows of the dock bar whose modules are not built yet, each a stand-in that says so.
// They carry the real classes' names because the dock layout is stored by class name: a real tool
// window's module deletes its stand-in class here (and its StandIn line), registers its window under
// the same class name (RegisterToolWindow<T>) from its install function, and the window takes the
// stand-in's place in the dock order and finds the layout the user left.
#include "ui/base/ToolWindows.h"

namespace zv {

// Shows that its tool window is not available; its title is the registered one.
class TStandInToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TStandInToolForm(TToolPanel* panel);
};

class TLayerToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TFractalToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TTimelineToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

// Registers the stand-ins, each unless a real window of its name is registered already, and puts
// every tool window in dock order.
void RegisterStandInToolWindows();

}  // namespace zv
