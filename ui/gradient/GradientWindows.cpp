#include "ui/gradient/GradientWindows.h"

#include <QMdiSubWindow>

#include "engine/FracLayer.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientForm.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/base/FractalWindow.h"

namespace zv {

void InstallGradientWindows() {
  InstallGradientForms();
  Hooks().RandomizeGradientCustom.Install([](IFractalWindow& form) {
    if (TLayer* layer = form.CurrentLayer()) RandomizeGradient(layer->GetGradient(), form.Window());
  });
  Hooks().AdjustGradientColors.Install([](IFractalWindow& form) {
    if (TLayer* layer = form.CurrentLayer()) AdjustGradient(layer->GetGradient(), form.Window());
  });
}

}  // namespace zv
