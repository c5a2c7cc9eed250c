#include "ui/main/ToolStandIns.h"

#include <QLabel>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "framework/controls/AdvToolPanel.h"
#include "ui/base/Hooks.h"

namespace zv {

namespace {

// The dock order of the tool windows, real or stand-in, and the stand-ins' titles.
const struct {
  const char* ClassName;
  const char* Title;
  bool Collapsed;
} DockOrder[] = {
    {"TLayerToolForm", "Layer Properties", false}, {"TFractalToolForm", "Fractal Properties", false},
    {"TModeToolForm", "Fractal Mode", false},      {"TTimelineToolForm", "Timeline", false},
    {"TStatisticsToolForm", "Statistics", true},   {"TNetworkToolForm", "Network", false},
    {"TRenderToolForm", "Render to Disk", true},   {"TMessagesToolForm", "Compiler Messages", true},
    {"TCyclingToolForm", "Color Cycling", true},
};

// Registers the stand-in unless the real window of its name is registered already.
template <class T>
void StandIn() {
  TToolWindowRegistry& registry = ToolWindows();
  const TToolFormClass& formClass = ToolFormClassOf<T>();
  const std::string name = ToolClassName(formClass);
  if (registry.Find(name)) return;
  for (const auto& slot : DockOrder)
    if (name == slot.ClassName) registry.Register(formClass, QString::fromLatin1(slot.Title), slot.Collapsed);
}

}  // namespace

TStandInToolForm::TStandInToolForm(TToolPanel* panel) : TDocumentToolForm(panel) {
  // The panel knows the class being made; this constructor runs before the derived one.
  const TToolFormClass& formClass = panel->ToolFormClass();
  const TToolWindowInfo* info = ToolWindows().Find(ToolClassName(formClass));
  const QString title = info ? info->Title : QString();
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QString::fromStdString(NotAvailableText(title.toStdString()) + "."), this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addWidget(note);
  layout->addStretch();
  resize(200, 80);
}

void RegisterStandInToolWindows() {
  StandIn<TLayerToolForm>();
  StandIn<TFractalToolForm>();
  StandIn<TTimelineToolForm>();
  std::vector<std::string> order;
  for (const auto& slot : DockOrder) order.emplace_back(slot.ClassName);
  ToolWindows().Arrange(order);
}

}  // namespace zv
