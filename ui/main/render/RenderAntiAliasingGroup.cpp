/*
 * Edits the anti-aliasing choice and its depth, threshold and subdivisions. The choice is stored
 * in FValues.AntiAliasing, and ShowChoice then puts the matching numbers in the three boxes. Edits
 * of those boxes go to FValues.Custom only, which the presets leave untouched, so Custom finds its
 * numbers again after a visit to another choice.
 */
#include "ui/main/render/RenderAntiAliasingGroup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSpinBox>

#include "foundation/GenUtils.h"
#include "framework/controls/QtStrings.h"
#include "ui/main/render/RenderSettings.h"

namespace zv {

TRenderAntiAliasingGroup::TRenderAntiAliasingGroup(TRenderSettings& values, const TRenderSource& source,
                                                   QWidget* parent)
    : TRenderGroup(QStringLiteral("Anti-aliasing"), values, source, parent) {
  auto* row = new QHBoxLayout(this);
  FAntiAliasingInput = MakeCombo("AntiAliasingInput", {"Off", "Quick", "Normal", "Non-adaptive", "Custom:"}, false);
  FDepthInput = MakeSpin("DepthInput", 1, 4);
  FThresholdInput = MakeCombo("ThresholdInput", {"0.1", "0.2", "0.3", "0.5", "1.0"}, true);
  FSubdivisionsInput = MakeCombo("SubdivisionsInput", {"4 (2 x 2)", "9 (3 x 3)"}, false);
  row->addWidget(FAntiAliasingInput);
  row->addWidget(new QLabel(QStringLiteral("Depth:"), this));
  row->addWidget(FDepthInput);
  row->addWidget(new QLabel(QStringLiteral("Threshold:"), this));
  row->addWidget(FThresholdInput);
  row->addWidget(new QLabel(QStringLiteral("Subdivisions:"), this));
  row->addWidget(FSubdivisionsInput);

  connect(FAntiAliasingInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FValues.AntiAliasing = FAntiAliasingInput->currentIndex();
            ShowChoice();
          }));
  connect(FDepthInput, &QSpinBox::valueChanged, this, Guarded([this] { FValues.Custom.Depth = FDepthInput->value(); }));
  connect(FSubdivisionsInput, &QComboBox::currentIndexChanged, this,
          Guarded([this] { FValues.Custom.Subdivision = FSubdivisionsInput->currentIndex(); }));
  // Runs at each key, so half-typed text or a number outside 0 to 3 is passed over and the last
  // good threshold stays.
  connect(FThresholdInput, &QComboBox::editTextChanged, this, Guarded([this] {
            double value = 0;
            if (ParseRenderNumber(FThresholdInput->currentText().toStdString(), value) && value >= 0 && value <= 3)
              FValues.Custom.Threshold = value;
          }));
}

void TRenderAntiAliasingGroup::Fill() {
  FAntiAliasingInput->setCurrentIndex(FValues.AntiAliasing);
  ShowChoice();
}

void TRenderAntiAliasingGroup::ShowChoice() {
  const bool custom = FValues.AntiAliasing == 4;
  const TRenderAntiAliasing shown = RenderAntiAliasing(FValues.AntiAliasing, FValues.Custom);
  // Otherwise the values shown for a preset, or the blanks for Off, would be stored as the custom
  // ones.
  const QScopedValueRollback filling(FFilling, true);
  FDepthInput->setEnabled(custom);
  FThresholdInput->setEnabled(custom);
  FSubdivisionsInput->setEnabled(custom);
  const bool off = FValues.AntiAliasing == 0;
  // A spin box shows its special text only at its minimum, so Off lowers the minimum to 0 and sets
  // 0 to appear blank. The other choices take the text away and restore the minimum of 1.
  FDepthInput->setSpecialValueText(off ? QStringLiteral(" ") : QString());
  FDepthInput->setMinimum(off ? 0 : 1);
  FDepthInput->setValue(off ? 0 : shown.Depth);
  FThresholdInput->setEditText(off ? QString() : ToQString(FloatToShortText(shown.Threshold)));
  // Index -1 leaves the list without a selection.
  FSubdivisionsInput->setCurrentIndex(off ? -1 : shown.Subdivision);
}

}  // namespace zv
