#include "ui/gradient/GradientWindows.h"

#include "engine/FracLayer.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientForm.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/main/FractalForm.h"

namespace zv {

void InstallGradientWindows() {
  InstallGradientForms();
  Hooks().RandomizeGradientCustom.Install([](TFractalForm& form) {
    if (TLayer* layer = form.CurrentLayer()) RandomizeGradient(layer->GetGradient(), &form);
  });
  Hooks().AdjustGradientColors.Install([](TFractalForm& form) {
    if (TLayer* layer = form.CurrentLayer()) AdjustGradient(layer->GetGradient(), &form);
  });
}

}  // namespace zv
