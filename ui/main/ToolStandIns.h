#pragma once
// The nine tool windows of the dock bar, each a stand-in that says so until its own module is built.
// They carry the real classes' names because the dock layout is stored by class name: a real tool
// window registers under its stand-in's name, takes its place in the list and finds the layout the
// user left.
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

class TModeToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TTimelineToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TStatisticsToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TNetworkToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TRenderToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

class TCyclingToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};

namespace standin {
// Keeps the Compiler Messages place in the dock order until the editor's real window, registered
// later under the same class name, takes it.
class TMessagesToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  using TStandInToolForm::TStandInToolForm;
};
}  // namespace standin

// Registers the nine in dock order, each unless a real window of its name is registered already.
void RegisterStandInToolWindows();

}  // namespace zv
