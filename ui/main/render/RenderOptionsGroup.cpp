/*
 * Ties three check boxes to three booleans of the shared settings: a toggle writes its value at
 * once, and Fill shows the stored values.
 */
#include "ui/main/render/RenderOptionsGroup.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "ui/main/render/RenderSettings.h"

namespace zv {

TRenderOptionsGroup::TRenderOptionsGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent)
    : TRenderGroup(QStringLiteral("Options"), values, source, parent) {
  auto* column = new QVBoxLayout(this);
  FForceLinearCheck = new QCheckBox(QStringLiteral("For&ce Linear drawing method"), this);
  FGenerateLogCheck = new QCheckBox(QStringLiteral("&Generate log file"), this);
  FOpenFinishedCheck = new QCheckBox(QStringLiteral("Open wh&en finished"), this);
  FForceLinearCheck->setObjectName(QStringLiteral("ForceLinearCheck"));
  FGenerateLogCheck->setObjectName(QStringLiteral("GenerateLogCheck"));
  FOpenFinishedCheck->setObjectName(QStringLiteral("OpenFinishedCheck"));
  column->addWidget(FForceLinearCheck);
  column->addWidget(FGenerateLogCheck);
  column->addWidget(FOpenFinishedCheck);

  // These handlers need no Guarded: when Fill sets a box, the toggle only writes back the value
  // that was just read. They emit no Changed either, so a toggle here asks for no new space
  // estimate.
  connect(FForceLinearCheck, &QCheckBox::toggled, this, [this](bool on) { FValues.ForceLinear = on; });
  connect(FGenerateLogCheck, &QCheckBox::toggled, this, [this](bool on) { FValues.GenerateLog = on; });
  connect(FOpenFinishedCheck, &QCheckBox::toggled, this, [this](bool on) { FValues.OpenFinished = on; });
}

void TRenderOptionsGroup::Fill() {
  FForceLinearCheck->setChecked(FValues.ForceLinear);
  FGenerateLogCheck->setChecked(FValues.GenerateLog);
  FOpenFinishedCheck->setChecked(FValues.OpenFinished);
}

// Hiding the box leaves OpenFinished as it is, so the stored choice survives a run in
// parameter-file mode.
void TRenderOptionsGroup::UpdatePanels() { FOpenFinishedCheck->setVisible(!FSource.ParameterFileMode); }

}  // namespace zv
