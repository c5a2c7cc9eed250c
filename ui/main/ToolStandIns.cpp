#include "ui/main/ToolStandIns.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zv {

TStandInToolForm::TStandInToolForm(TToolPanel* panel, const QString& title) : TToolForm(panel) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("%1 is not available in this version.").arg(title), this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addWidget(note);
  layout->addStretch();
  resize(200, 80);
}

TLayerToolForm::TLayerToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Layer Properties")) {}
TFractalToolForm::TFractalToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Fractal Properties")) {}
TModeToolForm::TModeToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Fractal Mode")) {}
TTimelineToolForm::TTimelineToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Timeline")) {}
TStatisticsToolForm::TStatisticsToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Statistics")) {}
TNetworkToolForm::TNetworkToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Network")) {}
TRenderToolForm::TRenderToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Render to Disk")) {}
TMessagesToolForm::TMessagesToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Compiler Messages")) {}
TCyclingToolForm::TCyclingToolForm(TToolPanel* panel) : TStandInToolForm(panel, QStringLiteral("Color Cycling")) {}

}  // namespace zv
