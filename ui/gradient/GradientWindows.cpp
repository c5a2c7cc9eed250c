#include "ui/gradient/GradientWindows.h"

#include "ui/gradient/GradientForm.h"

namespace zv {

void InstallGradientWindows() { InstallGradientForms(); }

}  // namespace zv
