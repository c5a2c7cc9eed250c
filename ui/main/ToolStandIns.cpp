#include "ui/main/ToolStandIns.h"

#include <QLabel>
#include <QVBoxLayout>

#include "framework/controls/AdvToolPanel.h"

namespace zv {

namespace {

template <class T>
void StandIn(const char* title, bool collapsed) {
  TToolWindowRegistry& registry = ToolWindows();
  const TToolFormClass& formClass = ToolFormClassOf<T>();
  if (!registry.Find(ToolClassName(formClass))) registry.Register(formClass, QString::fromLatin1(title), collapsed);
}

}  // namespace

TStandInToolForm::TStandInToolForm(TToolPanel* panel) : TDocumentToolForm(panel) {
  // The panel knows the class being made; this constructor runs before the derived one.
  const TToolFormClass& formClass = panel->ToolFormClass();
  const TToolWindowInfo* info = ToolWindows().Find(ToolClassName(formClass));
  const QString title = info ? info->Title : QString();
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("%1 is not available in this version.").arg(title), this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addWidget(note);
  layout->addStretch();
  resize(200, 80);
}

void RegisterStandInToolWindows() {
  StandIn<TLayerToolForm>("Layer Properties", false);
  StandIn<TFractalToolForm>("Fractal Properties", false);
  StandIn<TModeToolForm>("Fractal Mode", false);
  StandIn<TTimelineToolForm>("Timeline", false);
  StandIn<TStatisticsToolForm>("Statistics", true);
  StandIn<TNetworkToolForm>("Network", false);
  StandIn<TRenderToolForm>("Render to Disk", true);
  StandIn<standin::TMessagesToolForm>("Compiler Messages", true);
  StandIn<TCyclingToolForm>("Color Cycling", true);
}

}  // namespace zv
