/*
 * Gives the groups of the render dialog their common machinery. Load raises FFilling around the
 * subclass's Fill, and a handler wrapped by Guarded looks at that flag when its signal arrives, so
 * showing a value does not count as the user editing it. The box factories and the two message
 * helpers serve the groups' constructors and their checks of OK.
 */
#include "ui/main/render/RenderGroup.h"

#include <QComboBox>
#include <QScopedValueRollback>
#include <QSpinBox>

#include "framework/controls/Commands.h"

namespace zv {

TRenderGroup::TRenderGroup(const QString& title, TRenderSettings& values, const TRenderSource& source,
                           QWidget* parent)
    : QGroupBox(title, parent), FValues(values), FSource(source) {}

void TRenderGroup::Load() {
  // The rollback puts back the flag's former value, also when Fill throws, so a nested fill does
  // not end the outer one early.
  const QScopedValueRollback filling(FFilling, true);
  Fill();
}

std::function<void()> TRenderGroup::Guarded(std::function<void()> handler) {
  return [this, handler = std::move(handler)] {
    if (!FFilling) RunCommand(handler);
  };
}

QComboBox* TRenderGroup::MakeCombo(const char* name, const QStringList& items, bool editable) {
  auto* box = new QComboBox(this);
  box->setObjectName(QLatin1String(name));
  box->addItems(items);
  box->setEditable(editable);
  // Typed sizes are taken as typed: "160" must not complete to the listed "1600".
  if (editable) box->setCompleter(nullptr);
  return box;
}

QSpinBox* TRenderGroup::MakeSpin(const char* name, int low, int high) {
  auto* box = new QSpinBox(this);
  box->setObjectName(QLatin1String(name));
  box->setRange(low, high);
  return box;
}

bool RefuseRender(QWidget* control, const std::string& text) {
  AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0);
  control->setFocus();
  return false;
}

bool AskRender(const std::string& text, TMsgDlgType type) {
  return AdvMessageDlg(text, type, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes;
}

}  // namespace zv
