#pragma once
// The nine tool windows of the dock bar, each a stand-in that says so until its own module is built.
// They carry the real classes' names because the dock layout is stored by class name: a real tool
// window replaces its stand-in here and finds the layout the user left.
#include "framework/controls/AdvToolForms.h"

namespace zv {

class TStandInToolForm : public TToolForm {
  Q_OBJECT
public:
  TStandInToolForm(TToolPanel* panel, const QString& title);
};

class TLayerToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TLayerToolForm(TToolPanel* panel);
};

class TFractalToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TFractalToolForm(TToolPanel* panel);
};

class TModeToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TModeToolForm(TToolPanel* panel);
};

class TTimelineToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TTimelineToolForm(TToolPanel* panel);
};

class TStatisticsToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TStatisticsToolForm(TToolPanel* panel);
};

class TNetworkToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TNetworkToolForm(TToolPanel* panel);
};

class TRenderToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TRenderToolForm(TToolPanel* panel);
};

class TMessagesToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TMessagesToolForm(TToolPanel* panel);
};

class TCyclingToolForm : public TStandInToolForm {
  Q_OBJECT
public:
  explicit TCyclingToolForm(TToolPanel* panel);
};

}  // namespace zv
